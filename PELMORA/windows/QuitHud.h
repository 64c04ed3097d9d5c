// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/Geometry.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

namespace pelmora {

// Where the quit guard's panel is drawn: a floating glass panel on the desktop that takes
// neither mouse nor keyboard; tests record the calls.
class QuitHudSurface {
public:
    virtual ~QuitHudSurface() = default;
    // Shows the panel at frame (bottom-left convention): fading in, or moved at once when it
    // already shows.
    virtual void present(const Rect& frame, bool fadeIn) = 0;
    virtual void fadeOut(double seconds) = 0;
    // The visible frame of the screen under the pointer, bottom-left convention.
    virtual Rect screenFrame() = 0;
    // The state changed; the ring redraws.
    virtual void refresh() {}
};

// The small heads-up panel of the quit guard: the application's icon in a ring that fills while
// the keys are held, or a request to press again. Main thread.
class QuitHud {
public:
    // Hold mode carries the hold time in seconds; press-again mode carries none.
    struct Mode {
        double hold = 0;
        static Mode holding(double seconds) { return Mode{seconds}; }
        static Mode again() { return Mode{0}; }
        bool isHold() const { return hold > 0; }
        friend bool operator==(const Mode&, const Mode&) = default;
    };
    struct State {
        std::string appName;
        QImage icon; // null when the application has none
        Mode mode = Mode::again();
        base::WallTime started;
        bool done = false;
    };
    static constexpr Size kSize{360, 76};
    static constexpr double kAgainSeconds = 1.1;
    static constexpr double kCompleteSeconds = 0.25;
    static constexpr double kFadeSeconds = 0.12;

    // The surface draws the state, so it is made from it.
    using SurfaceMaker = std::function<std::unique_ptr<QuitHudSurface>(const State&)>;
    QuitHud(RunLoop& loop, const SurfaceMaker& surface);
    ~QuitHud();
    QuitHud(const QuitHud&) = delete;
    QuitHud& operator=(const QuitHud&) = delete;

    void show(std::string appName, QImage icon, Mode mode);
    // Cancels a pending hide and fades the panel out; nothing when it does not show.
    void hide();
    // The hold went through: the ring is drawn full, and the panel goes a moment later.
    void complete();

    const State& state() const { return m_state; }
    bool visible() const { return m_visible; }
    bool hidePending() const { return m_hideWork.active(); }
    QuitHudSurface& surface() { return *m_surface; }
    // The filled part of the ring at a time: full once done, else the share of the hold time gone.
    static double progress(const State& state, base::WallTime now);
    // Where the panel goes on a screen's visible frame (bottom-left convention): centred, above
    // its lower sixth.
    static Rect frameOn(const Rect& visible);

private:
    void scheduleHide(double seconds);

    RunLoop& m_loop;
    std::unique_ptr<QuitHudSurface> m_surface;
    State m_state;
    bool m_visible = false;
    Timer m_hideWork;
    std::shared_ptr<QuitHud*> m_self;
};

} // namespace pelmora
