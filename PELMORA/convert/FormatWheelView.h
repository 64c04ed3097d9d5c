// SPDX-License-Identifier: MIT
#pragma once

#include "convert/WheelPlan.h"

#include <QPainterPath>
#include <QWidget>

#include <cstdint>
#include <filesystem>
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
    enum class Card { files, group, format };

    static Card card(const WheelModel& model);
    // The input's kind for the format card: the one extension, else the count of files.
    static std::string source(const WheelModel& model);
    // The files card's title: the one file's name, else the count of files.
    static std::string name(const WheelModel& model);
    // The files card's second line: the one extension and the total size, " · " between.
    static std::string facts(const WheelModel& model);

    // Draws the card into the square rect (148 points).
    static void paint(QPainter& painter, const QRectF& rect, const WheelModel& model);
};

// The wheel, 500 points square: the disc, the group ring, the format ring and the centre,
// drawn from the model and repainted whenever it changes. It ignores the pointer: the
// controller decides what a position or key means.
class WheelView : public QWidget {
public:
    explicit WheelView(WheelModel& model, QWidget* parent = nullptr);

    // Draws the whole wheel into a square of FormatWheelGeometry::size at the painter's origin.
    static void paint(QPainter& painter, const WheelModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WheelModel& m_model;
};

// The wheel's pictures for --dump-panels: a photo at rest, its first format lit, and a screen
// recording with its third group lit. False when a picture could not be written.
namespace FormatWheelRender {
bool dump(const std::filesystem::path& folder);
} // namespace FormatWheelRender

} // namespace pelmora
