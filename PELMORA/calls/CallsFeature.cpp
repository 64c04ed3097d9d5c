// SPDX-License-Identifier: MIT
#include "calls/CallsFeature.h"

#include "calls/EdsCalendarStore.h"
#include "calls/IslandCamera.h"

#include "island/BrowserPages.h"
#include "island/ExpandedIsland.h"
#include "island/FeatureHub.h"
#include "platform/AX.h"
#include "platform/InputTap.h"
#include "sound/AudioService.h"
#include "spine/HubPhrases.h"

#include "host/AtSpiAccessibility.h"
#include "host/LinkOpener.h"
#include "host/Paths.h"
#include "host/StartTrace.h"
#include "host/ThreadRunLoop.h"

#include <Base/ChildProcess.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <atomic>
#include <cmath>
#include <map>

#include <unistd.h>

namespace pelmora {

namespace {

std::map<const FeatureHub*, CameraMirror*>& mirrors() {
    static std::map<const FeatureHub*, CameraMirror*> made;
    return made;
}

std::map<const FeatureHub*, CallsFeature*>& features() {
    static std::map<const FeatureHub*, CallsFeature*> made;
    return made;
}

} // namespace

namespace CallTabs {

const std::vector<std::string>& sites() {
    static const std::vector<std::string> list = {
        "meet.google.com",      "zoom.us/wc",        "zoom.us/j/",          "app.zoom.us",
        "teams.microsoft.com",  "teams.live.com",    "telemost.yandex",     "telemost.360.yandex",
        "whereby.com",          "meet.jit.si",       "webex.com",           "discord.com/channels",
        "web.telegram.org",     "web.whatsapp.com",  "app.slack.com/huddle", "facetime.apple.com",
    };
    return list;
}

bool holdsCall(std::string_view url) {
    for (const std::string& site : sites())
        if (url.find(site) != std::string_view::npos)
            return true;
    return false;
}

void select(BrowserPages* pages, const std::string&, std::function<void(bool selected)> done) {
    if (!pages)
        return done(false);
    pages->selectTab(sites(), std::move(done));
}

} // namespace CallTabs

CallsFeature::CallsFeature(Hosts hosts) : m_hosts(std::move(hosts)) {
    m_accessibility = m_hosts.controls ? m_hosts.controls : std::make_shared<AtSpiAccessibility>();
    m_reader = std::make_unique<ThreadRunLoop>("com.pelmora.calls");
    m_worker = std::make_unique<ThreadRunLoop>("call controls");
    FeatureHub& hub = m_hosts.hub;

    CallControls::Hosts controls{hub.loop()};
    controls.controls = m_accessibility.get();
    controls.worker = [worker = m_worker.get()](std::function<void()> work) { worker->post(std::move(work)); };
    controls.findApp = [this](std::int32_t pid, const std::string& bundle) { return findApp(pid, bundle); };
    controls.bringForward = &CallsFeature::bringForward;
    controls.activate = [](std::int32_t pid) { AX::set(AX::app(pid), "AXFrontmost", AXValue::boolean(true)); };
    controls.frontmost = []() -> std::optional<std::int32_t> {
        const AXElement app = AX::element(AX::systemWide(), "AXFocusedApplication");
        return app ? AX::pid(app) : std::nullopt;
    };
    controls.tap = [](const CallControls::Shortcut& keys) { Keys::tap(keys.key, keys.flags); };
    controls.selectTab = [&hub](const std::string& bundle, std::function<void(bool)> done) {
        CallTabs::select(hub.browserPages(), bundle, std::move(done));
    };
    // Chromium and Electron build their trees once the accessibility bus says it is enabled.
    controls.openTrees = [asked = std::make_shared<std::atomic<bool>>(false)] {
        if (asked->exchange(true))
            return;
        QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Set");
        set.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
        QDBusConnection::sessionBus().asyncCall(set, 2000);
    };
    controls.logs = m_hosts.logs.empty() ? Paths::fromEnvironment().logs : m_hosts.logs;
    controls.ownPid = std::int32_t(::getpid());
    m_controls = std::make_shared<CallControls>(std::move(controls));

    CallDetector::Hosts detector{hub.loop(), m_hosts.inputPids, m_hosts.processes};
    std::weak_ptr<CallControls> weakControls = m_controls;
    detector.readMicrophone = [weakControls](std::int32_t pid, bool browser) -> std::optional<bool> {
        auto controls = weakControls.lock();
        return controls ? controls->micMuted(pid, browser) : std::nullopt;
    };
    detector.reader = [reader = m_reader.get()](std::function<void()> work) { reader->post(std::move(work)); };
    detector.ownPid = std::int32_t(::getpid());
    // The mirror's own hold on the camera is not the call's.
    detector.mirrorRunning = [this] { return m_camera && m_camera->running(); };
    m_detector = std::make_unique<CallDetector>(std::move(detector));
    hub.setCalls(m_detector.get());
    hub.addApplyStep({"calls", [this](const SuiteSettings& settings) {
                          if (settings.island && settings.islandCalls)
                              m_detector->start();
                          else
                              m_detector->stop();
                      }});
    hub.addShutdownStep({"calls", [this] { m_detector->stop(); }});

    std::shared_ptr<CalendarStore> store = m_hosts.calendarStore;
    if (!store)
        store = std::make_shared<EdsCalendarStore>(hub.loop());
    m_calendar = std::make_unique<StoreCalendarFeed>(
        StoreCalendarFeed::Hosts{hub.loop(), std::move(store), &LinkOpener::open, [] { openCalendarApplication(); }});
    m_calendar->onSoon = [this](const CalendarFeed::Event& event) {
        m_hosts.hub.notify(soonNotice(event, m_hosts.hub.loop().now(), *m_calendar));
    };
    hub.setCalendar(m_calendar.get());
    hub.addApplyStep({"calendar", [this](const SuiteSettings& settings) {
                          m_calendarWanted = settings.island && settings.islandCalendar;
                          if (!m_calendarWanted) {
                              m_calendar->stop();
                              return;
                          }
                          if (m_calendar->started()) {
                              m_calendar->start();
                              return;
                          }
                          // The calendar service starts its backends when first asked, which
                          // loads the machine for a second or two: it waits for the loop's first
                          // turn, after the panel and its hot key are up.
                          if (m_calendarQueued)
                              return;
                          m_calendarQueued = true;
                          m_hosts.hub.loop().post([alive = std::weak_ptr<int>(m_alive), this] {
                              if (alive.expired())
                                  return;
                              m_calendarQueued = false;
                              if (m_calendarWanted && !m_calendar->started()) {
                                  m_calendar->start();
                                  startMark("calendar asked");
                              }
                          });
                      }});
    hub.addShutdownStep({"calendar", [this] {
                             m_calendarWanted = false;
                             m_calendar->stop();
                         }});

    m_camera = m_hosts.camera ? m_hosts.camera(hub.loop()) : std::make_unique<CameraMirror>(CameraMirror::Hosts{hub.loop()});
    mirrors()[&hub] = m_camera.get();
    hub.addShutdownStep({"camera", [this] { m_camera->stop(); }});

    // The detector's starts and ends become the call's notices.
    m_actions = std::make_unique<CallActions>(hub, *this, m_hosts.audio);
    features()[&hub] = this;
}

StoreCalendarFeed*& CallsFeature::previewCalendar() {
    static StoreCalendarFeed* feed = nullptr;
    return feed;
}

CameraMirror* CallsFeature::camera(const FeatureHub& hub) {
    const auto found = mirrors().find(&hub);
    return found == mirrors().end() ? nullptr : found->second;
}

CallsFeature* CallsFeature::of(const FeatureHub& hub) {
    const auto found = features().find(&hub);
    return found == features().end() ? nullptr : found->second;
}

void CallsFeature::openCameraSettings() {
    const base::ChildProcess child({"gnome-control-center", "camera"});
    (void)child.startDetached();
}

IslandNotice CallsFeature::soonNotice(const CalendarFeed::Event& event, base::WallTime now, CalendarFeed& feed) {
    const double seconds = std::chrono::duration<double>(event.start - now).count();
    const auto minutes = std::max<std::int64_t>(1, std::llround(seconds / 60));
    IslandNotice notice("calendar", event.color, event.title);
    notice.detail = Phrases::startsIn(minutes);
    notice.style = IslandNotice::Style::info;
    notice.duration = 7;
    if (event.meeting) {
        notice.actionTitle = std::string(Phrases::join.text());
        notice.action = [&feed, event] { feed.open(event); };
    }
    return notice;
}

CallsFeature::~CallsFeature() {
    if (of(m_hosts.hub) == this)
        features().erase(&m_hosts.hub);
    m_actions.reset();
    if (camera(m_hosts.hub) == m_camera.get())
        mirrors().erase(&m_hosts.hub);
    m_camera.reset();
    if (m_calendar) {
        m_calendar->stop();
        if (m_hosts.hub.calendar() == m_calendar.get())
            m_hosts.hub.setCalendar(nullptr);
    }
    if (m_hosts.hub.calls() == m_detector.get())
        m_hosts.hub.setCalls(nullptr);
    m_detector->stop();
    // The queues end (and their work with them) before the controls and the bus they read.
    m_reader.reset();
    m_worker.reset();
}

void CallsFeature::install(Links links) {
    ExpandedIsland::addTab(IslandTab::call, [tabs = links.tabs](FeatureHub& suite, IslandModel&, QWidget* parent) -> QWidget* {
        return new CallTabView(suite, tabs, parent);
    });
    ExpandedIsland::addTab(IslandTab::camera, [](FeatureHub& suite, IslandModel&, QWidget* parent) -> QWidget* {
        CameraMirror* mirror = camera(suite);
        return mirror ? new IslandCamera(suite, *mirror, &CallsFeature::openCameraSettings, parent) : nullptr;
    });
    FeatureHub::installFeature([links](FeatureHub& hub) -> std::shared_ptr<void> {
        const auto audio = links.audio;
        Hosts hosts{hub, [audio, &hub]() -> std::vector<std::int32_t> {
                        AudioService* service = audio ? audio(hub) : nullptr;
                        return service ? service->host().read().inputPids() : std::vector<std::int32_t>{};
                    },
                    std::make_shared<ProcCallProcesses>(links.processRoot.empty() ? std::filesystem::path("/")
                                                                                   : links.processRoot)};
        hosts.audio = [audio, &hub] { return audio ? audio(hub) : nullptr; };
        if (links.calendarStore)
            hosts.calendarStore = links.calendarStore();
        auto feature = std::make_shared<CallsFeature>(std::move(hosts));
        if (links.made)
            links.made(hub, *feature);
        return feature;
    });
}

void CallsFeature::previewInto(FeatureHub& hub) {
    if (!hub.calls()) {
        static std::unique_ptr<CallDetector> preview;
        preview = std::make_unique<CallDetector>(CallDetector::Hosts{hub.loop(), nullptr, nullptr});
        hub.setCalls(preview.get());
    }
    if (!hub.calendar()) {
        static std::unique_ptr<StoreCalendarFeed> calendar;
        calendar = std::make_unique<StoreCalendarFeed>(
            StoreCalendarFeed::Hosts{hub.loop(), std::make_shared<MemoryCalendarStore>(), nullptr, nullptr});
        calendar->preview({});
        hub.setCalendar(calendar.get());
        previewCalendar() = calendar.get();
    }
    if (!camera(hub)) {
        static std::unique_ptr<CameraMirror> mirror;
        CameraMirror::Hosts hosts{hub.loop()};
        hosts.list = [] { return std::vector<CameraMirror::Camera>{}; };
        hosts.open = [](const CameraMirror::Camera&) { return std::unique_ptr<CameraSource>(); };
        hosts.access = [] { return CameraMirror::Access::authorized; };
        mirror = std::make_unique<CameraMirror>(std::move(hosts));
        mirrors()[&hub] = mirror.get();
    }
}

std::optional<std::int32_t> CallsFeature::findApp(std::int32_t pid, const std::string& bundle) const {
    if (m_hosts.processes) {
        if (m_hosts.processes->alive(pid))
            return pid;
        return m_hosts.processes->find(bundle);
    }
    return std::nullopt;
}

void CallsFeature::bringForward(std::int32_t pid, bool browser, const std::string& appName) {
    const std::vector<AXElement> windows = AX::windows(pid);
    std::optional<std::size_t> chosen;
    if (browser) {
        if (!windows.empty())
            chosen = 0;
    } else {
        std::vector<CallControls::WindowFacts> facts;
        for (const AXElement& window : windows) {
            CallControls::WindowFacts f;
            if (const auto id = AX::windowID(window); id && *id != 0)
                f.id = id;
            f.title = AX::title(window);
            f.size = AX::size(window, "AXSize");
            f.standard = AX::isStandardWindow(window);
            facts.push_back(std::move(f));
        }
        chosen = CallControls::callWindow(facts, appName.empty() ? std::nullopt : std::optional(appName));
    }
    if (!chosen) {
        AX::set(AX::app(pid), "AXFrontmost", AXValue::boolean(true));
        return;
    }
    AX::focus(windows[*chosen], pid);
    // The window manager carries the requests out in order, and focusing ends by activating the
    // application's top window as stacked before the raise: the chosen window asks once more.
    AX::set(windows[*chosen], "AXMain", AXValue::boolean(true));
}

void CallsFeature::openCall(const CallMonitor::Call& call) {
    const auto pid = findApp(call.pid, call.bundle);
    if (!pid)
        return;
    // The extension focuses the tab's window itself once it has chosen the tab.
    if (call.browser)
        CallTabs::select(m_hosts.hub.browserPages(), call.bundle, [](bool) {});
    bringForward(*pid, call.browser, call.name);
}

} // namespace pelmora
