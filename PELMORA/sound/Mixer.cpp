// SPDX-License-Identifier: MIT
#include "sound/Mixer.h"

#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/IslandActivity.h"
#include "island/IslandModel.h"

#include <OstrelCore/JSONValue.h>

#include <QString>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace pelmora {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

bool before(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).toLower().localeAwareCompare(QString::fromStdString(b).toLower()) < 0;
}

} // namespace

bool Mixer::Rule::isDefault() const { return std::fabs(volume - 1) < 0.005 && !muted && !output; }

Mixer::Mixer(Hosts hosts)
    : m_hosts(std::move(hosts)), m_ownPid(m_hosts.ownPid ? m_hosts.ownPid : int(::getpid())),
      m_permission(AudioCapturePermission::state()) {
    if (!m_hosts.describe)
        m_entries = std::make_unique<DesktopEntries>(DesktopEntries::dataDirsFromEnvironment(),
                                                     DesktopEntries::languageFromEnvironment());
    load();
}

Mixer::~Mixer() {
    m_alive.reset();
    stop();
}

int Mixer::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void Mixer::unobserve(int id) { m_observers.erase(id); }

void Mixer::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

DefaultsStore& Mixer::defaults() const {
    return m_hosts.defaults ? *m_hosts.defaults : SettingsDefaults::store();
}

// --- keys

Mixer::Described Mixer::described(const AudioProcess& process) const {
    const PlayingApp app =
        m_hosts.describe ? m_hosts.describe(process) : AudioService::describe(m_entries.get(), process);
    if (app.appPath)
        return {app.id, app.name, app.appPath};
    const bool pidOnly = app.id.starts_with("pid:");
    if (pidOnly && process.appId && !process.appId->empty()) {
        // The id the program gives itself: its name is the part after the last dot.
        const std::string& id = *process.appId;
        const std::string tail = id.substr(id.find_last_of('.') == std::string::npos ? 0 : id.find_last_of('.') + 1);
        return {id, !process.appName.empty() ? process.appName : tail, std::nullopt};
    }
    if (!pidOnly && !process.appName.empty())
        return {app.id, process.appName, std::nullopt};
    return {app.id, app.name, std::nullopt};
}

std::string Mixer::keyOf(const AudioProcess& process) const { return described(process).key; }

// --- the rules

void Mixer::load() {
    const auto stored = defaults().value(storeKey);
    if (!stored)
        return;
    std::string text;
    bool readable = true;
    if (const auto* data = std::get_if<DefaultsData>(&*stored))
        text.assign(data->bytes.begin(), data->bytes.end());
    else if (const auto* written = std::get_if<std::string>(&*stored))
        text = *written;
    else
        readable = false;
    Decoded decoded = readable ? decode(text) : Decoded{{}, true};
    m_rules = std::move(decoded.rules);
    if (!decoded.damaged)
        return;
    // The value as it was goes aside under a dated key, so the rules that can be read are kept
    // and saved without losing the rest.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_hosts.loop.now().time_since_epoch()).count();
    const std::string base = std::string(storeKey) + ".damaged-" + std::to_string(seconds);
    std::string aside = base;
    for (int n = 2; defaults().contains(aside); ++n)
        aside = base + "-" + std::to_string(n);
    defaults().set(aside, *stored);
    save();
}

void Mixer::save() {
    const std::string text = encode(m_rules);
    defaults().set(storeKey, DefaultsData{std::vector<std::uint8_t>(text.begin(), text.end())});
}

std::string Mixer::encode(const Rules& rules) {
    JSONObject record;
    for (const auto& [key, rule] : rules) {
        JSONObject member;
        member.set("volume", JSONValue(rule.volume));
        member.set("muted", JSONValue(rule.muted));
        if (rule.output)
            member.set("output", JSONValue(*rule.output));
        record.set(key, JSONValue(std::move(member)));
    }
    return JSONValue(std::move(record)).serialized();
}

Mixer::Decoded Mixer::decode(std::string_view text) {
    Decoded out;
    auto parsed = JSONValue::parse(text);
    if (!parsed.ok() || !parsed->isObject()) {
        out.damaged = true;
        return out;
    }
    for (const auto& [key, member] : *parsed->asObject()) {
        const JSONValue* volume = member.isObject() ? member.find("volume") : nullptr;
        const JSONValue* muted = member.isObject() ? member.find("muted") : nullptr;
        const JSONValue* output = member.isObject() ? member.find("output") : nullptr;
        const bool outputOk = !output || output->isNull() || output->isString();
        if (!volume || !volume->isNumber() || !std::isfinite(*volume->asNumber()) || !muted || !muted->isBool() ||
            !outputOk) {
            out.damaged = true;
            continue;
        }
        Rule rule;
        rule.volume = std::clamp(*volume->asNumber(), 0.0, 2.0);
        rule.muted = *muted->asBool();
        if (output && output->isString())
            rule.output = std::string(*output->asString());
        out.rules.emplace(key, rule);
    }
    return out;
}

