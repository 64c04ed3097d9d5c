// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoicePack.h"
#include "voice/VoiceSpeaker.h"

#include "host/SpeechSynthesizer.h"
#include "spine/Language.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Which voices the suite offers and how the voice settings become a speaker's output. A voice
// choice is empty (the standard own neural voice), `own` followed by a neural voice id (that own
// voice), or a system voice's identifier.
struct VoiceCatalog {
    static constexpr std::string_view own = "pelmora.";

    // One system voice offered for a language.
    struct Option {
        std::string id;
        std::string name;
        std::string language; // as the synthesiser gives it ("en-GB")
        bool male = false;
        int quality = SystemVoice::standard;
        bool operator==(const Option&) const = default;
    };

    // "en", "ru", "uk" or "fr".
    static std::string_view language(Language language);
    // The offered system voices of a language, best first, out of the installed ones.
    static std::vector<Option> options(Language language, const std::vector<SystemVoice>& installed);
    // The system voice for a language and a choice; none when the synthesiser has no voice for it.
    static std::optional<SystemVoice> voice(Language language, std::string_view chosen, SpeechSynthesizer& synthesizer);
    // The own neural voice id a choice means; none for a system voice.
    static std::optional<std::string> ownVoice(std::string_view chosen);
    // How to speak in a language with a choice and a style. `model` is the loaded neural voice.
    static VoiceSpeaker::Output output(Language language, std::string_view chosen, VoiceStyle style,
                                       SpeechSynthesizer& synthesizer,
                                       std::shared_ptr<NeuralVoice> model = VoicePack::shared().voice());
    // The language a text is written in; `fallback` when the text cannot tell.
    static Language language(std::string_view text, Language fallback);
    // The program's small recogniser for the four languages: none when unsure.
    static std::optional<Language> recognise(std::string_view text);
};

} // namespace pelmora
