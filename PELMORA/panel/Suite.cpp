// SPDX-License-Identifier: MIT
#include "panel/Suite.h"

#include "host/AfterFirstTurn.h"

#include "island/DownloadWatcher.h"

#include "panel/AppModel.h"
#include "spine/HubPhrases.h"
#include "spine/Pane.h"

#include "island/ClipboardFeed.h"
#include "island/HomeFeeds.h"
#include "media/LyricsService.h"
#include "island/CallButtons.h"
#include "spine/Phrases.h"

#include "agents/AgentKind.h"

#include "platform/kit/Palette.h"
#include "platform/kit/Toast.h"

#include "phonelink/BeamFeature.h"

#include "host/DesktopLaunch.h"
#include "host/MemorySoundPlayer.h"
#include "host/Paths.h"
#include "host/SoundTheme.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <limits>

namespace pelmora {

namespace {

constexpr auto kTickInterval = std::chrono::seconds(1);
// How long a toast stays (the panel model's toast time): a notice shown as one leaves then.
constexpr auto kToastTime = std::chrono::milliseconds(3400);

IslandNotice islandNotice(const PowerNotice& power) {
    const QColor* tint = &Palette::ink();
    if (power.tint == PowerNotice::Tint::positive)
        tint = &Palette::positive();
    else if (power.tint == PowerNotice::Tint::danger)
        tint = &Palette::danger();
    IslandNotice notice(power.symbol, *tint, power.title);
    notice.detail = power.detail;
    switch (power.style) {
    case PowerNotice::Style::info: notice.style = IslandNotice::Style::info; break;
    case PowerNotice::Style::success: notice.style = IslandNotice::Style::success; break;
    case PowerNotice::Style::warning: notice.style = IslandNotice::Style::warning; break;
    }
    notice.duration = power.duration;
    notice.level = power.level;
    return notice;
}

Toast::Tone toneOf(IslandNotice::Style style) {
    switch (style) {
    case IslandNotice::Style::warning:
    case IslandNotice::Style::alert:
        return Toast::Tone::warning;
    case IslandNotice::Style::info:
    case IslandNotice::Style::success:
        break;
    }
    return Toast::Tone::success;
}

} // namespace

Suite::Suite(Hosts hosts) : m_loop(hosts.loop), m_bus(hosts.bus), m_arguments(std::move(hosts.arguments)),
      m_syncClaudeHooks(std::move(hosts.syncClaudeHooks)) {
    // The sound output and the mascot's voice, which the island speaks through.
    if (hosts.sounds) {
        m_sounds = hosts.sounds;
    } else {
        m_ownSounds = std::make_unique<MemorySoundPlayer>(m_loop);
        m_sounds = m_ownSounds.get();
    }
    m_pandaVoice = std::make_unique<PandaVoice>(
        *m_sounds, m_loop, hosts.clips.empty() ? PandaVoice::bundledClips() : std::move(hosts.clips));
    m_pandaVoice->conditions = [alive = alive(), this] {
        if (alive.expired())
            return PandaVoice::Conditions{};
        return PandaVoice::Conditions{m_started && m_app, settings.islandPanda, settings.pandaSounds,
                                      m_calls && m_calls->current().has_value()};
    };

    // The features, in their order; each creation only builds state.
    m_island = std::make_unique<IslandModel>(m_loop);
    m_island->noticesOn = [alive = alive(), this] { return !alive.expired() && settings.islandNotices; };
    m_island->callInProgress = [alive = alive(), this] {
        return !alive.expired() && m_calls && m_calls->current().has_value();
    };
    m_island->speak = [alive = alive(), this](PandaMood mood) {
        if (!alive.expired())
            m_pandaVoice->speak(mood);
    };
    // Rings stand in for the usual "time is up" chime with the desktop's "complete" sound.
    m_timers = std::make_unique<TimerCenter>(m_loop, hosts.defaults,
                                             TimerCenter::Ring{m_sounds, SoundTheme::find("complete")});
    // The agents' monitor, the run recorder and the launcher come just before the approvals desk.
    m_agents = std::make_unique<AgentMonitor>(m_loop, m_bus,
                                              hosts.agentReaders ? hosts.agentReaders() : AgentScanner::defaultParts());
    m_results = std::make_unique<AgentResults>(m_loop, hosts.defaults);
    m_results->wantedChanged = [alive = alive(), this] {
        if (!alive.expired())
            syncClaudeHooks();
    };
    LaunchHost* launchDesktop = hosts.launchDesktop;
    if (!launchDesktop) {
        m_ownLaunchDesktop = std::make_unique<DesktopLaunch>();
        launchDesktop = m_ownLaunchDesktop.get();
    }
    m_launcher = std::make_unique<AgentLauncher>(
        m_loop, hosts.defaults, launchDesktop,
        hosts.launcherOptions ? *hosts.launcherOptions
                              : AgentLauncher::defaultOptions(Paths::fromEnvironment().applicationSupport));
    {
        AgentApprovals::Callbacks callbacks;
        callbacks.rules = [this] {
            return AgentApprovals::Rules{settings.agentAutoAllow, settings.agentAutoAllowRisky, settings.agentApprovals};
        };
        callbacks.asks = [alive = alive(), this](const AgentApprovals::Pending& request) {
            if (!alive.expired())
                m_agentNotices->agentAsks(request);
        };
        callbacks.allowedItself = [alive = alive(), this](const AgentApprovals::Pending& request) {
            if (!alive.expired())
                m_agentNotices->agentAllowedItself(request);
        };
        callbacks.answeredFromPhone = [alive = alive(), this](const AgentApprovals::Pending& request, bool allowed) {
            if (!alive.expired())
                m_agentNotices->answeredFromPhone(request, allowed);
        };
        callbacks.answeredElsewhere = [alive = alive(), this](const AgentApprovals::Pending& request) {
            if (!alive.expired())
                m_agentNotices->answeredElsewhere(request);
        };
        // The pending questions changed: the phone link follows.
        callbacks.changed = [alive = alive(), this](const std::string&) {
            if (!alive.expired() && m_cloud)
                m_cloud->asksChanged();
        };
        callbacks.needsYou = [alive = alive(), this](const std::string& message, const std::string& project) {
            if (!alive.expired())
                m_agentNotices->agentNeedsYou(message, project);
        };
        callbacks.prompted = [alive = alive(), this](const std::string& session, const std::string& folder,
                                                     const std::string& prompt) {
            if (!alive.expired())
                m_results->prompted(session, folder, prompt);
        };
        callbacks.stopped = [alive = alive(), this](const std::string& session, const std::string& folder,
                                                    const std::string& message) {
            if (!alive.expired())
                m_results->stopped(session, folder, message);
        };
        m_approvals = std::make_unique<AgentApprovals>(m_loop, m_bus, std::move(callbacks));
        m_agentNotices = std::make_unique<AgentNotices>(*this, *m_approvals);
    }
    m_live = std::make_unique<LiveActivityCenter>(m_loop);
    m_live->island = [alive = alive(), this]() -> IslandModel* { return alive.expired() ? nullptr : m_island.get(); };
    m_live->notify = [alive = alive(), this](IslandNotice notice) {
        if (!alive.expired())
            notify(std::move(notice));
    };
    m_powerSources = hosts.powerSources;
    m_presence = hosts.presence;
    m_power = std::make_unique<PowerEvents>(
        m_loop, hosts.powerSources ? std::move(hosts.powerSources) : std::make_shared<MemoryPowerSources>());

    m_beam = std::make_unique<BeamFeature>(m_loop, std::move(hosts.bluetooth), [alive = alive(), this](IslandNotice notice) {
        if (!alive.expired())
            notify(std::move(notice));
    });
    {
        CloudService::Hosts cloud{m_loop};
        cloud.beacon = [alive = alive(), this](std::optional<SyncKey> key) {
            if (!alive.expired())
                m_beam->beacon().update(key);
        };
        cloud.defaults = hosts.defaults;
        cloud.keychain = std::move(hosts.keychain);
        cloud.applicationSupport = Paths::fromEnvironment().applicationSupport;
        cloud.showPairing = [alive = alive(), this] {
            if (!alive.expired() && showPairing)
                showPairing();
        };
        // The phone mirrors the history's newest texts; the history is looked up at each read.
        cloud.clipboard = [alive = alive(), this]() {
            std::vector<CloudReports::ClipItem> items;
            if (alive.expired() || !m_clipboard)
                return items;
            for (auto& entry : m_clipboard->newest(std::numeric_limits<std::size_t>::max()))
                items.push_back({std::move(entry.id), std::move(entry.kind), std::move(entry.text), entry.longText,
                                 std::move(entry.appName), entry.date, entry.pinned});
            return items;
        };
        cloud.pasteboard = [](const std::string& text) {
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        };
        // The phone's live report reads the downloads in progress from the hub's slot.
        cloud.downloads = [alive = alive(), this] {
            std::vector<CloudReports::Download> downloads;
            if (alive.expired() || !m_downloads)
                return downloads;
            for (const DownloadWatcher::Active& entry : m_downloads->active())
                downloads.push_back({entry.id, entry.name, entry.bytes, entry.total, entry.remaining()});
            return downloads;
        };
        cloud.notify = [alive = alive(), this](IslandNotice notice) {
            if (!alive.expired())
                notify(std::move(notice));
        };
        cloud.agentHooks = [alive = alive(), this](std::optional<std::string> answers, bool results) {
            if (alive.expired())
                return;
            m_approvals->phoneAnswers = std::move(answers);
            // The recorder collects runs only while the phone wants them; its change brings
            // Claude Code's hook entries in line.
            m_results->setWanted(results);
        };
        // The status report reads the panel model's figures while it exists.
        cloud.machine = [alive = alive(), this]() -> std::optional<CloudReports::Machine> {
            if (alive.expired() || !m_app)
                return std::nullopt;
            const SystemSnapshot& sample = m_app->currentSnapshot();
            CloudReports::Machine machine;
            if (sample.cpuReady)
                machine.cpu = sample.cpu;
            machine.memoryFraction = sample.memoryFraction();
            machine.pressure = pressureName(sample.pressure);
            machine.temperature = sample.temperature;
            for (const FanReading& fan : sample.fans)
                machine.fans.push_back(fan.actual);
            if (sample.battery.present)
                machine.battery = MacStatus::Battery{sample.battery.percent, sample.battery.charging,
                                                     sample.battery.onAdapter, sample.battery.minutesToEmpty,
                                                     sample.battery.minutesToFull};
            machine.awake = m_app->power().lidAwake();
            machine.version = m_app->version();
            // An app's icon comes from its desktop entry, found by the entry or the executable.
            for (const BusyApp& app : m_app->busiest())
                machine.busiest.push_back(
                    {app.name, app.cpu,
                     app.appPath ? app.appPath
                                 : (app.id.starts_with('/') ? std::optional<std::string>(app.id) : std::nullopt)});
            machine.language = std::string(rawValue(m_language));
            return machine;
        };
        // The daily work report: today's usage per app from the panel model's tracker.
        cloud.activity = [alive = alive(), this]() -> std::optional<std::vector<CloudReports::Usage>> {
            if (alive.expired() || !m_app)
                return std::nullopt;
            std::vector<CloudReports::Usage> rows;
            for (const AppUsage& usage : m_app->activity().today())
                rows.push_back(
                    {usage.name, usage.seconds, std::string(rawValue(usage.category)), usage.characters(), usage.bundleID});
            return rows;
        };
        cloud.pendingAsks = [alive = alive(), this] {
            std::vector<AgentApprovals::Pending> pending;
            if (!alive.expired())
                for (const auto& [id, request] : m_approvals->pending())
                    pending.push_back(request);
            return pending;
        };
        cloud.answerFromPhone = [alive = alive(), this](const std::string& id, const std::string& choice,
                                                        const std::optional<std::string>& words) {
            return !alive.expired() && m_approvals->answerFromPhone(id, choice, words);
        };
        cloud.timers = [alive = alive(), this] {
            return alive.expired() ? std::vector<IslandTimer>{} : m_timers->timers();
        };
        // The coding agents: the monitor's rows and runs, the launcher's offer and starts, the
        // recorded results.
        cloud.agents = [alive = alive(), this] {
            if (alive.expired())
                return CloudService::AgentsNow{};
            return CloudService::AgentsNow{m_agents->agents(), m_agents->recent(), m_agents->ready()};
        };
        cloud.launching.offer = [alive = alive(), this] {
            std::pair<std::vector<AgentKind>, std::vector<std::string>> offer;
            if (alive.expired())
                return offer;
            auto [kinds, folders] = m_launcher->offer(m_agents.get());
            offer.first = std::move(kinds);
            for (const auto& folder : folders)
                offer.second.push_back(folder.string());
            return offer;
        };
        const auto target = [this](AgentKind kind) -> std::optional<AgentLauncher::Target> {
            for (const auto& candidate : m_launcher->targets())
                if (candidate.kind == kind)
                    return candidate;
            return std::nullopt;
        };
        cloud.launching.canStart = [alive = alive(), target](AgentKind kind) {
            return !alive.expired() && target(kind).has_value();
        };
        cloud.launching.offers = [alive = alive(), this](const std::string& folder) {
            return !alive.expired() && m_launcher->offers(folder);
        };
        cloud.launching.start = [alive = alive(), this, target](AgentKind kind, const std::string& prompt,
                                                                 const std::string& folder,
                                                                 const std::optional<std::string>& resume)
            -> std::optional<AgentLauncher::Outcome> {
            if (alive.expired())
                return std::nullopt;
            const auto chosen = target(kind);
            if (!chosen)
                return std::nullopt;
            return m_launcher->start(*chosen, prompt, folder, resume);
        };
        cloud.results = [alive = alive(), this] {
            std::vector<AgentResult> records;
            if (!alive.expired())
                for (const AgentRunResult& run : m_results->recent())
                    records.push_back(CloudReports::result(run));
            return records;
        };
        cloud.agentMinimumMinutes = [this] { return static_cast<double>(settings.agentMinimumMinutes); };
        // The phone reads the current track from the hub's now-playing slot and sends it commands.
        cloud.nowPlaying = [alive = alive(), this]() -> std::optional<CloudReports::Playing> {
            if (alive.expired() || !m_nowPlaying)
                return std::nullopt;
            const auto item = m_nowPlaying->item();
            if (!item)
                return std::nullopt;
            CloudReports::Track track{item->title,   item->artist,  item->album,   item->duration,
                                      item->rate,    item->playing, item->elapsed, item->stamp};
            return CloudReports::Playing{std::move(track), m_nowPlaying->appName(), m_nowPlaying->artwork()};
        };
        cloud.mediaControl = [alive = alive(), this](const std::string& verb) {
            if (alive.expired() || !m_nowPlaying)
                return;
            if (verb == "toggle")
                m_nowPlaying->toggle();
            else if (verb == "next")
                m_nowPlaying->next();
            else if (verb == "previous")
                m_nowPlaying->previous();
        };
        cloud.seek = [alive = alive(), this](double fraction) {
            if (!alive.expired() && m_nowPlaying)
                m_nowPlaying->seek(fraction);
        };
        cloud.lyrics = [alive = alive(), this] {
            return alive.expired() ? CloudReports::Lyrics{} : lyricsReport();
        };
        // The default output of the panel model's device service, read when asked.
        cloud.output = [alive = alive(), this]() -> std::optional<CloudReports::Output> {
            if (alive.expired() || !m_app)
                return std::nullopt;
            const auto current = m_app->audio().currentOutput();
            if (!current)
                return std::nullopt;
            return CloudReports::Output{current->name, current->volume, current->muted};
        };
        cloud.setVolume = [alive = alive(), this](double volume) {
            if (alive.expired() || !m_app)
                return false;
            const auto current = m_app->audio().currentOutput();
            if (!current)
                return false;
            m_app->audio().setVolume(volume, current->id, AudioScope::output);
            return true;
        };
        m_cloud = std::make_unique<CloudService>(std::move(cloud));
        // A new recorded result goes to the phone.
        m_results->changed = [alive = alive(), this] {
            if (!alive.expired() && m_cloud)
                m_cloud->resultsChanged();
        };
        // Beams and touches read by the phone link go to the stage.
        m_cloud->beamStage = m_beam->stageHooks();
    }

    // The settings-to-feature table, in the order apply() runs it.
    m_applySteps.push_back({"island", [this](const SuiteSettings& s) {
                                if (s.island) {
                                    // Making the island's window is the costliest step of a start
                                    // and the panel does not need it: it comes once the loop turned.
                                    if (!m_islandController && islandMaker() && after_first_turn::held()) {
                                        if (!m_islandHeld) {
                                            m_islandHeld = true;
                                            after_first_turn::add([alive = alive(), this] {
                                                if (!alive.expired())
                                                    makeHeldIsland();
                                            });
                                        }
                                        return;
                                    }
                                    if (!m_islandController && islandMaker())
                                        m_islandController = islandMaker()(*this);
                                    if (m_islandController)
                                        m_islandController->show();
                                } else if (m_islandController) {
                                    m_islandController->hide();
                                }
                            }});
    m_applySteps.push_back({"agents", [this](const SuiteSettings& s) {
                                // The desk has no stop: turning the agents off removes the hooks.
                                if (s.island && s.islandAgents) {
                                    m_agents->start();
                                    m_approvals->start();
                                } else {
                                    m_agents->stop();
                                }
                            }});
    m_applySteps.push_back({"hooks", [this](const SuiteSettings&) { syncClaudeHooks(); }});

    // What shutdown() stops, in order.

    if (!shared())
        setShared(this);
}

Suite::~Suite() {
    // The island's window and features from outside observe the hub: they go while everything
    // they read is still here. The island's views read the feeds the features put in the hub's
    // slots (the now-playing source, the lyrics), so the window goes first; later features may
    // use earlier ones (the assistant's window its host), so they go last first.
    m_islandController.reset();
    while (!m_outsideFeatures.empty())
        m_outsideFeatures.pop_back();
    if (shared() == this)
        setShared(nullptr);
}

bool Suite::interactive() const { return m_app && !m_app->preview(); }

void Suite::makeHeldIsland() {
    if (!m_islandHeld)
        return;
    m_islandHeld = false;
    if (settings.island && !m_islandController && islandMaker())
        m_islandController = islandMaker()(*this);
    if (settings.island && m_islandController)
        m_islandController->show();
}

void Suite::openIsland(IslandTab tab) {
    if (!settings.island) {
        settings.island = true;
        apply();
    }
    // Asked for before the start let it be made: it is made now.
    makeHeldIsland();
    if (m_islandController)
        m_islandController->open(tab);
    else
        m_island->expand(tab);
}

void Suite::setLanguage(Language language) {
    if (language == m_language)
        return;
    m_language = language;
    setCurrentLanguage(language);
    changed(Field::language);
}

void Suite::setSpectrumLevels(std::vector<float> levels) {
    if (levels == m_spectrumLevels)
        return;
    m_spectrumLevels = std::move(levels);
    changed(Field::spectrumLevels);
}

bool Suite::callMicOff() const {
    if (m_micMuted)
        return true;
    const std::optional<CallMonitor::Call> call = m_calls ? m_calls->current() : std::nullopt;
    return call && call->micMuted.value_or(false);
}

void Suite::setRecordingSince(std::optional<std::chrono::system_clock::time_point> since) {
    if (since == m_recordingSince)
        return;
    m_recordingSince = since;
    changed(Field::recording);
}

void Suite::toggleCallMic() {
    if (m_callButtons)
        m_callButtons->toggleCallMic();
    else
        FeatureHub::toggleCallMic();
}

void Suite::setMicMuted(bool muted) {
    if (muted == m_micMuted)
        return;
    m_micMuted = muted;
    changed(Field::micMuted);
}

int Suite::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void Suite::unobserve(int id) { m_observers.erase(id); }

void Suite::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

CloudReports::Lyrics Suite::lyricsReport() const {
    CloudReports::Lyrics report;
    const auto* service = dynamic_cast<const LyricsService*>(m_lyrics);
    if (!service)
        return report;
    using State = CloudReports::Lyrics::State;
    switch (service->state()) {
    case Lyrics::State::idle: report.state = State::idle; break;
    case Lyrics::State::loading: report.state = State::loading; break;
    case Lyrics::State::synced: report.state = State::synced; break;
    case Lyrics::State::plain: report.state = State::plain; break;
    case Lyrics::State::missing: report.state = State::missing; break;
    }
    for (const LyricsLine& line : service->syncedLines())
        report.lines.push_back({line.time, line.text});
    report.plain = service->plain();
    return report;
}

void Suite::start(AppModel& app) {
    if (m_started)
        return;
    m_started = true;
    m_app = &app;
    setLanguage(app.language());
    settings.onChange = [alive = alive(), this] {
        if (!alive.expired())
            scheduleApply();
    };
    wireEvents();
    for (const auto& maker : featureMakers())
        if (auto feature = maker(*this))
            m_outsideFeatures.push_back(std::move(feature));
    // The always-on features start here.
    m_timers->start();
    m_power->start();
    m_tick = Timer(m_loop, m_loop.every(kTickInterval, [alive = alive(), this] {
                       if (!alive.expired())
                           housekeeping();
                   }));
    apply();
}

void Suite::scheduleApply() {
    if (m_applying)
        return;
    m_applying = true;
    m_loop.post([alive = alive(), this] {
        if (alive.expired())
            return;
        m_applying = false;
        apply();
    });
}

void Suite::apply() {
    for (const ApplyStep& step : m_applySteps)
        step.run(settings);
}

void Suite::wireEvents() {
    // Each feature's events become notices here, holding the hub weakly.
    m_timers->onFinish = [alive = alive(), this](const IslandTimer& timer) {
        if (alive.expired())
            return;
        IslandNotice notice("timer", Palette::accent(), std::string(Phrases::timerDone.text()));
        notice.detail = timer.label;
        notice.style = IslandNotice::Style::alert;
        notice.duration = 8;
        notice.actionTitle = std::string(Phrases::plusMinute.text());
        // Its own key: two timers of one length end in notices that read alike, and the second
        // must wait its turn with its own button, not be dropped as the shown one's duplicate.
        notice.key = "timer." + timer.id.toString(QUuid::WithoutBraces).toStdString();
        notice.action = [alive, this, id = timer.id] {
            if (!alive.expired())
                m_timers->extend(id, 1);
        };
        notify(std::move(notice));
    };
    m_agents->onFinish = [alive = alive(), this](const AgentFinish& finish) {
        if (!alive.expired())
            m_agentNotices->agentFinished(finish);
    };
    m_agents->onChatWaiting = [alive = alive(), this](AgentKind kind, const AgentChat& chat) {
        if (!alive.expired())
            m_agentNotices->chatWaits(kind, chat, false);
    };
    m_agents->onChatAnswered = [alive = alive(), this](AgentKind kind, const AgentChat& chat) {
        if (!alive.expired())
            m_agentNotices->chatAnswered(kind, chat);
    };
    m_agents->onStart = [alive = alive(), this](const AgentStatus& status) {
        if (!alive.expired())
            m_agentNotices->agentStarted(status);
    };
    m_power->onEvent = [alive = alive(), this](const PowerEvents::Event& event) {
        if (alive.expired() || !settings.islandPower)
            return;
        notify(islandNotice(powerNotice(event)));
    };
}

void Suite::housekeeping() {
    for (const auto& step : m_housekeeping)
        step();
}

void Suite::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (const ShutdownStep& step : m_shutdownSteps)
        step.run();
}

