// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <functional>
#include <memory>

namespace pelmora {

class FaceLog;

// The small black panel at the top centre of the screen that shows face unlock's progress while
// the session is locked. The model lives here; the window that draws it is a Panel.
class LockIsland {
public:
    enum class Phase { hidden, locked, scanning, recognized, failed, needsPassword };
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    static constexpr Size panelSize{340, 190};
    static constexpr Duration hideDelay = std::chrono::milliseconds(500);

    // The window: made on the first show and kept.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual bool visible() const = 0;
        virtual void orderFront() = 0;
        virtual void orderOut() = 0;
        // Moves the window above the lock screen; false where nothing can rise above it.
        virtual bool lift() = 0;
        // Puts the window at the top centre of its screen; the notch-sized area it grows from.
        virtual Size place() = 0;
        virtual void changed() = 0;
    };
    using PanelMaker = std::function<std::unique_ptr<Panel>(const LockIsland&)>;

    LockIsland(RunLoop& loop, std::shared_ptr<FaceLog> log, PanelMaker makePanel);
    ~LockIsland();
    LockIsland(const LockIsland&) = delete;
    LockIsland& operator=(const LockIsland&) = delete;

    void show(Phase phase);
    void askForBlink();
    void hide();

    Phase phase() const { return m_phase; }
    int shakes() const { return m_shakes; }
    Size notch() const { return m_notch; }
    bool blinkHint() const { return m_blinkHint; }
    // The black shape's size for the phase, grown from the notch.
    Size shapeSize() const { return shapeSize(m_phase, m_notch, m_blinkHint); }
    static Size shapeSize(Phase phase, Size notch, bool blinkHint);

private:
    RunLoop& m_loop;
    std::shared_ptr<FaceLog> m_log;
    PanelMaker m_makePanel;
    Phase m_phase = Phase::hidden;
    int m_shakes = 0;
    Size m_notch{185, 32};
    bool m_blinkHint = false;
    std::unique_ptr<Panel> m_panel;
    Timer m_hiding;
};

} // namespace pelmora
