// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "TimeSettings.h"
#include "spine/Say.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace pelmora;
using namespace std::chrono_literals;
using test::CurrentLanguage;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const std::string kNarrowNbsp = "\u202F";
const std::string kNbsp = "\u00A0";

// Pins the time zone and the system locale, which the time and byte formats read.
class SayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_zone.reset(icu::TimeZone::createDefault());
        m_locale = icu::Locale::getDefault();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        setSystemLocale("en_US");
    }
    void TearDown() override {
        icu::TimeZone::adoptDefault(m_zone.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
    }
    static void setSystemLocale(const char* id) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }

    CurrentLanguage m_language{Language::en};

private:
    std::unique_ptr<icu::TimeZone> m_zone;
    icu::Locale m_locale;
};

// 2023-11-14 22:13:20 UTC.
const Say::Date kMoment = Say::Date(1'700'000'000s);

} // namespace

TEST_F(SayTest, Clock) {
    EXPECT_EQ(Say::clock(59.9), "0:59");
    EXPECT_EQ(Say::clock(307), "5:07");
    EXPECT_EQ(Say::clock(3600), "1:00:00");
    EXPECT_EQ(Say::clock(3723.99), "1:02:03");
    EXPECT_EQ(Say::clock(360000), "100:00:00");
    EXPECT_EQ(Say::clock(-3), "0:00");
    EXPECT_EQ(Say::clock(kNaN), "0:00");
    EXPECT_EQ(Say::clock(-kInf), "0:00");
    EXPECT_EQ(Say::clock(kInf), "2562047788015215:30:07");
    EXPECT_EQ(Say::clock(1e300), "2562047788015215:30:07");
}

TEST_F(SayTest, NumberGroupsTheLocaleWay) {
    EXPECT_EQ(Say::number(1234567), "1,234,567");
    EXPECT_EQ(Say::number(-1234), "-1,234");
    EXPECT_EQ(Say::number(999), "999");
    EXPECT_EQ(Say::number(INT64_MIN), "-9,223,372,036,854,775,808");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(Say::number(1234567), "1" + kNbsp + "234" + kNbsp + "567");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(Say::number(1234567), "1" + kNbsp + "234" + kNbsp + "567");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::number(1234567), "1" + kNarrowNbsp + "234" + kNarrowNbsp + "567");
}

TEST_F(SayTest, CompactNumbers) {
    EXPECT_EQ(Say::compact(9999), "9,999");
    EXPECT_EQ(Say::compact(-50000), "-50,000");
    EXPECT_EQ(Say::compact(10000), "10k");
    EXPECT_EQ(Say::compact(99999), "100k");
    EXPECT_EQ(Say::compact(1250000), "1.2M"); // half to even on one digit
    EXPECT_EQ(Say::compact(1350000), "1.4M");
    EXPECT_EQ(Say::compact(14500000), "14M");
    EXPECT_EQ(Say::compact(15500000), "16M");
    EXPECT_EQ(Say::compact(2000000000), "2B");
    EXPECT_EQ(Say::compact(INT64_MAX), "9223372037B");
    EXPECT_EQ(Say::compact(INT64_MIN), "-9,223,372,036,854,775,808");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(Say::compact(1250000), "1,2" + kNarrowNbsp + "млн");
    EXPECT_EQ(Say::compact(10000), "10" + kNarrowNbsp + "тыс");
    EXPECT_EQ(Say::compact(9999), "9" + kNbsp + "999");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(Say::compact(25000), "25" + kNarrowNbsp + "тис");
    EXPECT_EQ(Say::compact(3000000000), "3" + kNarrowNbsp + "млрд");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::compact(2000000000), "2" + kNarrowNbsp + "Md");
    EXPECT_EQ(Say::compact(10000), "10" + kNarrowNbsp + "k");
}

TEST_F(SayTest, Percent) {
    EXPECT_EQ(Say::percent(42.5), "43%");
    EXPECT_EQ(Say::percent(42.4), "42%");
    EXPECT_EQ(Say::percent(-2.5), "-3%");
    EXPECT_EQ(Say::percent(-0.4), "0%");
    EXPECT_EQ(Say::percent(1e20), "100000000000000000000%");
    EXPECT_EQ(Say::percent(kNaN), "—");
    EXPECT_EQ(Say::percent(kInf), "—");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::percent(42.5), "43" + kNarrowNbsp + "%");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(Say::percent(42.5), "43%");
}

TEST_F(SayTest, MoneyIgnoresTheLocale) {
    EXPECT_EQ(Say::money(99.999), "$100.00");
    EXPECT_EQ(Say::money(100), "$100");
    EXPECT_EQ(Say::money(1234.4), "$1234");
    EXPECT_EQ(Say::money(5.5), "$5.50");
    EXPECT_EQ(Say::money(1e20), "$100000000000000000000");
    EXPECT_EQ(Say::money(kNaN), "—");
    EXPECT_EQ(Say::money(-kInf), "—");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::money(0.25), "$0.25");
}

