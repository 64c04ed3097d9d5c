// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CallControls.h"
#include "island/CallMonitor.h"
#include "island/IslandTiles.h"

#include "host/RunLoop.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class AppIconView;
class AudioService;
class FeatureHub;
class Spinner;

// What the call tab asks beyond the island's own hub: the call buttons of the feature (which
// press the call application's controls and tell the outcome as a notice) and the sound
// device service whose current output the output button names. A link left empty does nothing;
// an empty action link ends at once.
struct CallTabLinks {
    std::function<bool(FeatureHub&)> soundOff = nullptr;
    std::function<void(FeatureHub&)> toggleSound = nullptr;
    std::function<void(FeatureHub&)> openApp = nullptr;
    std::function<void(FeatureHub&, CallControls::Action, std::function<void()> done)> action = nullptr;
    std::function<AudioService*(FeatureHub&)> audio = nullptr;
};

// One round control of the call tab: a 44-point circle with a symbol (dimmed in a turning ring while busy), the
// caption below in a box 64 wide; "engaged" is the light circle under a dark symbol.
class CallButton : public IslandButton {
public:
    static constexpr int circle = 44, box = 64;

    CallButton(RunLoop& loop, std::function<void()> action, QWidget* parent = nullptr);
    void set(std::string symbol, std::string title, bool engaged, bool busy);
    const std::string& symbol() const { return m_symbol; }
    const std::string& title() const { return m_title; }
    bool engaged() const { return m_engaged; }
    bool busy() const { return m_busy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    std::string m_title;
    bool m_engaged = false;
    bool m_busy = false;
    Spinner* m_spinner;
};

// The red hang-up control, glowing more while hovered.
class HangUpButton : public IslandButton {
public:
    HangUpButton(RunLoop& loop, std::function<void()> action, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    Spinner* m_spinner;
};

// The expanded island's page for one call: the call application's icon with a breathing live
// dot, its name, "On a call · 3:30" counted every second while shown and the camera label, and
// the microphone, camera, sound, output and open buttons with hang-up at the trailing edge.
// Camera and hang-up run one at a time: while one runs, both ignore clicks. Main thread only.
class IslandCall : public QWidget {
public:
    IslandCall(FeatureHub& suite, const CallTabLinks& links, CallMonitor::Call call, QWidget* parent = nullptr);
    ~IslandCall() override;

    const CallMonitor::Call& call() const { return m_call; }
    // The same call with new states (camera, microphone); the busy mark stays.
    void setCall(CallMonitor::Call call);
    std::optional<CallControls::Action> busy() const { return m_busy; }
    // The status line as drawn now.
    std::string statusText() const;
    bool cameraLabelShown() const { return m_call.camera; }
    bool phoneShown() const;
    bool ticking() const { return m_timeline.active(); }

    CallButton* micButton() const { return m_mic; }
    CallButton* cameraButton() const { return m_camera; }
    CallButton* soundButton() const { return m_sound; }
    CallButton* outputButton() const { return m_output; }
    CallButton* openButton() const { return m_open; }
    HangUpButton* hangUpButton() const { return m_hangUp; }

    // Reads the microphone, sound and output states anew.
    void refresh();
    // Runs the camera or hang-up action as its button does: ignored while one runs.
    void run(CallControls::Action action);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void followAudio();

    FeatureHub& m_suite;
    CallTabLinks m_links;
    CallMonitor::Call m_call;
    std::optional<CallControls::Action> m_busy;
    AppIconView* m_icon = nullptr;
    QWidget* m_badge = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_status = nullptr;
    CallButton* m_mic = nullptr;
    CallButton* m_camera = nullptr;
    CallButton* m_sound = nullptr;
    CallButton* m_output = nullptr;
    CallButton* m_open = nullptr;
    HangUpButton* m_hangUp = nullptr;
    Timer m_timeline;
    int m_hubObserver = 0;
    AudioService* m_audio = nullptr;
    int m_audioObserver = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    friend class CallHeader;
    friend class CallIcon;
};

// The call tab's content: the page of the call in progress, else the island's home tab; it
// follows the hub's call feed.
class CallTabView : public QWidget {
public:
    CallTabView(FeatureHub& suite, CallTabLinks links, QWidget* parent = nullptr);
    ~CallTabView() override;
    IslandCall* page() const { return m_page; }
    QWidget* home() const { return m_home; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    FeatureHub& m_suite;
    CallTabLinks m_links;
    IslandCall* m_page = nullptr;
    QWidget* m_home = nullptr;
    int m_observer = 0;
};

} // namespace pelmora
