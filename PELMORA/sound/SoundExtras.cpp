// SPDX-License-Identifier: MIT
#include "sound/SoundExtras.h"

#include "sound/Mixer.h"

#include "spine/SettingsDefaults.h"
#include "spine/SoundPhrases.h"
#include "spine/SuiteSettings.h"

#include "island/FeatureHub.h"
#include "island/IslandModel.h"
#include "island/IslandNotice.h"

#include "platform/HotKeyCenter.h"
#include "platform/KeyCombo.h"
#include "platform/kit/Palette.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <cmath>

namespace pelmora {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

bool offered(const AudioDevice& device) { return device.transport != AudioTransport::aggregate; }

IslandNotice soundNotice(std::string symbol, const QColor& tint, std::string title, IslandNotice::Style style,
                         double duration) {
    IslandNotice notice(std::move(symbol), tint, std::move(title));
    notice.style = style;
    notice.duration = duration;
    return notice;
}

} // namespace

std::vector<std::uint32_t> soundOutputs(const AudioSystem& system) {
    std::vector<std::uint32_t> ids;
    for (const AudioDevice& device : system.outputs)
        if (offered(device))
            ids.push_back(device.id);
    return ids;
}

std::vector<std::uint32_t> soundInputs(const AudioSystem& system) {
    std::vector<std::uint32_t> ids;
    for (const AudioDevice& device : system.inputs)
        if (offered(device))
            ids.push_back(device.id);
    return ids;
}

SoundExtras::SoundExtras(Hosts hosts) : m_hosts(std::move(hosts)), m_loop(m_hosts.hub.loop()) {
    // Microphones that an earlier run left muted (it ended without giving them back) come back now.
    if (auto stored = defaults().data(storeKey)) {
        const std::string text(stored->bytes.begin(), stored->bytes.end());
        if (auto record = decode(text); record && !record->empty()) {
            m_saved = std::move(*record);
            restoreMics();
        }
    }
}

SoundExtras::~SoundExtras() {
    if (m_listener)
        m_hosts.host.unobserve(m_listener);
    if (m_hosts.keys) {
        m_hosts.keys->unregister(outputKey);
        m_hosts.keys->unregister(micsKey);
    }
}

DefaultsStore& SoundExtras::defaults() const {
    return m_hosts.defaults ? *m_hosts.defaults : SettingsDefaults::store();
}

void SoundExtras::install(std::function<AudioService*(FeatureHub&)> audioOf) {
    FeatureHub::installFeature([audioOf](FeatureHub& hub) -> std::shared_ptr<void> {
        AudioService* service = audioOf ? audioOf(hub) : nullptr;
        if (!service)
            return nullptr;
        // The mixer first: its shutdown step comes before the extras' own.
        std::shared_ptr<Mixer> mixer = Mixer::forHub(hub, service->host());
        auto extras = std::make_shared<SoundExtras>(
            Hosts{hub, service->host(), [audioOf, &hub] { return audioOf(hub); }, nullptr, &HotKeyCenter::shared()});
        SoundExtras* feature = extras.get();
        feature->devicesChanged = [mixer = mixer.get()] { mixer->devicesChanged(); };
        hub.mixer = mixer.get();
        hub.toggleMics = [feature] { feature->toggleMics(); };
        hub.cycleOutput = [feature] { feature->cycleOutput(); };
        // Looked up at each call, as the extras do: the panel model owns the service.
        const auto audio = [audioOf, &hub] { return audioOf(hub); };
        hub.soundOutputs = FeatureHub::SoundOutputs{
            [audio] {
                std::vector<std::string> names;
                if (AudioService* service = audio())
                    for (const AudioEndpoint& output : service->outputs())
                        names.push_back(output.name);
                return names;
            },
            [audio]() -> std::optional<std::string> {
                AudioService* service = audio();
                const auto current = service ? service->currentOutput() : std::nullopt;
                return current ? std::optional(current->name) : std::nullopt;
            },
            [audio](const std::string& name) {
                if (AudioService* service = audio())
                    for (const AudioEndpoint& output : service->outputs())
                        if (output.name == name)
                            return service->select(output.id, AudioScope::output);
            },
            [audio](double volume) {
                if (AudioService* service = audio(); service && service->defaultOutput())
                    service->setVolume(volume, service->defaultOutput(), AudioScope::output);
            },
            [audio] {
                if (AudioService* service = audio())
                    service->reload(true);
            },
            [audio]() -> std::optional<bool> {
                AudioService* service = audio();
                const auto current = service ? service->currentOutput() : std::nullopt;
                return current ? current->muted : std::nullopt;
            },
            [audio](bool muted) {
                if (AudioService* service = audio(); service && service->defaultOutput())
                    service->setMuted(muted, service->defaultOutput(), AudioScope::output);
            }};
        hub.addApplyStep({outputKey, [feature](const SuiteSettings& s) { feature->applyOutputKey(s); }});
        hub.addApplyStep({micsKey, [feature](const SuiteSettings& s) { feature->applyMicsKey(s); }});
        hub.addShutdownStep({"sound", [feature] { feature->shutdown(); }});
        feature->start();
        struct Installed {
            Installed(std::shared_ptr<Mixer> made, std::shared_ptr<SoundExtras> extra, FeatureHub& owner)
                : mixer(std::move(made)), extras(std::move(extra)), hub(owner) {}
            ~Installed() {
                hub.mixer = nullptr;
                hub.toggleMics = nullptr;
                hub.cycleOutput = nullptr;
                hub.soundOutputs.reset();
            }
            std::shared_ptr<Mixer> mixer;
            std::shared_ptr<SoundExtras> extras;
            FeatureHub& hub;
        };
        return std::make_shared<Installed>(std::move(mixer), std::move(extras), hub);
    });
}

