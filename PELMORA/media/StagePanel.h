// SPDX-License-Identifier: MIT
#pragma once

#include "media/MusicStage.h"
#include "media/MusicStageView.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPropertyAnimation;
class QSocketNotifier;

namespace pelmora {

class IslandModel;
class X11Display;

// The stage's window: frameless and above the others, full screen on a screen with the keyboard
// and the pointer's movements while full, a compact card otherwise. It fades in and out, brings
// back the window that was in front, and tells the stage of keys, pointer moves and screens
// that change.
class StagePanel final : public QWidget, public StageSurface {
public:
    StagePanel(MusicStage& stage, FeatureHub& suite, StageOutput output, std::shared_ptr<X11Display> display);
    ~StagePanel() override;

    void present(const Rect& frame, bool full) override;
    bool visible() const override { return isVisible(); }
    void fadeOut() override;
    void orderOut() override;
    bool lift() override { return false; }
    void rememberFront() override;
    void restoreFront() override;
    void hideCursor() override;

    MusicStageView* view() const { return m_view; }
    bool acceptsKey() const { return m_full; }
    // A key as the stage reads it.
    static MusicStage::Key stageKey(int qtKey);
    // Shift, Ctrl, Alt, Super and the lock keys: keys that change others rather than act.
    static bool modifierAlone(int qtKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeTo(double opacity, int ms);
    // Hears from the X server when another window covers the stage whole, and when it no longer does.
    void watchCovering();
    void checkCovered();

    MusicStage& m_stage;
    // Told of the window while it covers the screen, so that the voice row stays above it.
    IslandModel& m_island;
    MusicStageView* m_view;
    std::shared_ptr<X11Display> m_display;
    QPropertyAnimation* m_fade = nullptr;
    std::optional<unsigned long> m_previous;
    bool m_full = false;
    // The full-screen state last asked of the window manager.
    bool m_askedFullScreen = false;
    bool m_filtering = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_blocking;
    bool m_coverCheck = false;
};

} // namespace pelmora
