// SPDX-License-Identifier: MIT
#include "Words.h"

#include <QLocale>
#include <QStringList>

namespace pelmora::widgets {

Words::Words(const std::optional<std::string>& language) : m_language(language ? *language : systemLanguage()) {}

std::string Words::systemLanguage(const std::vector<std::string>& preferred) {
    const std::string candidate = preferred.empty() ? "en" : preferred.front().substr(0, 2);
    for (const char* known : {"en", "ru", "uk", "fr"})
        if (candidate == known)
            return candidate;
    return "en";
}

std::string Words::systemLanguage() {
    std::vector<std::string> preferred;
    for (const QString& language : QLocale::system().uiLanguages())
        preferred.push_back(language.toStdString());
    return systemLanguage(preferred);
}

const std::string& Words::t(const std::string& en, const std::string& ru, const std::string& uk,
                            const std::string& fr) const {
    if (m_language == "ru")
        return ru;
    if (m_language == "uk")
        return uk;
    if (m_language == "fr")
        return fr;
    return en;
}

} // namespace pelmora::widgets
