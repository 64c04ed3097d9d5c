// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CallActions.h"
#include "calls/CallControls.h"
#include "calls/CallDetector.h"
#include "calls/CallProcesses.h"
#include "calls/CalendarStore.h"
#include "calls/CameraMirror.h"
#include "calls/IslandCall.h"
#include "calls/StoreCalendarFeed.h"
#include "island/IslandNotice.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class AudioService;
class AtSpiAccessibility;
class BrowserPages;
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
        // Hands the made feature's call buttons to the hub.
        std::function<void(FeatureHub&, CallsFeature&)> made = nullptr;
        // Where the calendar feed reads; none: the desktop's calendar service.
        std::function<std::shared_ptr<CalendarStore>()> calendarStore = nullptr;
        // The folder whose proc/ lists the running programs; empty: this computer's.
        std::filesystem::path processRoot = {};
        // The feature's call buttons and the sound service, for the island's call tab.
        CallTabLinks tabs = {};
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
        // Where the camera mirror finds cameras; its loop is the hub's. None: the system's.
        std::function<std::unique_ptr<CameraMirror>(RunLoop&)> camera = nullptr;
        // The sound device service whose current output the call's sound button switches; none:
        // that button does nothing.
        std::function<AudioService*()> audio = nullptr;
    };

    explicit CallsFeature(Hosts hosts);
    ~CallsFeature();
    CallsFeature(const CallsFeature&) = delete;
    CallsFeature& operator=(const CallsFeature&) = delete;

    // Makes the feature when the hub starts: the detector goes into the hub's call slot, with the
    // apply step "calls" and the shutdown step "calls"; the calendar feed into the calendar slot,
    // with the apply step "calendar", its coming meetings as notices, and the shutdown step
    // "calendar"; the camera mirror, with the shutdown step "camera". Registers the island's call
    // and camera tabs.
    static void install(Links links);
    // The panel pictures' hub never starts, so no feature is made there: a detector that only
    // shows what it is given goes into the hub's empty call slot, for the sample calls; a
    // calendar with nothing ahead into its empty calendar slot; a mirror that touches no device
    // serves its camera tab.
    static void previewInto(FeatureHub& hub);
    // The camera tab in its states (running with the badge, two cameras and a meeting, access not
    // asked yet, access refused) in each language, one picture per language; the call page with
    // its camera and then its hang-up under way.
    static bool dumpTabs(FeatureHub& hub, const std::filesystem::path& folder);

    // The mirror of the feature made for the hub (or of its preview); none otherwise.
    static CameraMirror* camera(const FeatureHub& hub);
    // The feature made for the hub; none before it starts and without the feature.
    static CallsFeature* of(const FeatureHub& hub);
    // Opens the desktop's camera privacy settings, when its settings program is installed.
    static void openCameraSettings();

    CallDetector& detector() { return *m_detector; }
    CallControls& controls() { return *m_controls; }
    StoreCalendarFeed& calendar() { return *m_calendar; }
    CameraMirror& mirror() { return *m_camera; }
    // The call's buttons and notices.
    CallActions& actions() { return *m_actions; }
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
    // Opens the call: a browser call's tab (through the extension, when one is connected) and the window.
    void openCall(const CallMonitor::Call& call);

private:
    // The calendar previewInto() made, which the camera pictures fill with a meeting.
    static StoreCalendarFeed*& previewCalendar();

    Hosts m_hosts;
    std::shared_ptr<AccessibilityHost> m_accessibility;
    std::unique_ptr<ThreadRunLoop> m_reader;
    std::unique_ptr<ThreadRunLoop> m_worker;
    std::shared_ptr<CallControls> m_controls;
    std::unique_ptr<CallDetector> m_detector;
    std::unique_ptr<StoreCalendarFeed> m_calendar;
    // Whether the calendar is on, and whether its first start waits in the loop.
    bool m_calendarWanted = false;
    bool m_calendarQueued = false;
    std::unique_ptr<CameraMirror> m_camera;
    std::unique_ptr<CallActions> m_actions;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Browser tabs holding a call: the pages that hold one, and the choice of such a tab through the
// browsers' extension of this program.
namespace CallTabs {
const std::vector<std::string>& sites();
bool holdsCall(std::string_view url);
// Brings forward a tab holding a call in a browser whose extension is connected; `done` once on
// the main thread, false at once without `pages`.
void select(BrowserPages* pages, const std::string& bundle, std::function<void(bool selected)> done);
} // namespace CallTabs

} // namespace pelmora
