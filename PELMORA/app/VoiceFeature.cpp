// SPDX-License-Identifier: MIT
#include "app/VoiceFeature.h"

#include "assistant/MindHost.h"
#include "commands/SuiteActions.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/PandaView.h"
#include "island/PandaVoice.h"
#include "panel/AppModel.h"
#include "panel/Suite.h"
#include "voice/VoiceAssistant.h"
#include "voice/VoicePack.h"
#include "voice/VoiceRowModel.h"

#include "host/EspeakSynthesizer.h"
#include "host/LogindSleepWatch.h"
#include "host/PocketSphinxRecognizer.h"
#include "host/PulseAudioInput.h"
#include "host/PulseAudioOutput.h"

#include <QGuiApplication>
#include <QObject>

#include <memory>

namespace pelmora {

namespace {

VoiceAssistant* g_assistant = nullptr;

VoiceAssistant::Mind mindLinks() {
    using Phase = VoiceAssistant::Mind::Phase;
    VoiceAssistant::Mind mind;
    mind.phase = [] {
        MindHost* host = MindHost::shared();
        if (!host)
            return Phase::failed;
        switch (host->phase().kind) {
        case MindHost::Phase::Kind::off: return Phase::off;
        case MindHost::Phase::Kind::starting: return Phase::starting;
        case MindHost::Phase::Kind::ready: return Phase::ready;
        case MindHost::Phase::Kind::failed: return Phase::failed;
        }
        return Phase::failed;
    };
    mind.failure = [] { return MindHost::shared() ? MindHost::shared()->phase().text : std::string(); };
    mind.start = [] {
        if (MindHost* host = MindHost::shared())
            host->start();
    };
    mind.busy = [] { return MindHost::shared() && MindHost::shared()->busy(); };
    mind.items = [] { return MindHost::shared() ? MindHost::shared()->conversation().items().size() : std::size_t(0); };
    mind.ask = [](const std::string& question) {
        return MindHost::shared() && MindHost::shared()->ask(question, ostrel::MindRequest::Mode::assist, true);
    };
    mind.cancel = [] {
        if (MindHost* host = MindHost::shared())
            host->cancel();
    };
    mind.replySince = [](std::size_t from) -> std::optional<std::string> {
        MindHost* host = MindHost::shared();
        if (!host)
            return std::nullopt;
        using Kind = MindConversation::Item::Kind;
        const auto& items = host->conversation().items();
        for (Kind kind : {Kind::answer, Kind::failure, Kind::note})
            for (std::size_t i = items.size(); i > from; --i)
                if (items[i - 1].kind == kind)
                    return items[i - 1].text;
        return std::nullopt;
    };
    return mind;
}

// Everything the running assistant listens and speaks with, and its ties to the hub.
struct Running {
    FeatureHub& hub;
    AudioHost& audio;
    PulseAudioInput input;
    PocketSphinxRecognizer recognizer;
    EspeakSynthesizer synthesizer;
    PulseAudioOutput output;
    SpeechPermissions permissions;
    LogindSleepWatch sleep;
    std::shared_ptr<Sound> chime;
    std::unique_ptr<VoiceAssistant> assistant;
    QObject context;
    int languageObserver = 0;
    int deviceObserver = 0;
    int rowObserver = 0;

    Running(FeatureHub& owner, AudioHost& devices)
        : hub(owner), audio(devices), output(owner.loop()) {}

