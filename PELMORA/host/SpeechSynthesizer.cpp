// SPDX-License-Identifier: MIT
#include "host/SpeechSynthesizer.h"

#include <cctype>

namespace pelmora {

std::optional<SystemVoice> SpeechSynthesizer::voice(std::string_view identifier) {
    for (auto& candidate : voices())
        if (candidate.identifier == identifier)
            return candidate;
    return std::nullopt;
}

std::optional<SystemVoice> SpeechSynthesizer::voiceForLocale(std::string_view locale) {
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_')
            c = '-';
    const std::string language = tag.substr(0, tag.find('-'));
    std::optional<SystemVoice> sameLanguage;
    for (auto& candidate : voices()) {
        if (candidate.language == tag)
            return candidate;
        const std::string own = candidate.language.substr(0, candidate.language.find('-'));
        if (own == language && !sameLanguage)
            sameLanguage = candidate;
    }
    return sameLanguage;
}

} // namespace pelmora