TEST_F(SayTest, DurationAndRelative) {
    EXPECT_EQ(Say::duration(7325), "2h 2m");
    EXPECT_EQ(Say::relative(10), "in 1m");
    EXPECT_EQ(Say::relative(-100), "in 1m");
    EXPECT_EQ(Say::relative(kNaN), "in 1m");
    EXPECT_EQ(Say::relative(5400), "in 1h 30m");
    EXPECT_EQ(Say::relative(kInf), "in 2562047788015215h 30m");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(Say::duration(7325), "2 ч 2 мин");
    EXPECT_EQ(Say::relative(5400), "через 1 ч 30 мин");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::relative(300), "dans 5 min");
}

TEST_F(SayTest, TimeOfDayInTheLanguagesShortStyle) {
    {
        test::TimeSettings american("en_US.UTF-8");
        EXPECT_EQ(Say::time(kMoment), "10:13" + kNarrowNbsp + "PM");
    }
    test::TimeSettings european("fr_FR.UTF-8");
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        EXPECT_EQ(Say::time(kMoment), "22:13");
    }
    EXPECT_FALSE(Say::time(Say::Date::max()).empty());
}

// The hour cycle is the time settings' whatever the language, so that every clock of the program
// agrees; the C locale, as services and containers have it, counts to 23.
TEST_F(SayTest, TheHourCycleIsTheTimeSettingsInEveryLanguage) {
    const struct {
        const char* settings;
        bool twelve;
    } cases[] = {{"C.UTF-8", false}, {"C", false}, {"POSIX", false}, {"", false}, {"en_US.UTF-8", true},
                 {"en_GB.UTF-8", false}, {"ru_RU.UTF-8", false}, {"fr_FR.UTF-8", false}};
    for (const auto& c : cases) {
        test::TimeSettings settings(c.settings);
        EXPECT_EQ(Say::twelveHourClock(), c.twelve) << c.settings;
        for (Language language : kAllLanguages) {
            setCurrentLanguage(language);
            const std::string text = Say::time(kMoment);
            EXPECT_EQ(text.rfind(c.twelve ? "10:13" : "22:13", 0), 0u) << c.settings << " " << text;
        }
    }
}

TEST_F(SayTest, AgoSaysNowForRecentAndFutureDates) {
    EXPECT_EQ(Say::ago(kMoment - 30s, kMoment), "now");
    EXPECT_EQ(Say::ago(kMoment - 44900ms, kMoment), "now");
    EXPECT_EQ(Say::ago(kMoment + 2h, kMoment), "now");
    EXPECT_EQ(Say::ago(kMoment - 45s, kMoment), "45 sec. ago");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Say::ago(kMoment + 10s, kMoment), "maintenant");
}

TEST_F(SayTest, AgoWordsOlderDatesByTheLargestCalendarUnit) {
    struct Row {
        Language language;
        Say::Date date;
        std::string text;
    };
    const Row rows[] = {
        {Language::en, kMoment - 2min, "2 min. ago"},
        {Language::en, kMoment - 150s, "2 min. ago"},
        {Language::en, kMoment - 3h, "3 hr. ago"},
        {Language::en, kMoment - 24h, "yesterday"},
        {Language::en, kMoment - 72h, "3 days ago"},
        {Language::ru, kMoment - 2min, "2 мин. назад"},
        {Language::ru, kMoment - 24h, "вчера"},
        {Language::uk, kMoment - 24h, "учора"},
        {Language::fr, kMoment - 2min, "il y a 2" + kNbsp + "min"},
        {Language::fr, kMoment - 24h, "hier"},
    };
    for (const auto& row : rows) {
        setCurrentLanguage(row.language);
        EXPECT_EQ(Say::ago(row.date, kMoment), row.text);
    }
    setCurrentLanguage(Language::en);
    EXPECT_FALSE(Say::ago(Say::Date::min(), Say::Date::max()).empty());
}

TEST_F(SayTest, BytesFollowTheSystemLocaleNotTheInterfaceLanguage) {
    EXPECT_EQ(Say::bytes(0), "0 kB");
    EXPECT_EQ(Say::bytes(500), "1 kB");
    EXPECT_EQ(Say::bytes(1500), "2 kB");
    EXPECT_EQ(Say::bytes(999'999), "1 MB");
    EXPECT_EQ(Say::bytes(1'234'567), "1.2 MB");
    EXPECT_EQ(Say::bytes(2'000'000), "2 MB");
    EXPECT_EQ(Say::bytes(1'234'567'890), "1.23 GB");
    EXPECT_EQ(Say::bytes(-1'234'567), "-1.2 MB");
    EXPECT_EQ(Say::bytes(INT64_MAX), "9,223,372,036.85 GB");
    EXPECT_EQ(Say::bytes(INT64_MIN), "-9,223,372,036.85 GB");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(Say::bytes(1'234'567), "1.2 MB");
    setSystemLocale("fr_FR");
    EXPECT_EQ(Say::bytes(1'234'567), "1,2" + kNarrowNbsp + "Mo");
}
