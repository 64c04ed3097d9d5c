// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "spine/HubPhrases.h"
#include "spine/Phrase.h"
#include "spine/Say.h"
#include "spine/TextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <locale.h>

using namespace pelmora;

namespace {

// The toolkit sets the process locale from the environment when the application starts,
// so the C library's numeric conventions may be a comma-decimal locale's. This builds
// such a locale (French) into a temporary folder and makes it this thread's.
class SayTextFormatCommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/pelmora-locale-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        s_folder = pattern;
        const std::string command =
            "localedef -i fr_FR -f UTF-8 '" + s_folder.string() + "/fr_FR.UTF-8' >/dev/null 2>&1";
        s_built =
            std::system(command.c_str()) == 0 && std::filesystem::exists(s_folder / "fr_FR.UTF-8");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!s_folder.empty())
            std::filesystem::remove_all(s_folder, ignored);
    }

    void SetUp() override {
        if (!s_built)
            GTEST_SKIP() << "localedef or the locale sources (package locales) are missing";
        if (const char* previous = std::getenv("LOCPATH"))
            m_previousLocPath = previous;
        ::setenv("LOCPATH", s_folder.c_str(), 1);
        m_locale = ::newlocale(LC_ALL_MASK, "fr_FR.UTF-8", static_cast<locale_t>(0));
        ASSERT_NE(m_locale, static_cast<locale_t>(0));
        ::uselocale(m_locale);
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_EQ(std::string(probe), "0,5") << "the C library ignores the thread's locale";
    }
    void TearDown() override {
        ::uselocale(LC_GLOBAL_LOCALE);
        if (m_locale)
            ::freelocale(m_locale);
        if (m_previousLocPath)
            ::setenv("LOCPATH", m_previousLocPath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }

    test::CurrentLanguage m_language{Language::en};

private:
    static inline std::filesystem::path s_folder;
    static inline bool s_built = false;
    locale_t m_locale = static_cast<locale_t>(0);
    std::optional<std::string> m_previousLocPath;
};

} // namespace

TEST_F(SayTextFormatCommaLocale, MoneyKeepsItsDecimalPoint) {
    const std::pair<double, const char*> rows[] = {
        {5.5, "$5.50"}, {99.999, "$100.00"}, {0.25, "$0.25"}, {100, "$100"}, {1234.4, "$1234"}};
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        for (const auto& [dollars, text] : rows)
            EXPECT_EQ(Say::money(dollars), text) << rawValue(language) << " " << dollars;
    }
}

TEST_F(SayTextFormatCommaLocale, RealsTakeTheInterfaceLanguagesSeparatorOnly) {
    struct Row {
        Language language;
        const char* format;
        double value;
        const char* text;
    };
    const Row rows[] = {
        {Language::en, "%.1f", 0.5, "0.5"},         {Language::en, "%.2f GB", 1.25, "1.25 GB"},
        {Language::en, "%5.1f|", 2.5, "  2.5|"},    {Language::en, "%e", 1500.0, "1.500000e+03"},
        {Language::ru, "%.1f", 0.5, "0,5"},         {Language::uk, "%.1f", 0.5, "0,5"},
        {Language::fr, "%.1f %%", 42.25, "42,2 %"}, {Language::en, "%.0f", 42.5, "42"},
    };
    for (const auto& row : rows) {
        const FormatArgument arguments[] = {FormatArgument(row.value)};
        EXPECT_EQ(formatText(row.format, arguments, row.language), row.text)
            << rawValue(row.language) << " " << row.format;
    }
    static constexpr Phrase kShare{"%.1f GB", "%.1f ГБ", "%.1f ГБ", "%.1f Go"};
    setCurrentLanguage(Language::en);
    EXPECT_EQ(kShare(3.5), "3.5 GB");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(kShare(3.5), "3,5 Go");
}
