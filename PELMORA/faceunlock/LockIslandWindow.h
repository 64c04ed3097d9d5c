// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/LockIsland.h"

#include <QImage>
#include <QWidget>

#include <filesystem>

class QTimer;

namespace pelmora {

// The lock island's window: frameless, above other windows, not taking the keyboard or the
// pointer, at the top centre of the screen. It draws the island's phase: the lock, the sweeping
// ring of ticks around the face, the check mark, the red lock that shakes, the password hint.
class LockIslandWindow final : public QWidget, public LockIsland::Panel {
public:
    explicit LockIslandWindow(const LockIsland& island);
    ~LockIslandWindow() override;

    bool visible() const override { return isVisible(); }
    void orderFront() override;
    void orderOut() override { hide(); }
    // An X11 screen locker keeps its windows above every other: nothing rises above it.
    bool lift() override { return false; }
    LockIsland::Size place() override;
    void changed() override;

    // One picture of the island: `sweep` from 0 to 1 turns the ring, `shake` is the lock's
    // offset in points; `scale` pixels to the point.
    static QImage picture(const LockIsland& island, double sweep, double shake, double scale = 1);
    // Every phase, three across on a lock screen's top, into `folder` as panels-lock-island.png.
    static bool dump(const std::filesystem::path& folder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const LockIsland& m_island;
    QTimer* m_frames = nullptr;
    int m_shakesShown = 0;
    double m_shakeStart = -1;
};

} // namespace pelmora
