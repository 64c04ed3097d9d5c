// SPDX-License-Identifier: MIT
#include "automations/AutomationEngine.h"

#include "Base/Files.h"
#include "agents/AgentKind.h"
#include "host/PowerSourceHost.h"
#include "platform/kit/Palette.h"
#include "system/PowerEvents.h"

#include <OstrelMac/MacSystem.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace pelmora {

namespace {

constexpr auto kPollInterval = std::chrono::seconds(1);
constexpr auto kRefire = std::chrono::seconds(3);

AutomationEngine* g_sharedEngine = nullptr;

// Without regard to case, as the person reads names.
bool automationNameContains(std::string_view name, std::string_view part) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .contains(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())), Qt::CaseInsensitive);
}

std::tm automationLocalTime(base::WallTime when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

int automationMinuteOfDay(base::WallTime when) {
    const std::tm local = automationLocalTime(when);
    return local.tm_hour * 60 + local.tm_min;
}

} // namespace

// --- helpers

std::string AutomationEngine::clock(std::int64_t minutes) {
    const std::int64_t hours = minutes / 60 - (minutes / 1440) * 24;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes % 60));
    return text;
}

int AutomationEngine::weekday(std::chrono::system_clock::time_point date) {
    const std::tm local = automationLocalTime(date);
    return local.tm_wday == 0 ? 7 : local.tm_wday;
}

std::string AutomationEngine::expand(std::string_view typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    typed = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);

    std::string path(typed);
    if (path == "~" || path.starts_with("~/"))
        path = base::homeFolder() + path.substr(1);

    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && absolute) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string(typed) : out;
}

std::set<std::string> AutomationEngine::extensions(std::string_view text) {
    std::set<std::string> out;
    std::string piece;
    auto flush = [&] {
        const auto first = piece.find_first_not_of('.');
        if (first != std::string::npos)
            out.insert(piece.substr(first, piece.find_last_not_of('.') - first + 1));
        piece.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ';')
            flush();
        else
            piece += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    return out;
}

std::optional<BatteryState> BatteryState::read(const PowerSourceHost& sources) {
    const auto state = PowerEvents::read(sources);
    if (!state || !state->present)
        return std::nullopt;
    return BatteryState{std::clamp(state->percent, 0, 100), state->adapter};
}

AutomationEvent AutomationEngine::batteryEvent(const BatteryState& state) {
    AutomationEvent event;
    event.title = std::to_string(state.percent) + "%";
    event.values["battery"] = event.title;
    return event;
}

// --- life

AutomationEngine::AutomationEngine(Hosts hosts)
    : m_hosts(std::move(hosts)),
      m_file(m_hosts.store.empty() ? AutomationFile::standardLocation() : m_hosts.store),
      m_seen(m_hosts.inMemory ? std::filesystem::path() : SeenFolders::beside(m_file.path())) {
    m_link->loop = &m_hosts.loop;
    if (!m_hosts.store.empty() && !m_hosts.inMemory)
        if (auto stored = m_file.read())
            m_items = std::move(*stored);
}

AutomationEngine::~AutomationEngine() {
    {
        std::lock_guard lock(m_link->mutex);
        m_link->loop = nullptr;
    }
    if (m_observing && m_hosts.workspace)
        m_hosts.workspace->removeObserver(m_workspaceToken);
    for (auto& [path, watcher] : m_watchers)
        watcher->stop();
    if (g_sharedEngine == this)
        g_sharedEngine = nullptr;
}

AutomationEngine* AutomationEngine::shared() { return g_sharedEngine; }
void AutomationEngine::setShared(AutomationEngine* engine) { g_sharedEngine = engine; }

