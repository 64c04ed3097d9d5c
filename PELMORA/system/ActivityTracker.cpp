// SPDX-License-Identifier: MIT
#include "system/ActivityTracker.h"

#include "platform/PlatformHosts.h"

#include <Base/Clock.h>
#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

namespace pelmora {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// A tick this long or longer after the one before credits no time: unreported sleep, a
// stalled main thread.
constexpr double kMaxGap = 3;
// Without input for this long the person is away, even with an application in front.
constexpr double kIdleLimit = 120;
// While the work pane is hidden the lists are rebuilt every this many recording ticks.
constexpr int kHiddenPublish = 15;
// The record is written at most once per this many recording ticks.
constexpr int kSaveTicks = 30;
constexpr int kWeekDays = 7;
constexpr int kKeptDays = 30;

std::string format(const std::tm& local) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

// Most seconds first.
std::vector<AppUsage> sorted(std::vector<AppUsage> list) {
    std::stable_sort(list.begin(), list.end(), [](const AppUsage& a, const AppUsage& b) { return a.seconds > b.seconds; });
    return list;
}

std::optional<ActivityTracker::Days> decode(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed.ok() || !parsed->isObject())
        return std::nullopt;
    ActivityTracker::Days days;
    for (const auto& [key, day] : *parsed->asObject()) {
        const JSONObject* apps = day.asObject();
        if (!apps)
            return std::nullopt;
        auto& stored = days[key];
        for (const auto& [id, record] : *apps) {
            auto usage = AppUsage::decoded(record);
            if (!usage)
                return std::nullopt;
            stored[id] = std::move(*usage);
        }
    }
    return days;
}

std::string encode(const ActivityTracker::Days& days) {
    JSONObject top;
    for (const auto& [key, apps] : days) {
        JSONObject day;
        for (const auto& [id, usage] : apps)
            day.set(id, usage.encoded());
        top.set(key, JSONValue(std::move(day)));
    }
    return JSONValue(std::move(top)).serialized();
}

} // namespace

ActivityTracker::ActivityTracker(RunLoop& loop, ActivityHosts hosts, bool persist)
    : m_loop(loop), m_hosts(std::move(hosts)), m_persist(persist), m_keys(m_hosts.keyboard), m_lastTick(loop.now()) {
    // Without a folder there is nowhere to keep the record.
    if (m_hosts.folder.empty())
        m_persist = false;
    std::error_code ignored;
    if (!m_hosts.folder.empty())
        std::filesystem::create_directories(m_hosts.folder, ignored);
    m_file = m_hosts.folder / kFileName;
    if (m_persist)
        load();
}

ActivityTracker::~ActivityTracker() {
    if (m_workspace && m_observerToken)
        m_workspace->removeObserver(m_observerToken);
}

void ActivityTracker::load() {
    if (const auto swept = base::sweepTemporariesOf(m_file); swept.error)
        std::fprintf(stderr, "PELMORA: the activity record's folder was not swept: %s\n",
                     swept.error->description.c_str());
    std::error_code error;
    if (!std::filesystem::exists(m_file, error))
        return;
    const auto text = base::readRegularFile(m_file);
    if (text)
        if (auto days = decode(*text)) {
            m_days = std::move(*days);
            return;
        }
    // Unreadable, or one record that does not decode: the history starts empty, and the old
    // file goes aside first so the next save cannot write over 30 days of it.
    if (auto moved = base::setAside(m_file, base::SystemClock::shared()); moved.ok())
        m_setAside = *moved;
}

// --- observers

int ActivityTracker::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void ActivityTracker::unobserve(int id) { m_observers.erase(id); }

void ActivityTracker::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

// --- days

std::string ActivityTracker::dayKey(base::WallTime when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return format(local);
}

std::vector<std::string> ActivityTracker::recentKeys(base::WallTime now, int n) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm today{};
    localtime_r(&seconds, &today);
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        // Calendar days, not 24-hour steps: noon of the day i days back, so a change of
        // daylight-saving time never skips or repeats a date.
        std::tm day = today;
        day.tm_mday -= i;
        day.tm_hour = 12;
        day.tm_min = 0;
        day.tm_sec = 0;
        day.tm_isdst = -1;
        if (std::mktime(&day) == static_cast<std::time_t>(-1))
            continue;
        keys.push_back(format(day));
    }
    return keys;
}

