// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::widgets {

// The widgets' own choice among the four translations every text carries, and the locale the
// views format numbers with. A code other than the four stays as it is: its texts are English,
// its locale is its own. A plain value.
class Words {
public:
    // The code the snapshot gives, else the system's.
    explicit Words(const std::optional<std::string>& language = std::nullopt);

    // The person's interface language reduced to "en", "ru", "uk" or "fr"; read afresh each time.
    static std::string systemLanguage();
    // The same rule over a list of preferred languages, most preferred first.
    static std::string systemLanguage(const std::vector<std::string>& preferred);

    const std::string& language() const { return m_language; }
    // English, Russian, Ukrainian, French, in this order always.
    const std::string& t(const std::string& en, const std::string& ru, const std::string& uk,
                         const std::string& fr) const;
    // The ICU locale identifier built from the code ("uk", "de").
    const std::string& locale() const { return m_language; }

private:
    std::string m_language;
};

} // namespace pelmora::widgets