void AutomationEngine::start() {
    if (m_started)
        return;
    m_started = true;
    const bool wasDamaged = damagedFile().has_value();
    if (auto stored = m_hosts.inMemory ? decltype(m_file.read())() : m_file.read()) {
        m_items = std::move(*stored);
        changed();
    }
    if (damagedFile() && m_hosts.notify) {
        IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), std::string(AutomationPhrases::title.text()));
        notice.detail = AutomationPhrases::damaged(damagedFile()->filename().string());
        notice.style = IslandNotice::Style::warning;
        notice.duration = 8;
        m_hosts.notify(std::move(notice));
    }
    if (damagedFile() && !wasDamaged)
        changed();
    if (m_hosts.workspace) {
        std::weak_ptr<int> alive = m_alive;
        RunLoop& loop = m_hosts.loop;
        // The news may come on any thread; the applications are read again on the main one.
        m_workspaceToken = m_hosts.workspace->addObserver([this, alive, &loop](ostrel::Workspace::Change change) {
            if (change == ostrel::Workspace::Change::activated)
                return;
            loop.post([this, alive] {
                if (!alive.expired())
                    followApps();
            });
        });
        m_observing = true;
        followApps();
    }
    std::weak_ptr<int> alive = m_alive;
    m_tick = Timer(m_hosts.loop, m_hosts.loop.every(kPollInterval, [this, alive] {
                       if (!alive.expired())
                           poll();
                   }));
    m_seen.read();
    refreshWatchers(true);
    std::set<std::string> watched;
    for (const auto& [path, watcher] : m_watchers)
        watched.insert(path);
    m_seen.keepMadeIn(watched);
    resumeRuns();
    m_seen.commit();
}

void AutomationEngine::resumeRuns() {
    const std::vector<SeenFolders::Run> cut = m_seen.runs();
    for (const SeenFolders::Run& entry : cut) {
        const auto it = std::find_if(m_items.begin(), m_items.end(),
                                     [&](const Automation& a) { return a.id == entry.automation; });
        // An automation removed or switched off meanwhile leaves its files alone.
        if (it == m_items.end() || !it->enabled) {
            m_seen.end(entry.id);
            continue;
        }
        if (m_running.contains(entry.automation)) {
            m_queued[entry.automation].push_back(Waiting{entry.event, entry.id, entry.madeBy, entry.step, entry.moves});
            continue;
        }
        begin(*it, entry.event, entry.id, entry.madeBy, entry.step, entry.moves);
    }
}

// --- the list

Automation AutomationEngine::add(const Automation& automation) {
    Automation copy = automation;
    copy.id = QUuid::createUuid();
    copy.lastRun.reset();
    copy.runs = 0;
    m_items.insert(m_items.begin(), copy);
    save();
    return copy;
}

void AutomationEngine::update(const Automation& automation) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Automation& a) { return a.id == automation.id; });
    if (it == m_items.end())
        return;
    Automation replacement = automation;
    replacement.lastRun = it->lastRun;
    replacement.runs = it->runs;
    if (*it == replacement)
        return;
    *it = std::move(replacement);
    save();
}

void AutomationEngine::remove(const QUuid& id) {
    std::erase_if(m_items, [&](const Automation& a) { return a.id == id; });
    if (const auto queued = m_queued.find(id); queued != m_queued.end()) {
        for (const Waiting& waiting : queued->second)
            if (waiting.journal)
                m_seen.end(*waiting.journal);
        m_queued.erase(queued);
    }
    save();
    m_seen.commit();
}

void AutomationEngine::setEnabled(const QUuid& id, bool enabled) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Automation& a) { return a.id == id; });
    if (it == m_items.end())
        return;
    it->enabled = enabled;
    save();
}

void AutomationEngine::save() {
    // A failed write keeps the list in memory as it is; the next change writes again.
    if (!m_hosts.inMemory)
        (void)m_file.write(m_items);
    refreshWatchers();
    changed();
}