void Suite::openSettings() {
    if (!m_app)
        return;
    m_app->select(Pane::features);
    if (m_app->onShow)
        m_app->onShow();
}

void Suite::openAutomations() {
    if (!m_app)
        return;
    m_app->select(Pane::automations);
    if (m_app->onShow)
        m_app->onShow();
}

std::vector<std::string> Suite::applyStepNames() const {
    std::vector<std::string> names;
    for (const auto& step : m_applySteps)
        names.push_back(step.name);
    return names;
}

std::vector<std::string> Suite::shutdownStepNames() const {
    std::vector<std::string> names;
    for (const auto& step : m_shutdownSteps)
        names.push_back(step.name);
    return names;
}

bool Suite::noticesShow() const { return settings.island && settings.islandNotices; }

void Suite::notify(IslandNotice notice) {
    if (settings.islandPanda && !notice.mascot && !notice.level)
        notice.mascot = pandaMood(notice);
    if (noticesShow()) {
        // The haptic tap that goes with it has no counterpart on a Linux desktop.
        m_island->post(std::move(notice));
        return;
    }
    // A toast has no buttons and leaves on its own: whoever waits for the notice to go hears
    // of it then, so nothing waits on an answer that cannot be given.
    if (notice.dismissed) {
        auto dismissed = std::move(notice.dismissed);
        const auto after = m_app ? kToastTime : std::chrono::milliseconds(0);
        m_loop.after(after, [alive = alive(), dismissed = std::move(dismissed)] {
            if (!alive.expired())
                dismissed();
        });
    }
    if (!m_app)
        return;
    std::string text = notice.title;
    if (notice.detail)
        text += " \u00B7 " + *notice.detail;
    m_app->showToast(Toast(notice.symbol, std::move(text), toneOf(notice.style)));
}

PandaMood Suite::pandaMood(const IslandNotice& notice) {
    if (notice.symbol.starts_with("battery.0") || notice.symbol.starts_with("battery.25"))
        return PandaMood::sleepy;
    if (notice.symbol == "timer")
        return PandaMood::alarm;
    switch (notice.style) {
    case IslandNotice::Style::info: return PandaMood::hello;
    case IslandNotice::Style::success: return PandaMood::done;
    case IslandNotice::Style::warning: return PandaMood::limit;
    case IslandNotice::Style::alert: return PandaMood::alarm;
    }
    return PandaMood::hello;
}

BeamStage* Suite::beamStage() { return m_beam->beamStage(); }

BeamBeacon& Suite::beamBeacon() { return m_beam->beacon(); }

void Suite::syncClaudeHooks() {
    if (!m_syncClaudeHooks)
        return;
    const bool on = settings.island && settings.islandAgents;
    const bool resultsWanted = m_results->wanted();
    m_syncClaudeHooks(on && (settings.agentApprovals || settings.agentAutoAllow), on && resultsWanted);
}

} // namespace pelmora
