// SPDX-License-Identifier: MIT
#include "spine/Phrase.h"

namespace pelmora {

std::string_view Phrase::text(Language language) const {
    switch (language) {
    case Language::ru:
        return m_ru;
    case Language::uk:
        return m_uk;
    case Language::fr:
        return m_fr;
    case Language::en:
        break;
    }
    return m_en;
}

std::string Phrase::format(Language language, std::span<const FormatArgument> arguments) const {
    return formatText(text(language), arguments, language);
}

} // namespace pelmora
