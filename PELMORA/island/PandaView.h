// SPDX-License-Identifier: MIT
#pragma once

#include "island/Panda3D.h"
#include "island/PandaMood.h"
#include "island/PandaUniforms.h"

#include "host/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

// How a mascot view looks: the same for every appearance of the view.
struct PandaViewOptions {
    double size = 44;                           // side of the square, in points
    QColor tint = PandaUniforms::defaultTint(); // the laptop's screen in the working pose
    std::optional<double> frozen;               // a moment of the timeline, drawn still
    std::optional<PandaTalk> talk;              // the talk pose instead of the mood's extra
};

// The panda mascot: the 3D renderer's frame with the flat extras over it, or the flat picture
// once the renderer has failed, or nothing while it prepares. A live view plays its timeline
// from the moment it is shown, at most 30 frames a second, and stands still while its
// container sets motionPaused (Environment); a frozen view draws one moment. Main thread.
class PandaView : public QWidget {
public:
    using Options = PandaViewOptions;

    // renderer: none is Panda3D::shared().
    PandaView(RunLoop& loop, PandaMood mood, Options options = {}, QWidget* parent = nullptr,
              Panda3D* renderer = nullptr);
    ~PandaView() override;

    PandaMood mood() const { return m_mood; }
    void setMood(PandaMood mood);
    void setTalk(std::optional<PandaTalk> talk);
    void setTint(const QColor& tint);
    const Options& options() const { return m_options; }
    // An opaque colour the view lays beneath the mascot itself, where its container paints that
    // colour anyway: its frames then leave the container undrawn. None (the default), or a
    // colour with any transparency: the container shows through.
    void setGround(std::optional<QColor> ground);
    const std::optional<QColor>& ground() const { return m_ground; }

    // Seconds into the timeline that a frame drawn now shows.
    double time() const;
    // The voice level a frame uses: 0.6 frozen with a talk, the meter's level live, else 0.
    double level() const;
    bool isTicking() const { return m_frames.active(); }
    // Pixels on a side that the 3D image is asked for at a display scale: size × scale,
    // rounded up.
    static int pixelsFor(double size, double scale);
    // The side asked for by the last frame drawn (0 before any).
    int lastPixels() const { return m_lastPixels; }

    // Where a live talking view reads the voice assistant's levels (0…1): the input level
    // while listening, the output level while speaking. None: 0.
    using Levels = std::function<double(PandaTalk)>;
    static void setVoiceLevels(Levels levels);
    // What setVoiceLevels set last.
    static Levels voiceLevels();
    // The level for a talk (0…1); none while no levels are set.
    static std::optional<double> voiceLevel(PandaTalk talk);

    // Draws what the view shows into a size × size box at the painter's origin.
    void draw(QPainter& painter, double scale);

    // A still mascot as a picture of size × scale pixels (the panel pictures use it).
    static QImage picture(RunLoop& loop, PandaMood mood, Options options, double scale,
                          Panda3D* renderer = nullptr);

    // Writes "panels-mascot.png" into the folder: every mood standing still, the working pose
    // and both talk poses, 52 points each at scale 2, on the island's black. False when it
    // cannot be written.
    static bool writePictures(RunLoop& loop, const QString& folder, Panda3D* renderer = nullptr);

    static constexpr std::chrono::microseconds kFrameInterval{33334};
    // A pose that moves the figure by less than this many pixels keeps the last frame.
    static constexpr double kStillPixels = 0.35;
    // How many frames ahead a live view looks for the next one that moves the figure visibly,
    // to sleep until then.
    static constexpr int kLookAhead = 30;
    // Whether going from one pose to the other moves the figure visibly at that frame size.
    static bool movedVisibly(const PandaUniforms::Values& from, const PandaUniforms::Values& to, int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void tick();
    // Ticks every frame from now (again), while ticking at all.
    void follow();
    // Frames from now until one that draws anything new, at most kLookAhead; 0 for this one.
    int framesStill() const;
    Panda3D& renderer() const { return m_renderer ? *m_renderer : Panda3D::shared(); }

    RunLoop& m_loop;
    bool m_startedPreparation = false;
    PandaMood m_mood;
    Options m_options;
    Panda3D* m_renderer;
    base::WallTime m_start;
    Timer m_frames;
    int m_lastPixels = 0;
    // A frozen view's image, kept while its inputs stay the same.
    QImage m_still;
    int m_stillPixels = 0;
    // A live view's last rendered frame and the pose it shows.
    QImage m_live;
    PandaUniforms::Values m_livePose{};
    int m_livePixels = 0;
    std::optional<QColor> m_ground;
    // Slow frames leave the main thread at least half its time: the next frame waits as long
    // as the last one took.
    std::chrono::steady_clock::time_point m_notBefore{};
};

} // namespace pelmora
