// SPDX-License-Identifier: MIT
#pragma once

#include "convert/WheelMotion.h"
#include "convert/WheelPlan.h"

#include <QPainterPath>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QPainter;

namespace pelmora {

namespace FormatPhrases {
// The count of files in words in the current language ("1 file", "21 файл", "3 файли").
std::string files(std::int64_t count);
} // namespace FormatPhrases

// One ring sector of the wheel: angles in degrees from 12 o'clock clockwise, radii in points
// from the middle of the drawing rectangle, and the angle taken off each end.
struct WheelBlock {
    double start = 0;
    double end = 0;
    double inner = 0;
    double outer = 0;
    double gap = 1.4;

    QPainterPath path(const QRectF& rect) const;
};

// The card in the middle of the wheel: the files, the group under the pointer or the
// highlighted format. Reads the model, writes nothing.
struct WheelCentre {
    using Card = WheelCard::Kind;

    static Card card(const WheelModel& model);
    // The input's kind for the format card: the one extension, else the count of files.
    static std::string source(const WheelModel& model);
    // The files card's title: the one file's name, else the count of files.
    static std::string name(const WheelModel& model);
    // The files card's second line: the one extension and the total size, " · " between.
    static std::string facts(const WheelModel& model);

    // Draws the disc and the model's card into the square rect (148 points).
    static void paint(QPainter& painter, const QRectF& rect, const WheelModel& model);
    // The round disc the cards stand on; one card without it.
    static void paintDisc(QPainter& painter, const QRectF& rect);
    static void paintCard(QPainter& painter, const QRectF& rect, const WheelModel& model, WheelCard card);
};

// Draws the wheel, 500 points square at the painter's origin, for one frame of its animations.
// The parts that do not change from frame to frame (the disc, every block in each of its looks,
// the centre's cards) are drawn once into pictures at the device's pixel ratio and copied after
// that: a frame then costs a few image copies instead of a hundred path fills. The pictures are
// kept until the plan, the files, the language or the pixel ratio change.
class WheelPainter {
public:
    // Without the cache every part is drawn straight onto the painter (the same picture).
    explicit WheelPainter(bool cached = true);
    ~WheelPainter();
    WheelPainter(const WheelPainter&) = delete;
    WheelPainter& operator=(const WheelPainter&) = delete;

    void paint(QPainter& painter, const WheelModel& model, const WheelMotion::Frame& frame);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The wheel, 500 points square: the disc, the group ring, the format ring and the centre,
// drawn from the model and animated on the loop's clock as it changes. It ignores the pointer:
// the controller decides what a position or key means.
class WheelView : public QWidget {
public:
    WheelView(WheelModel& model, RunLoop& loop, QWidget* parent = nullptr);
    ~WheelView() override;

    // Draws the whole wheel as the model stands, nothing moving, into a square of
    // FormatWheelGeometry::size at the painter's origin.
    static void paint(QPainter& painter, const WheelModel& model);

    const WheelMotion& motion() const { return m_motion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WheelModel& m_model;
    WheelPainter m_painter;
    WheelMotion m_motion;
};

// The wheel's pictures for --dump-panels: a photo at rest, its first format lit, and a screen
// recording with its third group lit. False when a picture could not be written.
namespace FormatWheelRender {
bool dump(const std::filesystem::path& folder);
} // namespace FormatWheelRender

} // namespace pelmora
