// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoiceSpeaker.h"

namespace pelmora {

class AudioOutput;
class RunLoop;
class SpeechSynthesizer;
class SuiteSettings;
class VoiceRowModel;

// Listen while no assistant speaks the sample: the sample sentence in the listening language
// with the chosen voice and pace, through a speaker of its own. It takes the model's preview
// only when none is set, and gives it back when it goes.
class VoicePreview {
public:
    VoicePreview(RunLoop& loop, SuiteSettings& settings, SpeechSynthesizer& synthesizer,
                 AudioOutput& output, VoiceRowModel& model);
    ~VoicePreview();
    VoicePreview(const VoicePreview&) = delete;
    VoicePreview& operator=(const VoicePreview&) = delete;

    bool serves() const { return m_serves; }
    void speak();

private:
    SuiteSettings& m_settings;
    SpeechSynthesizer& m_synthesizer;
    VoiceRowModel& m_model;
    VoiceSpeaker m_speaker;
    bool m_serves = false;
};

// The voice area's place in the program: its settings row in the voice card of the features
// pane, the island's level bars reading the voice meter, and, while no assistant takes them
// over, the row's system voices from the desktop's synthesiser and a Listen that speaks the
// sample sentence with the chosen voice and pace.
struct VoiceViews {
    static void install();
};

} // namespace pelmora