Mixer::Rule Mixer::rule(const App& app) const {
    const auto at = m_rules.find(app.id);
    return at == m_rules.end() ? Rule{} : at->second;
}

void Mixer::setVolume(double volume, const App& app) {
    changeRule(app, [volume](Rule& rule) { rule.volume = std::isnan(volume) ? 0 : std::clamp(volume, 0.0, 2.0); });
}

void Mixer::toggleMute(const App& app) {
    changeRule(app, [](Rule& rule) { rule.muted = !rule.muted; });
}

void Mixer::setOutput(std::optional<std::string> output, const App& app) {
    if (output && output->empty())
        output.reset();
    changeRule(app, [&output](Rule& rule) { rule.output = output; });
}

void Mixer::reset(const App& app) {
    if (m_rules.erase(app.id)) {
        save();
        changed(Field::rules);
    }
    reconcile();
}

void Mixer::changeRule(const App& app, const std::function<void(Rule&)>& change) {
    // The app as listed now, when it still is.
    const App* listed = this->app(app.id);
    const App& current = listed ? *listed : app;
    Rule rule = this->rule(current);
    change(rule);
    if (rule.isDefault())
        m_rules.erase(current.id);
    else
        m_rules[current.id] = rule;
    save();
    changed(Field::rules);
    const auto engine = m_engines.find(current.id);
    if (engine != m_engines.end() && engine->second->outputUID() == targetOutput(rule) &&
        sameProcesses(*engine->second, current)) {
        engine->second->setGain(rule.muted ? 0.0f : float(rule.volume));
        if (rule.isDefault())
            reconcile();
        return;
    }
    m_failed.erase(current.id);
    reconcile();
}

// --- life

void Mixer::start() {
    if (m_active)
        return;
    m_active = true;
    if (!m_swept) {
        // Sinks of a run that ended without removing them: their streams go back first.
        m_swept = true;
        m_hosts.taps.sweep();
    }
    const auto state = AudioCapturePermission::state();
    if (state != m_permission) {
        m_permission = state;
        changed(Field::permission);
    }
    if (m_permission == AudioCapturePermission::State::unknown)
        requestPermission();
    refresh();
    m_refreshTimer = Timer(m_hosts.loop, m_hosts.loop.every(kRefresh, [alive = std::weak_ptr<int>(m_alive), this] {
                               if (!alive.expired())
                                   refresh();
                           }));
    updateMeterTimer();
}

void Mixer::stop() {
    m_active = false;
    m_refreshTimer.cancel();
    for (auto& [key, engine] : m_engines)
        engine->teardown();
    m_engines.clear();
    if (m_analysis)
        m_analysis->teardown();
    m_analysis.reset();
    m_analysisPid = 0;
    updateMeterTimer();
}

void Mixer::requestPermission() {
    // Where the system would be asked to open its own settings page, there is none to open here.
    if (m_permission == AudioCapturePermission::State::denied)
        return;
    AudioCapturePermission::request([alive = std::weak_ptr<int>(m_alive), this, loop = &m_hosts.loop](bool granted) {
        loop->post([alive, this, granted] {
            if (alive.expired())
                return;
            const auto state = granted ? AudioCapturePermission::State::granted : AudioCapturePermission::state();
            if (state != m_permission) {
                m_permission = state;
                changed(Field::permission);
            }
            m_failed.clear();
            reconcile();
        });
    });
}

// --- the list

const Mixer::App* Mixer::app(const std::string& key) const {
    for (const App& app : m_apps)
        if (app.id == key)
            return &app;
    return nullptr;
}