// --- life

void ActivityTracker::start() {
    if (m_started)
        return;
    m_started = true;
    m_workspace = m_hosts.workspace ? m_hosts.workspace : platformHosts().workspace;
    const std::weak_ptr<int> alive = m_alive;
    if (m_workspace)
        m_observerToken = m_workspace->addObserver([this, alive](ostrel::Workspace::Change change) {
            if (change != ostrel::Workspace::Change::activated)
                return;
            // Reported on whichever thread saw it; handled on the main one.
            m_loop.post([this, alive] {
                if (!alive.expired())
                    activateFront();
            });
        });
    m_hosts.sleep.onChange = [this, alive](bool asleep) {
        if (alive.expired())
            return;
        if (asleep)
            pause();
        else
            resume();
    };
    m_hosts.sleep.start();
    activateFront();
    publish();
}

void ActivityTracker::activateFront() {
    if (!m_workspace)
        return;
    for (const auto& app : m_workspace->runningApplications())
        if (app.active) {
            activate(app);
            return;
        }
}

void ActivityTracker::activate(const std::optional<ostrel::Workspace::Application>& app) {
    if (!app || app->pid == m_hosts.ownPid)
        return;
    std::string id;
    if (app->bundleID && !app->bundleID->empty())
        id = *app->bundleID;
    else if (app->name && !app->name->empty())
        id = "process." + *app->name;
    else
        id = "process." + std::to_string(app->pid);
    std::string name = app->name && !app->name->empty() ? *app->name : id;
    // Another application in front closes the stretch the last one had: saved now, so a crash
    // loses at most the current stretch, never the ones before it.
    if (m_current && m_current->bundleID != id)
        save(false);
    m_current = Current{std::move(id), std::move(name)};
}

void ActivityTracker::pause() {
    // Sleep may end in a power cut: what was counted is on disk first.
    if (!m_paused)
        save(false);
    m_paused = true;
    m_lastTick = m_loop.now();
}

void ActivityTracker::resume() {
    m_paused = false;
    m_lastTick = m_loop.now();
}

void ActivityTracker::tick(bool visible) {
    // The screen lock is asked for each second; a lock pauses like sleep does.
    const bool locked = m_hosts.presence.locked().value_or(false);
    if (locked && !m_paused)
        pause();
    else if (!locked && m_lockSeen)
        resume();
    m_lockSeen = locked;

    const base::WallTime now = m_loop.now();
    const double since = std::chrono::duration<double>(now - m_lastTick).count();
    m_lastTick = now;
    // Drained every tick, so counts never carry over to a later one.
    const KeystrokeCounter::Counts keys = m_keys.drain();
    if (!m_current || m_paused)
        return;
    // Without an idle reading (no display) time is still counted.
    const double idle = m_hosts.presence.idleSeconds().value_or(0);
    bool recorded = false;
    if (since > 0 && since < kMaxGap && idle < kIdleLimit) {
        record([since](AppUsage& usage) { usage.seconds += since; });
        recorded = true;
    }
    if (keys.keystrokes > 0) {
        record([&keys](AppUsage& usage) {
            usage.latin += keys.latin;
            usage.other += keys.other;
            usage.keystrokes += keys.keystrokes;
        });
        recorded = true;
    }
    if (!recorded)
        return;
    m_dirty = true;
    ++m_unsavedTicks;
    ++m_hiddenTicks;
    if (visible || m_hiddenTicks >= kHiddenPublish) {
        m_hiddenTicks = 0;
        publish();
    }
    if (m_unsavedTicks >= kSaveTicks)
        save(false);
}

void ActivityTracker::record(const std::function<void(AppUsage&)>& change) {
    const std::string key = dayKey(m_loop.now());
    auto& day = m_days[key];
    auto found = day.find(m_current->bundleID);
    if (found == day.end())
        found = day.emplace(m_current->bundleID, AppUsage::make(m_current->bundleID, m_current->name)).first;
    found->second.name = m_current->name;
    change(found->second);
}