void SoundExtras::applyOutputKey(const SuiteSettings& settings) {
    if (!m_hosts.keys)
        return;
    if (!settings.outputHotkey.get()) {
        m_hosts.keys->unregister(outputKey);
    } else if (!m_hosts.keys->isRegistered(outputKey)) {
        m_hosts.keys->registerHotKey(outputKey, KeyCombo::control(kKeyO),
                                     [alive = std::weak_ptr<int>(m_alive), this] {
                                         if (!alive.expired())
                                             cycleOutput();
                                     });
    }
}

void SoundExtras::applyMicsKey(const SuiteSettings& settings) {
    if (!m_hosts.keys)
        return;
    if (!settings.micHotkey.get()) {
        m_hosts.keys->unregister(micsKey);
    } else if (!m_hosts.keys->isRegistered(micsKey)) {
        m_hosts.keys->registerHotKey(micsKey, KeyCombo::control(kKeyM), [alive = std::weak_ptr<int>(m_alive), this] {
            if (!alive.expired())
                toggleMics();
        });
    }
}

// --- following the server

void SoundExtras::start() {
    const AudioSystem system = m_hosts.host.read();
    m_lastOutput = system.defaultOutput;
    m_lastOutputHeadphones = system.isHeadphones(m_lastOutput);
    const auto outputs = soundOutputs(system);
    m_lastOutputs = {outputs.begin(), outputs.end()};
    if (m_listener)
        return;
    m_listener = m_hosts.host.observe([alive = std::weak_ptr<int>(m_alive), this](const AudioHost::Change& change) {
        if (!alive.expired())
            heard(change);
    });
    watchDataSources(system);
    watchVolume(m_lastOutput, system);
}

void SoundExtras::heard(const AudioHost::Change& change) {
    using Kind = AudioHost::Change::Kind;
    switch (change.kind) {
    case Kind::defaultInput:
        if (AudioService* service = audio())
            service->reload(true);
        keepPinnedInput();
        if (m_hosts.hub.micMuted())
            muteAll();
        break;
    case Kind::devices:
        if (AudioService* service = audio())
            service->reload(true);
        if (m_hosts.hub.micMuted())
            muteAll();
        keepPinnedInput();
        settleSoon();
        break;
    case Kind::defaultOutput: {
        if (AudioService* service = audio())
            service->reload(true);
        const AudioSystem system = m_hosts.host.read();
        const std::uint32_t current = system.defaultOutput;
        const auto outputs = soundOutputs(system);
        const bool lastGone = std::find(outputs.begin(), outputs.end(), m_lastOutput) == outputs.end();
        if (current != m_lastOutput && lastGone && m_lastOutputHeadphones && !system.isHeadphones(current)) {
            headphonesGone(current);
            m_lastOutput = current;
            m_lastOutputHeadphones = false;
        }
        settleSoon();
        break;
    }
    case Kind::device:
        if (change.scope != AudioScope::output)
            break;
        if (m_watchedSources.contains(change.id))
            portChanged(change.id);
        if (change.id == m_volumeDevice && m_volumeDevice != 0)
            levelChanged();
        break;
    case Kind::processes:
        break;
    }
}

