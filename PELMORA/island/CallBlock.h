// SPDX-License-Identifier: MIT
#pragma once

#include "island/CallMonitor.h"
#include "island/IslandTiles.h"

#include "host/RunLoop.h"

namespace pelmora {

class AppIconView;
class FeatureHub;

// The call tile's microphone button: a crossed microphone on the danger colour while muted,
// else the microphone on a faint circle that brightens while hovered.
class MicButton : public IslandButton {
public:
    static constexpr int side = 30;

    MicButton(bool muted, std::function<void()> action, QWidget* parent = nullptr);
    void setMuted(bool muted);
    bool muted() const { return m_muted; }
    std::string symbol() const { return m_muted ? "mic.slash.fill" : "mic.fill"; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_muted;
};

// The home tab's call tile: the call app's icon with a live dot, its name, "On a call · 1:05"
// counting every second while shown, the camera mark while the camera is on, and the
// microphone button. A tap anywhere else opens the island's call tab.
class CallBlock : public IslandTile {
public:
    CallBlock(FeatureHub& suite, CallMonitor::Call call, QWidget* parent = nullptr);
    ~CallBlock() override;

    const CallMonitor::Call& call() const { return m_call; }
    MicButton* micButton() const { return m_mic; }
    // The live line as drawn now.
    std::string liveText() const;
    bool cameraShown() const { return m_call.camera; }
    bool phoneShown() const;
    bool ticking() const { return m_timeline.active(); }
    // The camera mark's rectangle in the tile's content, empty without a camera.
    QRect cameraRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class CallContent;

    FeatureHub& m_suite;
    CallMonitor::Call m_call;
    MicButton* m_mic = nullptr;
    AppIconView* m_icon = nullptr;
    QWidget* m_body = nullptr;
    Timer m_timeline;
    int m_observer = 0;
    bool m_pressed = false;
};

} // namespace pelmora
