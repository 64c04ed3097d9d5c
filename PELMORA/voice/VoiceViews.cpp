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

// The preview's speaker on the desktop's sound output, made when the hub starts.
struct DesktopPreview {
    explicit DesktopPreview(FeatureHub& hub)
        : output(hub.loop()),
          preview(hub.loop(), hub.settings, desktopSynthesizer(), output, VoiceRowModel::shared()) {
    }
    PulseAudioOutput output;
    VoicePreview preview;
};

} // namespace

VoicePreview::VoicePreview(RunLoop& loop, SuiteSettings& settings, SpeechSynthesizer& synthesizer,
                           AudioOutput& output, VoiceRowModel& model)
    : m_settings(settings), m_synthesizer(synthesizer), m_model(model),
      m_speaker(loop, synthesizer, output) {
    if (!m_model.preview) {
        m_model.preview = [this] { speak(); };
        m_serves = true;
    }
}

VoicePreview::~VoicePreview() {
    m_speaker.stop();
    if (m_serves)
        m_model.preview = nullptr;
}

void VoicePreview::speak() {
    const Language language =
        m_model.listeningLanguage(m_settings.voiceLanguage.get(), currentLanguage());
    m_speaker.speak(VoicePhrases::sample.text(language), language,
                    VoiceCatalog::output(language, m_settings.voiceChoice.get(),
                                         voiceStyleOrDeep(m_settings.voiceStyle.get()),
                                         m_synthesizer),
                    [] {});
}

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
            return new VoiceRow(place.settings, place.enabled, place.loop, VoiceRowModel::shared(),
                                place.parent);
        },
        true);
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        return std::make_shared<DesktopPreview>(hub);
    });
}

} // namespace pelmora