void SoundExtras::settleSoon() {
    // Bursts of device events (one plug gives several) settle once.
    m_settle = Timer(m_loop, m_loop.after(kSettle, [alive = std::weak_ptr<int>(m_alive), this] {
                         if (!alive.expired())
                             settle();
                     }));
}

void SoundExtras::settle() {
    m_settle = Timer();
    if (AudioService* service = audio())
        service->reload(true);
    const AudioSystem system = m_hosts.host.read();
    const auto outputs = soundOutputs(system);
    const std::set<std::uint32_t> now(outputs.begin(), outputs.end());
    const std::uint32_t current = system.defaultOutput;
    std::set<std::uint32_t> added;
    std::set_difference(now.begin(), now.end(), m_lastOutputs.begin(), m_lastOutputs.end(),
                        std::inserter(added, added.end()));
    if (current != m_lastOutput) {
        if (added.contains(current))
            announceConnected(current, true, system);
        else
            announceOutput(current);
    }
    for (std::uint32_t device : added)
        if (device != current)
            announceConnected(device, false, system);
    if ((current != m_lastOutput || !added.empty() || now != m_lastOutputs) && devicesChanged)
        devicesChanged();
    m_lastOutputs = now;
    m_lastOutput = current;
    m_lastOutputHeadphones = system.isHeadphones(current);
    watchDataSources(system);
    watchVolume(current, system);
}

// --- notices

void SoundExtras::announceOutput(std::uint32_t device) {
    const bool wasCycled = m_cycled;
    m_cycled = false;
    if (!wasCycled && !m_hosts.hub.settings.islandDevices.get())
        return;
    AudioService* service = audio();
    if (!service)
        return;
    for (const AudioEndpoint& endpoint : service->outputs())
        if (endpoint.id == device) {
            IslandNotice notice = soundNotice(endpoint.symbol, Palette::accent(), endpoint.name,
                                              IslandNotice::Style::info, 2.2);
            notice.detail = std::string(SoundPhrases::output.text());
            notice.level = endpoint.volume;
            m_hosts.hub.notify(std::move(notice));
            return;
        }
}

void SoundExtras::announceConnected(std::uint32_t device, bool playing, const AudioSystem& system) {
    if (!m_hosts.hub.settings.islandDevices.get())
        return;
    std::optional<AudioEndpoint> listed;
    if (AudioService* service = audio())
        for (const AudioEndpoint& endpoint : service->outputs())
            if (endpoint.id == device)
                listed = endpoint;
    const std::string symbol = listed ? listed->symbol : system.isHeadphones(device) ? "headphones" : "hifispeaker.fill";
    const std::string title = listed ? listed->name : system.name(AudioScope::output, device);
    IslandNotice notice = soundNotice(symbol, Palette::positive(), title, IslandNotice::Style::success, 2.8);
    notice.detail = std::string((playing ? SoundPhrases::connectedPlaying : SoundPhrases::connected).text());
    if (playing && listed)
        notice.level = listed->volume;
    m_hosts.hub.notify(std::move(notice));
}

void SoundExtras::headphonesGone(std::uint32_t speaker) {
    const SuiteSettings& settings = m_hosts.hub.settings;
    if (!settings.headphoneGuard.get()) {
        announceOutput(speaker);
        return;
    }
    const double level = double(float(settings.headphoneLevel.get()));
    const AudioSystem system = m_hosts.host.read();
    const AudioDevice* device = system.find(AudioScope::output, speaker);
    const double current = device && device->volume ? double(float(*device->volume)) : 0.0;
    if (current > level)
        if (AudioService* service = audio())
            service->setVolume(level, speaker, AudioScope::output);
    const double shown = std::min(level, current);
    const int percent = int(std::lround(shown * 100));
    IslandNotice notice = soundNotice("headphones", Palette::warning(), std::string(SoundPhrases::headphonesGone.text()),
                                      IslandNotice::Style::warning, 3.4);
    notice.detail = SoundPhrases::turnedDown(percent);
    notice.level = shown;
    m_hosts.hub.notify(std::move(notice));
}

// --- the ports of built-in outputs and the output's level