void AutomationEngine::refreshWatchers(bool starting) {
    std::set<std::string> wanted;
    for (const Automation& a : m_items)
        if (a.enabled && a.trigger.kind == AutomationTrigger::Kind::fileAdded) {
            std::string path = expand(a.trigger.text);
            if (!path.empty())
                wanted.insert(std::move(path));
        }
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->stop();
        m_seen.forget(it->first);
        it = m_watchers.erase(it);
    }
    for (const std::string& path : wanted) {
        if (m_watchers.contains(path))
            continue;
        // Only at start does what the folder held last time stand: a folder watched anew takes
        // what is in it now as old.
        auto watcher = std::make_unique<FolderWatcher>(path, m_hosts.loop, m_hosts.watchDescriptor,
                                                       starting ? m_seen.of(path) : std::nullopt);
        std::weak_ptr<int> alive = m_alive;
        FolderWatcher* raw = watcher.get();
        // The file's runs and its name being seen are written together: a stop in between
        // could otherwise lose the file or run it twice.
        watcher->onAdded = [this, alive, raw, path](const std::filesystem::path& file) {
            if (alive.expired())
                return;
            reported(file);
            m_seen.remember(path, raw->seen());
        };
        watcher->onSeen = [this, alive, raw, path] {
            if (!alive.expired())
                m_seen.remember(path, raw->seen());
        };
        if (raw->watching() && !(starting && m_seen.of(path)))
            m_seen.remember(path, raw->seen());
        m_watchers.emplace(path, std::move(watcher));
    }
}

std::vector<std::filesystem::path> AutomationEngine::watchedFolders() const {
    std::vector<std::filesystem::path> out;
    for (const auto& [path, watcher] : m_watchers)
        out.emplace_back(path);
    return out;
}

FolderWatcher* AutomationEngine::watcher(const std::filesystem::path& folder) const {
    const auto it = m_watchers.find(folder.string());
    return it == m_watchers.end() ? nullptr : it->second.get();
}

// --- events

void AutomationEngine::fire(AutomationTrigger::Kind kind, const AutomationEvent& event, const Match& matches,
                            const std::optional<FileOrigin>& origin) {
    const std::optional<std::string> fileKey = origin ? std::optional(origin->file) : std::nullopt;
    if (!switchedOn())
        return;
    const base::WallTime moment = now();
    const std::vector<Automation> snapshot = m_items;
    for (const Automation& automation : snapshot) {
        if (!automation.enabled || automation.trigger.kind != kind || !matches(automation.trigger))
            continue;
        if (origin) {
            // A file this automation's own steps made (or made from a file it made) is its work,
            // not news; one that went round through other automations first closes a ring.
            if (origin->madeBy.contains(automation.id)) {
                if (origin->madeBy.size() > 1)
                    tellLoop(automation, origin->madeBy);
                continue;
            }
            // Told again after a stop: the run it started is still under way or waiting.
            if (m_seen.pending(automation.id, origin->file))
                continue;
        }
        // Files are told apart: several landing together each get their run.
        const std::pair<QUuid, std::string> key{automation.id, fileKey.value_or(std::string())};
        const auto last = m_fired.find(key);
        // A clock set back counts as a new moment, not as a firing "in the future".
        if (last != m_fired.end() && moment >= last->second && moment - last->second < kRefire)
            continue;
        if (!std::all_of(automation.conditions.begin(), automation.conditions.end(),
                         [&](const AutomationCondition& condition) { return passes(condition); }))
            continue;
        m_fired[key] = moment;
        if (!origin) {
            run(automation, event);
            continue;
        }
        // Kept until the run has ended, so that a stop before then leaves it to the next start.
        SeenFolders::Run entry;
        entry.automation = automation.id;
        entry.origin = origin->file;
        entry.event = event;
        entry.madeBy = origin->madeBy;
        const std::uint64_t journal = m_seen.begin(std::move(entry));
        if (m_running.contains(automation.id)) {
            m_queued[automation.id].push_back(Waiting{event, journal, origin->madeBy, 0, {}});
            continue;
        }
        begin(automation, event, journal, origin->madeBy);
    }
}