void Mixer::refresh() {
    m_system = m_hosts.host.read();
    const base::WallTime now = m_hosts.loop.now();
    std::vector<App> collected;
    for (const AudioProcess& process : m_system.processes) {
        if (!process.playback || process.pid < 1 || process.pid == m_ownPid)
            continue;
        const Described who = described(process);
        if (who.key.starts_with("pid:") && !process.output)
            continue;
        auto at = std::find_if(collected.begin(), collected.end(), [&](const App& app) { return app.id == who.key; });
        if (at == collected.end()) {
            collected.push_back(App{who.key, who.name, who.path, {}, false, base::WallTime::min()});
            at = collected.end() - 1;
        }
        at->objects.push_back(process.object);
        if (process.output) {
            at->playing = true;
            at->lastHeard = now;
        }
    }
    std::vector<App> kept;
    for (App& app : collected) {
        if (!app.playing)
            if (const App* before = this->app(app.id))
                app.lastHeard = before->lastHeard;
        const bool recent = app.lastHeard != base::WallTime::min() && now - app.lastHeard < kKeep;
        if (app.playing || recent || m_rules.contains(app.id) || m_engines.contains(app.id))
            kept.push_back(std::move(app));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const App& a, const App& b) {
        if (a.playing != b.playing)
            return a.playing;
        return before(a.name, b.name);
    });
    if (kept != m_apps) {
        m_apps = std::move(kept);
        changed(Field::apps);
    }
    // A player whose stream came after it was named is known by that stream from now on.
    m_spectrumKey = spectrumKeyOf(m_spectrumFor);
    reconcile();
}

// --- engines

std::string Mixer::defaultOutputUID() const {
    const AudioDevice* device = m_system.find(AudioScope::output, m_system.defaultOutput);
    return device && m_system.defaultOutput ? device->uid : std::string();
}

std::string Mixer::targetOutput(const Rule& rule) const {
    if (rule.output && m_system.device(AudioScope::output, *rule.output))
        return *rule.output;
    return defaultOutputUID();
}

bool Mixer::sameProcesses(const TapEngine& engine, const App& app) const {
    const std::set<std::uint32_t> have(engine.processes().begin(), engine.processes().end());
    const std::set<std::uint32_t> want(app.objects.begin(), app.objects.end());
    return have == want;
}

void Mixer::reconcile() {
    if (!m_active)
        return;
    if (const auto state = AudioCapturePermission::state();
        state != AudioCapturePermission::State::unknown && state != m_permission) {
        m_permission = state;
        changed(Field::permission);
    }
    const base::WallTime now = m_hosts.loop.now();
    std::set<std::string> wanted;
    for (const App& app : m_apps) {
        if (app.objects.empty())
            continue;
        const Rule rule = this->rule(app);
        if (rule.isDefault())
            continue;
        wanted.insert(app.id);
        const std::string target = targetOutput(rule);
        const float gain = rule.muted ? 0.0f : float(rule.volume);
        if (auto engine = m_engines.find(app.id); engine != m_engines.end()) {
            if (engine->second->outputUID() == target && sameProcesses(*engine->second, app)) {
                engine->second->setGain(gain);
                continue;
            }
            engine->second->teardown();
            m_engines.erase(engine);
        }
        if (auto failed = m_failed.find(app.id); failed != m_failed.end() && now - failed->second < kRetry)
            continue;
        if (m_permission == AudioCapturePermission::State::denied || target.empty())
            continue;
        auto engine = std::make_unique<TapEngine>(m_hosts.taps, app.id, app.objects, target, gain, true);
        if (engine->start())
            m_failed[app.id] = now; // the app plays on as before
        else
            m_engines.emplace(app.id, std::move(engine));
    }
    for (auto it = m_engines.begin(); it != m_engines.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->teardown();
        it = m_engines.erase(it);
    }
    reconcileAnalysis();
    updateMeterTimer();
}

void Mixer::reconcileAnalysis() {
    const auto drop = [this] {
        if (m_analysis)
            m_analysis->teardown();
        m_analysis.reset();
    };
    if (!m_active || m_permission != AudioCapturePermission::State::granted || m_spectrumFor < 1) {
        drop();
        m_analysisPid = 0;
        updateMeterTimer();
        return;
    }
    if (m_engines.contains(m_spectrumKey)) {
        // The program is processed: its own engine gives the spectrum.
        drop();
        m_analysisPid = m_spectrumFor;
        updateMeterTimer();
        return;
    }
    if (m_analysis && m_analysisPid == m_spectrumFor && m_analysis->key() == m_spectrumKey)
        return;
    drop();
    const App* app = this->app(m_spectrumKey);
    const std::string output = defaultOutputUID();
    if (!app || app->objects.empty() || output.empty())
        return;
    auto engine = std::make_unique<TapEngine>(m_hosts.taps, app->id, app->objects, output, 1.0f, false);
    if (!engine->start()) {
        m_analysis = std::move(engine);
        m_analysisPid = m_spectrumFor;
    }
    updateMeterTimer();
}

