// SPDX-License-Identifier: MIT
#include "convert/FormatPhrases.h"

namespace pelmora {

std::string ConvertError::description() const { return description(currentLanguage()); }

std::string ConvertError::description(Language language) const
{
    if (!phrase)
        return message;
    std::string text(phrase->text(language));
    // The name goes in as it is, untranslated.
    for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + insert.size()))
        text.replace(at, 2, insert);
    return text;
}

namespace FormatPhrases {

ConvertError cantBecome(std::string name) { return ConvertError::of(cantBecomeFormat, std::move(name)); }
ConvertError needs(std::string app) { return ConvertError::of(needsAppFormat, std::move(app)); }
ConvertError allow(std::string app) { return ConvertError::of(allowAppFormat, std::move(app)); }

} // namespace FormatPhrases
} // namespace pelmora