void AutomationEngine::tellLoop(const Automation& automation, const std::set<QUuid>& madeBy) {
    std::set<QUuid> ring = madeBy;
    ring.insert(automation.id);
    if (!m_loopsTold.insert(ring).second)
        return;
    std::string names;
    for (const Automation& a : m_items)
        if (ring.contains(a.id))
            names += (names.empty() ? "" : ", ") + a.name;
    const std::string text = AutomationPhrases::feedEachOther(names);
    std::fprintf(stderr, "PELMORA: %s\n", text.c_str());
    if (!m_hosts.notify)
        return;
    IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), std::string(AutomationPhrases::title.text()));
    notice.detail = text;
    notice.style = IslandNotice::Style::warning;
    notice.duration = 8;
    m_hosts.notify(std::move(notice));
}

void AutomationEngine::appChanged(const std::string& identifier, const std::string& name, bool launched) {
    if (identifier.empty() || identifier == m_hosts.ownId)
        return;
    AutomationEvent event;
    event.title = name;
    event.values["app"] = name;
    fire(launched ? AutomationTrigger::Kind::appLaunched : AutomationTrigger::Kind::appQuit, event,
         [&](const AutomationTrigger& trigger) { return !trigger.text.empty() && trigger.text == identifier; });
}

void AutomationEngine::followApps() {
    if (!m_hosts.workspace)
        return;
    std::map<std::int32_t, std::pair<std::string, std::string>> current;
    for (const auto& app : m_hosts.workspace->runningApplications()) {
        const std::string id = app.bundleID.value_or(std::string());
        current[app.pid] = {id, app.name.value_or(id)};
    }
    if (!m_apps) {
        m_apps = std::move(current);
        return;
    }
    const auto previous = std::move(*m_apps);
    m_apps = current;
    for (const auto& [pid, app] : previous)
        if (!current.contains(pid))
            appChanged(app.first, app.second, false);
    for (const auto& [pid, app] : current)
        if (!previous.contains(pid))
            appChanged(app.first, app.second, true);
}

void AutomationEngine::fileAdded(const std::filesystem::path& file) {
    reported(file);
    m_seen.commit();
}

