// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandAnimation.h"
#include "island/IslandNotice.h"
#include "island/IslandTab.h"
#include "island/Observers.h"
#include "island/PandaMood.h"

#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// A level shown briefly in a peek, such as the output volume.
struct IslandHUD {
    std::string symbol;
    std::string title;
    double level = 0; // a fraction of 1
    bool muted = false;
    bool operator==(const IslandHUD&) const = default;
};

// What the voice assistant hears or says, shown in a peek until it ends.
struct IslandVoice {
    enum class Phase : std::uint8_t { listening, speaking };
    Phase phase = Phase::listening;
    std::string text;
    bool operator==(const IslandVoice&) const = default;
};

// The state of the notch island: its shape, the expanded island's tab, what a peek shows
// (a notice and its queue, a live activity's peek, a level HUD, the voice state), the facts
// its controller measures and the two locks that keep it expanded. One per process, owned by
// the hub. Main thread only.
//
// Every delayed end (of a notice, a live peek, a HUD) is a one-shot timer of the loop that is
// cancelled when the model goes away and that checks the model is still alive when it fires.
// Observers hear of every change of an observed field, with the animation it asks for; the
// controller's onModeChange is called after every operation that may change the mode.
class IslandModel {
public:
    enum class Mode : std::uint8_t { collapsed, peek, expanded };

    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    // Layout constants of the views, in points.
    static constexpr double expandedWidth = 640; // content of the expanded island
    static constexpr double wing = 46;           // one collapsed wing beside the notch
    static constexpr double peekWidth = 400;     // least width of a peek
    static constexpr double peekContent = 54;    // a peek's row below the notch

    static constexpr double defaultLivePeek = 3.2; // seconds
    static constexpr double hudSeconds = 1.6;
    static constexpr double heldPlainSeconds = 2.5;   // after the pointer leaves a notice
    static constexpr double heldUrgentSeconds = 60;

    explicit IslandModel(RunLoop& loop);
    ~IslandModel();
    IslandModel(const IslandModel&) = delete;
    IslandModel& operator=(const IslandModel&) = delete;

    // Observed state.
    Mode mode() const { return m_mode; }
    IslandTab tab() const { return m_tab; }
    void setTab(IslandTab tab);
    const std::optional<IslandNotice>& notice() const { return m_notice; }
    const std::optional<QUuid>& livePeek() const { return m_livePeek; }
    const std::optional<IslandHUD>& hud() const { return m_hud; }
    const std::optional<IslandVoice>& voice() const { return m_voice; }
    bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool on);
    bool dragNearby() const { return m_dragNearby; }
    void setDragNearby(bool on);
    Size notch() const { return m_notch; }
    void setNotch(Size size);
    bool hasNotch() const { return m_hasNotch; }
    void setHasNotch(bool on);
    bool pinned() const { return m_pinned; }
    void setPinned(bool on);
    bool holding() const { return m_holding; }
    // A window of the program's own that covers the screen above the others (the music stage),
    // which the voice row stays above; 0 when none.
    unsigned long coveringWindow() const { return m_covering; }
    void setCoveringWindow(unsigned long window);

    // Not observed: the notices waiting behind the shown one, front first.
    const std::deque<IslandNotice>& queue() const { return m_queue; }

    // Height of the expanded island's content for the current tab.
    double contentHeight() const;

    // Modes, peeks, HUD and voice.
    void expand(std::optional<IslandTab> tab = std::nullopt);
    void collapse(); // refused while pinned or holding
    void hold();
    void release();
    void show(const IslandHUD& hud);
    void endHUD();
    void show(const IslandVoice& voice);
    void endVoice();
    void peek(const QUuid& live, double seconds = defaultLivePeek);
    void endPeek(const QUuid& live);

    // Notices and their queue.
    void post(IslandNotice notice);
    void post(IslandNotice notice, std::string_view replacing);
    void withdraw(std::string_view key);
    bool has(std::string_view key) const;
    void dismissNotice();
    void holdNotice(bool inside);
    bool noticeHasButtons() const;

    // Whether a delayed end is pending (for the controller's reports and tests).
    bool noticeTimerActive() const { return m_noticeTask.active(); }
    bool liveTimerActive() const { return m_liveTask.active(); }
    bool hudTimerActive() const { return m_hudTask.active(); }

    int observe(std::function<void(IslandAnimation)> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

    // Set once by the island controller, each holding the controller weakly.
    std::function<void()> onModeChange;
    // After a notice has come on screen with its time to stay: a pointer already resting on the
    // island holds it from there.
    std::function<void()> onNoticeShown;
    std::function<void()> onTakeKey;
    std::function<void()> onReleaseKey;

    // What the island reads of the hub and its neighbours at the moment it needs it.
    std::function<bool()> noticesOn;            // the islandNotices switch; absent counts as on
    std::function<void(PandaMood)> speak;       // plays a mood's clip; absent is silent
    std::function<double()> agentsHeight;       // the agents tab's own height; absent gives 200
    std::function<bool()> agentComposerOpen;    // the agent composer is open; absent is closed
    std::function<bool()> callInProgress;       // the call tab has a call to show; absent counts as one

private:
    bool hasPeekContent() const;
    void peekFallback();
    void changed(IslandAnimation animation);
    void modeMayHaveChanged();
    Timer arm(double seconds, void (IslandModel::*end)());
    Timer armLive(double seconds, const QUuid& live);

    void showNotice(IslandNotice notice);
    void enqueue(IslandNotice notice);
    bool finishShown();

    RunLoop& m_loop;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    Mode m_mode = Mode::collapsed;
    IslandTab m_tab = IslandTab::home;
    std::optional<IslandNotice> m_notice;
    std::optional<QUuid> m_livePeek;
    std::optional<IslandHUD> m_hud;
    std::optional<IslandVoice> m_voice;
    bool m_dropTargeted = false;
    bool m_dragNearby = false;
    Size m_notch{185, 32};
    bool m_hasNotch = true;
    bool m_pinned = false;
    bool m_holding = false;
    unsigned long m_covering = 0;
    std::deque<IslandNotice> m_queue;
    Timer m_noticeTask;
    Timer m_liveTask;
    Timer m_hudTask;

    // Each notice put in the shown slot gets a new serial; the serial of a notice whose
    // `dismissed` is running, so that it is not put back or shown again by what that runs.
    std::uint64_t m_shownSerial = 0;
    std::uint64_t m_endingSerial = 0;

    Observers<IslandAnimation> m_observers;
};

} // namespace pelmora
