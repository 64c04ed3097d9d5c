// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CallControls.h"
#include "calls/CallDetector.h"
#include "calls/CallProcesses.h"
#include "calls/CalendarStore.h"
#include "calls/StoreCalendarFeed.h"
#include "island/IslandNotice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class AudioService;
class AtSpiAccessibility;
class FeatureHub;
class ThreadRunLoop;

// The calls feature as the hub runs it: the detector in the hub's call slot, started while the
// island and its calls are on, and the call controls over the desktop's accessibility bus, the
// window manager and synthetic keys. Main thread only.
class CallsFeature {
public:
    struct Links {
        // The hub's sound device service, whose server says who records; none: nobody is heard.
        std::function<AudioService*(FeatureHub&)> audio = nullptr;
        // Hands the made feature to the hub's call buttons and call notices.
        std::function<void(FeatureHub&, CallsFeature&)> made = nullptr;
        // Where the calendar feed reads; none: the desktop's calendar service.
        std::function<std::shared_ptr<CalendarStore>()> calendarStore = nullptr;
    };

    struct Hosts {
        FeatureHub& hub;
        std::function<std::vector<std::int32_t>()> inputPids;
        std::shared_ptr<ProcCallProcesses> processes;
        // The call applications' controls; none: the session's accessibility bus.
        std::shared_ptr<AccessibilityHost> controls = nullptr;
        // Where the failure log goes; empty: the Logs folder.
        std::filesystem::path logs = {};
        // The calendar feed's store; none: the desktop's calendar service.
        std::shared_ptr<CalendarStore> calendarStore = nullptr;
    };

    explicit CallsFeature(Hosts hosts);
    ~CallsFeature();
    CallsFeature(const CallsFeature&) = delete;
    CallsFeature& operator=(const CallsFeature&) = delete;

    // Makes the feature when the hub starts: the detector goes into the hub's call slot, with the
    // apply step "calls" and the shutdown step "calls"; the calendar feed into the calendar slot,
    // with the apply step "calendar", its coming meetings as notices, and the shutdown step
    // "calendar".
    static void install(Links links);
    // The panel pictures' hub never starts, so no feature is made there: a detector that only
    // shows what it is given goes into the hub's empty call slot, for the sample calls.
    static void previewInto(FeatureHub& hub);

    CallDetector& detector() { return *m_detector; }
    CallControls& controls() { return *m_controls; }
    StoreCalendarFeed& calendar() { return *m_calendar; }
    // The notice of a meeting about to start, with Join when it has a link.
    static IslandNotice soonNotice(const CalendarFeed::Event& event, base::WallTime now, CalendarFeed& feed);
    std::shared_ptr<CallControls> sharedControls() { return m_controls; }

    // Brings the call forward: the window most likely to show the meeting (a browser's first
    // window; else not the one titled with the application's name, when one is given) raised and
    // focused, else the application activated.
    static void bringForward(std::int32_t pid, bool browser, const std::string& appName);
    // The application's process for a call (its own while it runs, else the first process of
    // the same application); none when it has quit.
    std::optional<std::int32_t> findApp(std::int32_t pid, const std::string& bundle) const;
    // Opens the call: a browser call's tab (which this desktop cannot select), then the window.
    void openCall(const CallMonitor::Call& call);

private:
    Hosts m_hosts;
    std::shared_ptr<AccessibilityHost> m_accessibility;
    std::unique_ptr<ThreadRunLoop> m_reader;
    std::unique_ptr<ThreadRunLoop> m_worker;
    std::shared_ptr<CallControls> m_controls;
    std::unique_ptr<CallDetector> m_detector;
    std::unique_ptr<StoreCalendarFeed> m_calendar;
};

// Browser tabs holding a call. No interface of this desktop selects another program's tab, so
// select() is always false and the flow goes on to the key shortcut; the table says which pages
// hold a call.
namespace CallTabs {
const std::vector<std::string>& sites();
bool holdsCall(std::string_view url);
bool select(const std::string& bundle);
} // namespace CallTabs

} // namespace pelmora