    ~Running() {
        g_assistant = nullptr;
        VoiceRowModel& row = VoiceRowModel::shared();
        row.problem = nullptr;
        row.retry = nullptr;
        row.preview = nullptr;
        row.offline = nullptr;
        if (assistant)
            assistant->unobserve(rowObserver);
        PandaView::setVoiceLevels(nullptr);
        VoicePack::shared().onReady = nullptr;
        hub.unobserve(languageObserver);
        audio.unobserve(deviceObserver);
    }
};

VoiceAssistant::Links links(FeatureHub& hub, Running& running) {
    VoiceAssistant::Links links;
    links.settings = &hub.settings;
    links.language = [&hub] { return hub.language(); };
    links.applySettings = [&hub] { hub.apply(); };
    links.micMuted = [&hub] { return hub.micMuted(); };
    links.inCall = [&hub] { return hub.calls() && hub.calls()->current().has_value(); };
    links.showVoice = [&hub](bool speaking, const std::string& text) {
        hub.island().show(IslandVoice{speaking ? IslandVoice::Phase::speaking : IslandVoice::Phase::listening, text});
    };
    links.endVoice = [&hub] { hub.island().endVoice(); };
    links.chime = [&hub, &running] {
        if (!running.chime)
            running.chime = hub.sounds().load(PandaVoice::bundledClips() / "voice-chime.ogg");
        if (running.chime) {
            running.chime->stop();
            running.chime->setVolume(0.35);
            running.chime->play();
        }
    };
    links.playing = [&hub]() -> std::optional<bool> {
        return hub.nowPlaying() ? std::optional(hub.nowPlaying()->playing()) : std::nullopt;
    };
    links.toggleMusic = [&hub] {
        if (hub.nowPlaying())
            hub.nowPlaying()->toggle();
    };
    links.nextTrack = [&hub] {
        if (hub.nowPlaying())
            hub.nowPlaying()->next();
    };
    links.previousTrack = [&hub] {
        if (hub.nowPlaying())
            hub.nowPlaying()->previous();
    };
    const auto service = [&hub]() -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    };
    links.currentOutput = [service]() -> std::optional<VoiceAssistant::Output> {
        AudioService* audio = service();
        const auto current = audio ? audio->currentOutput() : std::nullopt;
        if (!current)
            return std::nullopt;
        return VoiceAssistant::Output{current->id, current->volume, current->muted};
    };
    links.setVolume = [service](double volume, std::uint32_t device) {
        if (AudioService* audio = service())
            audio->setVolume(volume, device, AudioScope::output);
    };
    links.setMuted = [service](bool muted, std::uint32_t device) {
        if (AudioService* audio = service())
            audio->setMuted(muted, device, AudioScope::output);
    };
    links.addTimer = [&hub](double minutes) { hub.timers().add(minutes); };
    links.runAction = [](const std::string& id) { SuiteActions::run(id); };
    links.mind = mindLinks();
    links.wantVoicePack = [] { VoicePack::shared().want(); };
    links.releaseVoicePack = [] { VoicePack::shared().release(); };
    return links;
}

} // namespace

void VoiceFeature::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        auto* suite = dynamic_cast<Suite*>(&hub);
        if (!suite || !suite->app() || !hub.interactive())
            return nullptr;
        auto running = std::make_shared<Running>(hub, suite->app()->audio().host());
        running->assistant = std::make_unique<VoiceAssistant>(
            hub.loop(),
            VoiceAssistant::Devices{running->audio, running->input, running->recognizer, running->synthesizer,
                                    running->output, running->permissions},
            links(hub, *running));
        VoiceAssistant* assistant = running->assistant.get();
        g_assistant = assistant;
        // The mascot and the island's bars read the microphone while listening, the speech while speaking.
        PandaView::setVoiceLevels([](PandaTalk talk) {
            return talk == PandaTalk::listening ? VoiceMeter::shared().inputLevel() : VoiceMeter::shared().outputLevel();
        });
        VoicePack::shared().onReady = [assistant] { assistant->voicePackReady(); };
        // The settings row shows the assistant's problem and languages; its buttons reach it.
        VoiceRowModel& row = VoiceRowModel::shared();
        row.problem = [assistant]() -> std::optional<VoiceProblem> {
            const auto& problem = assistant->problem();
            if (!problem)
                return std::nullopt;
            using From = VoiceAssistant::Problem::Kind;
            using To = VoiceProblem::Kind;
            switch (problem->kind) {
            case From::failed: return VoiceProblem{To::failed, problem->message};
            case From::microphone: return VoiceProblem{To::microphone, {}};
            case From::speech: return VoiceProblem{To::speech, {}};
            case From::language: return VoiceProblem{To::language, {}};
            case From::bluetoothOnly: return VoiceProblem{To::bluetoothOnly, {}};
            case From::dictationOff: return VoiceProblem{To::dictationOff, {}};
            }
            return VoiceProblem{To::failed, problem->message};
        };
        row.retry = [assistant] { assistant->retry(); };
        row.preview = [assistant] { assistant->preview(); };
        row.offline = [assistant](Language language) { return assistant->offline(language); };
        running->rowObserver = assistant->observe([] { VoiceRowModel::shared().changed(); });
        hub.addApplyStep({"voice", [assistant](const SuiteSettings& settings) { assistant->apply(settings); }});
        running->languageObserver = hub.observe([assistant, &hub](FeatureHub::Field field) {
            if (field == FeatureHub::Field::language)
                assistant->apply(hub.settings);
        });
        hub.addHousekeepingStep([assistant] { assistant->tick(); });
        hub.addShutdownStep({"voice", [assistant] { assistant->stop(); }});
        running->deviceObserver = running->audio.observe([assistant](const AudioHost::Change& change) {
            using Kind = AudioHost::Change::Kind;
            if (change.kind == Kind::defaultInput || change.kind == Kind::devices)
                assistant->devicesChanged();
        });
        running->sleep.onChange = [assistant](bool asleep) {
            if (!asleep)
                assistant->wokeFromSleep();
        };
        running->sleep.start();
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(application, &QGuiApplication::applicationStateChanged, &running->context,
                             [assistant](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive)
                                     assistant->appBecameActive();
                             });
        return running;
    });
}

VoiceAssistant* VoiceFeature::assistant() { return g_assistant; }

} // namespace pelmora
