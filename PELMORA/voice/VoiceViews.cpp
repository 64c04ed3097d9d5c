// SPDX-License-Identifier: MIT
#include "voice/VoiceViews.h"

#include "voice/VoiceCatalog.h"
#include "voice/VoiceMeter.h"
#include "voice/VoicePhrases.h"
#include "voice/VoiceRow.h"
#include "voice/VoiceRowModel.h"
#include "voice/VoiceSpeaker.h"

#include "island/FeatureHub.h"
#include "island/PandaView.h"

#include "host/EspeakSynthesizer.h"
#include "host/PulseAudioOutput.h"
#include "spine/FeatureRows.h"
#include "spine/SuiteSettings.h"

#include <memory>

namespace pelmora {

namespace {

// The desktop's synthesiser, made at its first use: the voice menu lists its voices.
SpeechSynthesizer& desktopSynthesizer() {
    static EspeakSynthesizer synthesizer;
    return synthesizer;
}

// Listen without an assistant: the sample sentence in the listening language, spoken with the
// chosen voice and pace through a speaker of its own.
struct VoicePreview {
    VoicePreview(FeatureHub& hub) : output(hub.loop()), speaker(hub.loop(), desktopSynthesizer(), output) {
        VoiceRowModel& model = VoiceRowModel::shared();
        if (!model.preview) {
            SuiteSettings* settings = &hub.settings;
            model.preview = [this, settings] {
                const VoiceRowModel& shown = VoiceRowModel::shared();
                const Language language = shown.listeningLanguage(settings->voiceLanguage.get(), currentLanguage());
                speaker.speak(VoicePhrases::sample.text(language), language,
                              VoiceCatalog::output(language, settings->voiceChoice.get(),
                                                   voiceStyleOrDeep(settings->voiceStyle.get()), desktopSynthesizer()),
                              [] {});
            };
            owns = true;
        }
    }
    ~VoicePreview() {
        speaker.stop();
        if (owns)
            VoiceRowModel::shared().preview = nullptr;
    }
    VoicePreview(const VoicePreview&) = delete;
    VoicePreview& operator=(const VoicePreview&) = delete;

    PulseAudioOutput output;
    VoiceSpeaker speaker;
    bool owns = false;
};

} // namespace

void VoiceViews::install() {
    VoiceRowModel& model = VoiceRowModel::shared();
    if (!model.voices)
        model.voices = [] { return desktopSynthesizer().voices(); };
    // The pack's state shows in the row; whoever listened before still hears of it.
    VoicePack& pack = VoicePack::shared();
    pack.onChange = [before = std::move(pack.onChange)] {
        if (before)
            before();
        VoiceRowModel::shared().changed();
    };
    // The island's bars and the talking mascot move with the meter.
    PandaView::setVoiceLevels([](PandaTalk talk) {
        const VoiceMeter& meter = VoiceMeter::shared();
        return talk == PandaTalk::listening ? meter.inputLevel() : meter.outputLevel();
    });
    FeatureRows::add(
        "voice",
        [](const FeatureRows::Place& place) -> QWidget* {
            return new VoiceRow(place.settings, place.enabled, place.loop, VoiceRowModel::shared(), place.parent);
        },
        true);
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> { return std::make_shared<VoicePreview>(hub); });
}

} // namespace pelmora