void ActivityTracker::publish() {
    const base::WallTime now = m_loop.now();
    std::vector<AppUsage> today;
    if (auto day = m_days.find(dayKey(now)); day != m_days.end())
        for (const auto& [id, usage] : day->second)
            today.push_back(usage);
    today = sorted(std::move(today));

    std::map<std::string, AppUsage> merged;
    for (const std::string& key : recentKeys(now, kWeekDays)) {
        auto day = m_days.find(key);
        if (day == m_days.end())
            continue;
        for (const auto& [id, usage] : day->second) {
            auto [at, fresh] = merged.emplace(usage.bundleID, usage);
            if (fresh)
                continue;
            at->second.seconds += usage.seconds;
            at->second.latin += usage.latin;
            at->second.other += usage.other;
            at->second.keystrokes += usage.keystrokes;
        }
    }
    std::vector<AppUsage> week;
    for (auto& [id, usage] : merged)
        week.push_back(std::move(usage));
    week = sorted(std::move(week));

    if (today != m_today) {
        m_today = std::move(today);
        changed(Field::today);
    }
    if (week != m_week) {
        m_week = std::move(week);
        changed(Field::week);
    }
}

void ActivityTracker::save(bool synchronously) {
    if (!m_persist || !m_dirty)
        return;
    m_dirty = false;
    m_unsavedTicks = 0;
    const auto kept = recentKeys(m_loop.now(), kKeptDays);
    const std::set<std::string> keep(kept.begin(), kept.end());
    std::erase_if(m_days, [&keep](const auto& day) { return !keep.contains(day.first); });
    std::string bytes = encode(m_days);
    // Writes happen in the order of the saves; one that a newer save overtook is skipped, so a
    // queued write never replaces the record written at quit. Write errors are left alone: the
    // next change saves everything again.
    std::uint64_t generation = 0;
    {
        std::lock_guard hold(m_writes->lock);
        generation = ++m_writes->latest;
    }
    auto write = [writes = m_writes, file = m_file, generation](const std::string& contents) {
        std::lock_guard hold(writes->lock);
        if (generation == writes->latest)
            (void)base::writeFileAtomically(file, contents);
    };
    if (synchronously) {
        write(bytes);
        return;
    }
    m_hosts.io.post([write, bytes = std::move(bytes)] { write(bytes); });
}

void ActivityTracker::enableTyping() {
    const bool active = m_keys.start();
    const bool failed = !active;
    if (active != m_typingActive) {
        m_typingActive = active;
        changed(Field::typingActive);
    }
    if (failed != m_typingFailed) {
        m_typingFailed = failed;
        changed(Field::typingFailed);
    }
}

double ActivityTracker::seconds(WorkRange range, AppCategory category) const {
    double total = 0;
    for (const AppUsage& usage : rows(range))
        if (usage.category == category)
            total += usage.seconds;
    return total;
}

std::pair<std::int64_t, std::int64_t> ActivityTracker::typing(WorkRange range) const {
    std::int64_t characters = 0, tokens = 0;
    for (const AppUsage& usage : rows(range))
        if (usage.category != AppCategory::other) {
            characters += usage.characters();
            tokens += usage.tokens();
        }
    return {characters, tokens};
}

void ActivityTracker::seedPreview() {
    struct Sample {
        const char* id;
        const char* name;
        double seconds;
        std::int64_t latin, other, keystrokes;
    };
    static constexpr Sample kSamples[] = {
        {"com.todesktop.230313mzl4w4u92", "Cursor", 9420, 15880, 4210, 21900},
        {"com.microsoft.VSCode", "Visual Studio Code", 2160, 2940, 120, 3400},
        {"dev.zed.Zed", "Zed", 1310, 1220, 0, 1380},
        {"com.openai.chat", "ChatGPT", 1870, 1430, 2380, 4100},
        {"com.anthropic.claudefordesktop", "Claude", 960, 820, 1060, 2050},
        {"com.google.Chrome", "Google Chrome", 3350, 0, 0, 0},
        {"org.telegram.desktop", "Telegram", 1420, 0, 0, 0},
        {"org.gnome.Nautilus", "Files", 610, 0, 0, 0},
    };
    auto& day = m_days[dayKey(m_loop.now())];
    day.clear();
    for (const Sample& s : kSamples)
        day[s.id] = AppUsage::make(s.id, s.name, s.seconds, s.latin, s.other, s.keystrokes);
    publish();
}

} // namespace pelmora