void Mixer::readRate() {
    const std::string output = defaultOutputUID();
    m_sampleRate = output.empty() ? 48000 : m_hosts.taps.sampleRate(output);
}

std::string Mixer::spectrumKeyOf(std::int32_t pid) const {
    if (pid < 1)
        return {};
    // The same key as the list's, from the stream that process plays when there is one.
    AudioProcess process;
    process.pid = pid;
    for (const AudioProcess& known : m_system.processes)
        if (known.pid == pid && known.playback) {
            process = known;
            break;
        }
    return keyOf(process);
}

void Mixer::setSpectrumFor(std::int32_t pid) {
    if (pid == m_spectrumFor)
        return;
    m_spectrumFor = pid;
    m_spectrumKey = spectrumKeyOf(pid);
    readRate();
    reconcileAnalysis();
    updateMeterTimer();
}

void Mixer::devicesChanged() {
    m_system = m_hosts.host.read();
    readRate();
    for (auto it = m_engines.begin(); it != m_engines.end();) {
        const App* app = this->app(it->first);
        const std::string target = app ? targetOutput(rule(*app)) : std::string();
        if (it->second->outputUID() != target) {
            it->second->teardown();
            it = m_engines.erase(it);
        } else {
            ++it;
        }
    }
    const std::string output = defaultOutputUID();
    if (m_analysis && (output.empty() || output != m_analysis->outputUID())) {
        m_analysis->teardown();
        m_analysis.reset();
    }
    reconcile();
}

// --- meters

void Mixer::setMetering(bool on) {
    if (on == m_metering)
        return;
    m_metering = on;
    updateMeterTimer();
}

void Mixer::updateMeterTimer() {
    const bool wanted = m_active && (m_metering || m_analysis || (m_spectrumFor >= 1 && !m_engines.empty()));
    if (!wanted) {
        m_meterTimer.cancel();
        return;
    }
    if (m_meterTimer.active())
        return;
    m_meterTimer = Timer(m_hosts.loop, m_hosts.loop.every(kMeter, [alive = std::weak_ptr<int>(m_alive), this] {
                             if (!alive.expired())
                                 meter();
                         }));
}

void Mixer::meter() {
    if (m_metering) {
        std::map<std::string, float> peaks;
        for (const auto& [key, engine] : m_engines) {
            const float peak = engine->takePeak();
            const auto before = m_peaks.find(key);
            if (before == m_peaks.end())
                peaks[key] = std::max(peak, 0.0f);
            else
                peaks[key] = peak > before->second ? peak : std::max(peak, before->second * kFall);
        }
        if (peaks != m_peaks) {
            m_peaks = std::move(peaks);
            changed(Field::peaks);
        }
    }
    if (m_spectrumFor >= 1 && onLevels) {
        const auto own = m_engines.find(m_spectrumKey);
        const TapEngine* source = own != m_engines.end() ? own->second.get() : m_analysis.get();
        if (source)
            onLevels(m_analyzer.bands(source->ring(), source->head(), m_sampleRate));
    }
}

// --- in the hub

bool Mixer::islandShowsMusic(FeatureHub& hub) {
    IslandModel& island = hub.island();
    if (island.mode() == IslandModel::Mode::expanded)
        return island.tab() == IslandTab::home;
    return IslandActivity::current(hub).kind == IslandActivity::Kind::media;
}

std::shared_ptr<Mixer> Mixer::forHub(FeatureHub& hub, AudioHost& host) {
    auto mixer = std::make_shared<Mixer>(Hosts{hub.loop(), host, host.taps()});
    Mixer* feature = mixer.get();
    feature->onLevels = [&hub](std::vector<float> levels) { hub.setSpectrumLevels(std::move(levels)); };
    hub.addApplyStep({"mixer", [feature](const SuiteSettings& settings) {
                          if (settings.mixer.get())
                              feature->start();
                          else
                              feature->stop();
                      }});
    hub.addHousekeepingStep([feature, &hub] {
        const SuiteSettings& settings = hub.settings;
        NowPlaying* playing = hub.nowPlaying();
        if (settings.mixer.get() && settings.islandEqualizer.get() && playing && playing->playing() &&
            islandShowsMusic(hub)) {
            const auto item = playing->item();
            feature->setSpectrumFor(item ? item->pid : 0);
            return;
        }
        feature->setSpectrumFor(0);
        if (!hub.spectrumLevels().empty())
            hub.setSpectrumLevels({});
    });
    // Before the sound extras' own step: no private sink outlives the program.
    hub.addShutdownStep({"mixer", [feature] { feature->stop(); }});
    return mixer;
}

} // namespace pelmora