void SoundExtras::watchDataSources(const AudioSystem& system) {
    for (const AudioDevice& device : system.outputs)
        if (offered(device) && device.transport == AudioTransport::builtIn && !device.port.empty() &&
            !m_watchedSources.contains(device.id))
            m_watchedSources.emplace(device.id, device.port);
}

void SoundExtras::portChanged(std::uint32_t id) {
    const AudioSystem system = m_hosts.host.read();
    const AudioDevice* device = system.find(AudioScope::output, id);
    if (!device || device->port == m_watchedSources[id])
        return; // a volume or mute change, or the device is gone
    m_watchedSources[id] = device->port;
    const bool headphones = isHeadphones(*device);
    if (id == system.defaultOutput) {
        if (m_lastOutputHeadphones && !headphones)
            headphonesGone(id);
        m_lastOutputHeadphones = headphones;
    }
    if (AudioService* service = audio())
        service->reload(true);
}

void SoundExtras::watchVolume(std::uint32_t device, const AudioSystem& system) {
    if (device == m_volumeDevice)
        return;
    m_volumeDevice = device;
    const AudioDevice* found = system.find(AudioScope::output, device);
    m_lastLevel = std::pair{found && found->volume ? *found->volume : 0.0, found && found->muted.value_or(false)};
}

void SoundExtras::levelChanged() {
    const AudioSystem system = m_hosts.host.read();
    const AudioDevice* device = system.find(AudioScope::output, m_volumeDevice);
    const double volume = device && device->volume ? *device->volume : 0.0;
    const bool muted = device && device->muted.value_or(false);
    const SuiteSettings& settings = m_hosts.hub.settings;
    AudioService* service = audio();
    const bool moved = m_lastLevel && (std::abs(volume - m_lastLevel->first) > 0.004 || muted != m_lastLevel->second);
    if (moved && settings.island.get() && settings.islandVolume.get() && !(service && service->changedHere())) {
        std::optional<AudioEndpoint> listed;
        if (service) {
            service->reload(true);
            for (const AudioEndpoint& endpoint : service->outputs())
                if (endpoint.id == m_volumeDevice)
                    listed = endpoint;
        }
        const bool silent = muted || volume < 0.005;
        std::string symbol;
        static const std::set<std::string> kOwnSymbols = {"airpods", "airpodspro", "airpodsmax", "beats.headphones",
                                                          "headphones"};
        if (silent)
            symbol = "speaker.slash.fill";
        else if (listed && kOwnSymbols.contains(listed->symbol))
            symbol = listed->symbol;
        else
            symbol = volume < 0.34 ? "speaker.wave.1.fill" : volume < 0.67 ? "speaker.wave.2.fill" : "speaker.wave.3.fill";
        const std::string title = listed ? listed->name : system.name(AudioScope::output, m_volumeDevice);
        m_hosts.hub.island().show(IslandHUD{symbol, title, volume, muted});
    }
    m_lastLevel = std::pair{volume, muted};
}

// --- outputs and inputs

void SoundExtras::cycleOutput() {
    const AudioSystem system = m_hosts.host.read();
    const auto devices = soundOutputs(system);
    if (devices.size() < 2) {
        m_hosts.hub.notify(soundNotice("speaker.wave.2.fill", Palette::accent(),
                                       std::string(SoundPhrases::oneOutput.text()), IslandNotice::Style::info, 2.0));
        return;
    }
    const auto at = std::find(devices.begin(), devices.end(), system.defaultOutput);
    const std::uint32_t next = at == devices.end() || at + 1 == devices.end() ? devices.front() : *(at + 1);
    // Announced by the settle that the new default starts, even with device notices off.
    m_cycled = true;
    if (AudioService* service = audio())
        service->select(next, AudioScope::output);
}

void SoundExtras::keepPinnedInput() {
    const std::string pinned = m_hosts.hub.settings.pinnedInput.get();
    if (pinned.empty())
        return;
    const AudioSystem system = m_hosts.host.read();
    const auto device = system.device(AudioScope::input, pinned);
    if (!device || *device == system.defaultInput)
        return;
    if (AudioService* service = audio())
        service->select(*device, AudioScope::input);
}

// --- muting every microphone