void AutomationEngine::reported(const std::filesystem::path& file) {
    FileOrigin origin{file.string(), m_seen.madeBy(file).value_or(std::set<QUuid>{})};
    m_seen.told(file);
    const std::string folder = file.parent_path().string();
    std::string type = file.extension().string();
    if (!type.empty())
        type.erase(0, 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    AutomationEvent event;
    event.title = file.filename().string();
    event.files = {file};
    event.values["file"] = event.title;
    fire(
        AutomationTrigger::Kind::fileAdded, event,
        [&](const AutomationTrigger& trigger) {
            const std::string path = expand(trigger.text);
            if (path.empty() || path != folder)
                return false;
            const auto wanted = extensions(trigger.extensions);
            return wanted.empty() || wanted.contains(type);
        },
        origin);
}

void AutomationEngine::agentFinished(const AgentFinish& finish) {
    const std::string project = finish.project.value_or(std::string());
    const std::string agent(agentShortName(finish.kind));
    AutomationEvent event;
    event.title = agent.empty() ? project : project.empty() ? agent : agent + " \u00B7 " + project;
    event.text = finish.task;
    event.values["agent"] = agent;
    event.values["project"] = project;
    const std::string raw(rawValue(finish.kind));
    fire(AutomationTrigger::Kind::agentFinished, event,
         [&](const AutomationTrigger& trigger) { return trigger.text.empty() || trigger.text == raw; });
}

std::optional<BatteryState> AutomationEngine::battery() const {
    if (!m_hosts.power)
        return std::nullopt;
    return BatteryState::read(*m_hosts.power);
}

void AutomationEngine::poll() {
    // Sound outputs: those present at the first look only count as present.
    if (auto listed = m_hosts.outputs ? m_hosts.outputs() : std::nullopt) {
        std::set<std::string> names(listed->begin(), listed->end());
        if (m_outputs) {
            const std::set<std::string> before = *m_outputs;
            for (const std::string& name : names)
                if (!before.contains(name)) {
                    AutomationEvent event;
                    event.title = name;
                    event.values["device"] = name;
                    fire(AutomationTrigger::Kind::deviceConnected, event, [&](const AutomationTrigger& trigger) {
                        return trigger.text.empty() || automationNameContains(name, trigger.text);
                    });
                }
            for (const std::string& name : before)
                if (!names.contains(name)) {
                    AutomationEvent event;
                    event.title = name;
                    event.values["device"] = name;
                    fire(AutomationTrigger::Kind::deviceDisconnected, event, [&](const AutomationTrigger& trigger) {
                        return trigger.text.empty() || automationNameContains(name, trigger.text);
                    });
                }
        }
        m_outputs = std::move(names);
    }

    // Applications whose news did not come (a window manager that says nothing) are seen here.
    followApps();

    // Battery and charger, on even seconds.
    const base::WallTime moment = now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    if (seconds % 2 == 0) {
        if (const auto state = battery()) {
            if (m_battery) {
                const BatteryState previous = *m_battery;
                const AutomationEvent event = batteryEvent(*state);
                if (state->onAC != previous.onAC)
                    fire(state->onAC ? AutomationTrigger::Kind::powerConnected : AutomationTrigger::Kind::powerDisconnected,
                         event, [](const AutomationTrigger&) { return true; });
                fire(AutomationTrigger::Kind::batteryBelow, event, [&](const AutomationTrigger& trigger) {
                    return state->percent < trigger.number && previous.percent >= trigger.number;
                });
            }
            m_battery = state;
        }
    }

    // The minute of the day: each new one fires its schedules once.
    const int minute = automationMinuteOfDay(moment);
    if (minute != m_minute) {
        if (m_minute >= 0) {
            const int today = weekday(moment);
            AutomationEvent event;
            event.title = clock(minute);
            fire(AutomationTrigger::Kind::schedule, event, [&](const AutomationTrigger& trigger) {
                return trigger.number == minute &&
                       (trigger.weekdays.empty() ||
                        std::find(trigger.weekdays.begin(), trigger.weekdays.end(), today) != trigger.weekdays.end());
            });
        }
        m_minute = minute;
    }
}

bool AutomationEngine::passes(const AutomationCondition& condition) const {
    using CK = AutomationCondition::Kind;
    switch (condition.kind) {
    case CK::batteryBelow: {
        const auto state = battery();
        return state && state->percent < condition.number;
    }
    case CK::batteryAbove: {
        const auto state = battery();
        return !state || state->percent > condition.number;
    }
    case CK::onPower: {
        const auto state = battery();
        return !state || state->onAC;
    }
    case CK::onBattery: {
        const auto state = battery();
        return state && !state->onAC;
    }
    case CK::appRunning:
    case CK::appNotRunning: {
        bool found = false;
        if (m_hosts.workspace && !condition.text.empty())
            for (const auto& app : m_hosts.workspace->runningApplications())
                if (app.bundleID && *app.bundleID == condition.text)
                    found = true;
        return condition.kind == CK::appRunning ? found : !found;
    }
    case CK::timeBetween: {
        const std::int64_t minute = automationMinuteOfDay(now());
        const std::int64_t start = condition.number, end = condition.number2;
        if (end >= start)
            return start <= minute && minute < end;
        return minute >= start || minute < end;
    }
    case CK::weekdays:
        return condition.weekdays.empty() || std::find(condition.weekdays.begin(), condition.weekdays.end(),
                                                       weekday(now())) != condition.weekdays.end();
    case CK::outputIs: {
        if (!m_hosts.outputs || !m_hosts.currentOutput)
            return false;
        const auto listed = m_hosts.outputs();
        const auto current = m_hosts.currentOutput();
        if (!listed || !current || std::find(listed->begin(), listed->end(), *current) == listed->end())
            return false;
        return automationNameContains(*current, condition.text);
    }
    }
    return false;
}

} // namespace pelmora