SoundExtras::Muting SoundExtras::muteAll() {
    Muting outcome;
    AudioHost& host = m_hosts.host;
    const AudioSystem system = host.read();
    for (const AudioDevice& device : system.inputs) {
        if (!offered(device) || device.uid.empty())
            continue;
        if (host.setMuted(AudioScope::input, device.id, true)) {
            m_saved.try_emplace(device.uid, Saved{std::nullopt, true});
            ++outcome.silenced;
            continue;
        }
        // No mute control, or it refused: the volume goes to 0 instead.
        const double volume = device.volume.value_or(-1);
        if (!m_saved.contains(device.uid))
            m_saved.emplace(device.uid, Saved{volume >= 0 ? std::optional<double>(volume) : std::nullopt, false});
        bool silent = volume == 0;
        if (volume > 0)
            silent = host.setVolume(AudioScope::input, device.id, 0);
        ++(silent ? outcome.silenced : outcome.live);
    }
    persist();
    return outcome;
}

void SoundExtras::restoreMics() {
    AudioHost& host = m_hosts.host;
    const AudioSystem system = host.read();
    for (const auto& [uid, saved] : m_saved) {
        const auto device = system.device(AudioScope::input, uid);
        if (!device)
            continue;
        if (saved.usedMute)
            host.setMuted(AudioScope::input, *device, false);
        else if (saved.volume)
            // A microphone never comes back silent.
            host.setVolume(AudioScope::input, *device, *saved.volume <= 0.05 ? 0.05 : *saved.volume);
    }
    m_saved.clear();
    persist();
}

void SoundExtras::persist() {
    if (m_saved.empty()) {
        defaults().remove(storeKey);
        return;
    }
    const std::string text = encode(m_saved);
    defaults().set(storeKey, DefaultsData{std::vector<std::uint8_t>(text.begin(), text.end())});
}

std::string SoundExtras::encode(const std::map<std::string, Saved>& saved) {
    JSONObject record;
    for (const auto& [uid, entry] : saved) {
        JSONObject member;
        if (entry.volume)
            member.set("volume", JSONValue(*entry.volume));
        member.set("usedMute", JSONValue(entry.usedMute));
        record.set(uid, JSONValue(std::move(member)));
    }
    return JSONValue(std::move(record)).serialized();
}

std::optional<std::map<std::string, SoundExtras::Saved>> SoundExtras::decode(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed.ok() || !parsed->isObject())
        return std::nullopt;
    std::map<std::string, Saved> out;
    for (const auto& [uid, member] : *parsed->asObject()) {
        const JSONValue* usedMute = member.find("usedMute");
        const JSONValue* volume = member.find("volume");
        if (!member.isObject() || !usedMute || !usedMute->isBool() || (volume && !volume->isNull() && !volume->isNumber()))
            return std::nullopt;
        Saved entry;
        entry.usedMute = *usedMute->asBool();
        if (volume && volume->isNumber())
            entry.volume = *volume->asNumber();
        out.emplace(uid, entry);
    }
    return out;
}

void SoundExtras::toggleMics() {
    FeatureHub& hub = m_hosts.hub;
    if (hub.micMuted()) {
        restoreMics();
        hub.setMicMuted(false);
        m_enforce.cancel();
        hub.notify(soundNotice("mic.fill", Palette::positive(), std::string(SoundPhrases::micsOn.text()),
                               IslandNotice::Style::success, 2.0));
        return;
    }
    const Muting outcome = muteAll();
    hub.setMicMuted(true);
    // Programs that unmute a microphone find it muted again.
    m_enforce = Timer(m_loop, m_loop.every(kEnforce, [alive = std::weak_ptr<int>(m_alive), this] {
                          if (!alive.expired())
                              muteAll();
                      }));
    IslandNotice notice = soundNotice("mic.slash.fill", Palette::danger(), std::string(SoundPhrases::micsOff.text()),
                                      IslandNotice::Style::warning, 2.6);
    notice.detail = SoundPhrases::micsCount(outcome.silenced);
    hub.notify(std::move(notice));
    // A microphone that took neither mute nor volume still hears: say so.
    if (outcome.live > 0) {
        IslandNotice warning = soundNotice("exclamationmark.triangle.fill", Palette::warning(),
                                           std::string(SoundPhrases::micsLive.text()), IslandNotice::Style::warning, 3.4);
        warning.detail = SoundPhrases::micsLeftLive(outcome.live);
        hub.notify(std::move(warning));
    }
}

void SoundExtras::shutdown() {
    if (!m_hosts.hub.micMuted())
        return;
    restoreMics();
    // Left running, the timer would mute them again while the program ends.
    m_enforce.cancel();
}

} // namespace pelmora
