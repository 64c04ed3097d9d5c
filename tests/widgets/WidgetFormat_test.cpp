// SPDX-License-Identifier: MIT
// The widgets' pure rules: the song's progress and source, the Mac's figures and the agents' order,
// counts and words, formatted with ICU in the snapshot's locale.
#include "Tone.h"
#include "WidgetFormat.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelmora;
using namespace pelmora::widgets;
namespace F = pelmora::widgets::WidgetFormat;

namespace {

WidgetDate at(double seconds) { return WidgetDate(std::chrono::duration<double>(seconds)); }
const WidgetDate now = at(1'800'000'000);

WidgetSnapshot::Track track(double duration, double elapsed, bool playing, double atOffset = 0) {
    WidgetSnapshot::Track t;
    t.duration = duration;
    t.elapsed = elapsed;
    t.playing = playing;
    t.at = now + std::chrono::duration<double>(atOffset);
    return t;
}

WidgetSnapshot::Mac mac(std::optional<double> battery, bool charging, bool onAdapter, std::optional<std::int64_t> minutes) {
    WidgetSnapshot::Mac m;
    m.battery = battery;
    m.charging = charging;
    m.onAdapter = onAdapter;
    m.minutesLeft = minutes;
    return m;
}

TEST(WidgetMusic, TheProgressIsLiveOnlyWhilePlayingBeforeTheEnd) {
    const struct {
        const char* what;
        WidgetSnapshot::Track track;
        bool live;
        double fraction;
    } cases[] = {
        {"playing, a quarter in", track(200, 50, true), true, 0.25},
        {"the same song paused", track(200, 50, false), false, 0.25},
        {"playing without a length", track(0, 50, true), false, 0},
        {"past the end", track(200, 300, true), false, 1},
        {"paused past the end", track(200, 300, false), false, 1},
        {"a negative position", track(200, -50, false), false, 0},
        {"a negative length", track(-5, 3, true), false, 0},
        {"ends in the past", track(200, 150, true, -100), false, 0.75},
        {"a huge length", track(1e300, 1e299, true), true, 0.1},
        {"playing, read 20 s ago", track(200, 50, true, -20), true, 0.35},
        {"no position", track(200, std::nan(""), false), false, 0},
        {"no length at all", track(std::nan(""), 50, true), false, 0},
        {"an endless length", track(INFINITY, 50, false), false, 0},
    };
    for (const auto& c : cases) {
        const F::Progress progress = F::progress(c.track, now);
        EXPECT_EQ(progress.live, c.live) << c.what;
        EXPECT_NEAR(progress.fraction, c.fraction, 1e-9) << c.what;
    }
}

TEST(WidgetMusic, TheSourceNamesThePlayerOrNowPlayingInUpperCase) {
    WidgetSnapshot::Track t = track(10, 1, true);
    EXPECT_EQ(F::source(t, Words("uk")), "ЗАРАЗ ГРАЄ");
    EXPECT_EQ(F::source(t, Words("fr")), "EN LECTURE");
    t.app = "Music";
    EXPECT_EQ(F::source(t, Words("ru")), "MUSIC");
    t.app = "straße";
    EXPECT_EQ(F::source(t, Words("en")), "STRASSE");
    t.app = "";
    EXPECT_EQ(F::source(t, Words("en")), "");
    EXPECT_EQ(F::sourceGlyph(t), "waveform");
    EXPECT_EQ(F::playGlyph(t), "pause.fill");
    t.playing = false;
    EXPECT_EQ(F::sourceGlyph(t), "pause.circle");
    EXPECT_EQ(F::playGlyph(t), "play.fill");
}

TEST(WidgetMac, PercentsRoundHalvesAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.18, "18%"}, {0.005, "1%"}, {0, "0%"}, {1.5, "150%"}, {-0.005, "-1%"}, {0.424, "42%"}, {1e300, "1000000%"}};
    for (const auto& c : cases)
        EXPECT_EQ(F::percent(c.value), c.text) << c.value;
}

TEST(WidgetMac, TimesAndBatteryLines) {
    EXPECT_EQ(F::time(125, Words("en")), "2 h 5 min");
    EXPECT_EQ(F::time(60, Words("en")), "1 h 0 min");
    EXPECT_EQ(F::time(45, Words("en")), "45 min");
    EXPECT_EQ(F::time(312, Words("uk")), "5 год 12 хв");
    EXPECT_EQ(F::time(100000, Words("en")), "1666 h 40 min");
    const struct {
        WidgetSnapshot::Mac mac;
        const char* language;
        const char* line;
    } cases[] = {
        {mac(0.1, true, true, std::nullopt), "en", "Charging"},
        {mac(0.1, true, true, 0), "en", "Charging"},
        {mac(0.1, true, true, 95), "en", "Full in 1 h 35 min"},
        {mac(0.8, false, true, 50), "en", "On power"},
        {mac(0.8, false, false, std::nullopt), "en", "On battery"},
        {mac(0.8, false, false, 312), "ru", "Ещё 5 ч 12 мин"},
        {mac(0.8, false, false, 59), "ru", "Ещё 59 мин"},
        {mac(0.8, false, false, 60), "ru", "Ещё 1 ч 0 мин"},
        {mac(0.8, false, false, 20), "fr", "20 min restantes"},
        {mac(0.8, false, false, 20), "en", "20 min left"},
        {mac(0.8, false, false, -3), "en", "On battery"},
        {mac(0.8, true, false, 20), "uk", "До повної 20 хв"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::batteryLine(c.mac, Words(c.language)), c.line) << c.line;
}

TEST(WidgetMac, BytesInGigabytesAndTerabytesWithTheLocalesSeparators) {
    const double gib = 1073741824.0;
    const struct {
        double bytes;
        const char* language;
        const char* text;
    } cases[] = {
        {13e9, "en", "12.1 GB"},       {24e9, "en", "22.4 GB"},         {312e9, "en", "291 GB"},
        {2 * gib, "en", "2 GB"},       {1000 * gib, "en", "1.0 TB"},     {2048 * gib, "en", "2 TB"},
        {1024 * gib, "en", "1 TB"},    {13e9, "fr", "12,1 Go"},          {13e9, "ru", "12,1 ГБ"},
        {0, "en", "0 GB"},             {1500 * gib * 1024, "de", "1.500 TB"}, {13e9, "xx", "12.1 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::bytes(c.bytes, Words(c.language)), c.text) << c.bytes << " " << c.language;
}

TEST(WidgetMac, TheBatteryColourFollowsChargeAndCharging) {
    const QColor red = QColor::fromRgbF(1.0f, 0.45f, 0.39f);
    EXPECT_EQ(F::batteryColor(mac(0.5, false, false, {})), Tone::warning());
    EXPECT_EQ(F::batteryColor(mac(0.51, false, false, {})), Tone::positive());
    EXPECT_EQ(F::batteryColor(mac(0.2, false, false, {})), red);
    EXPECT_EQ(F::batteryColor(mac(0.21, false, false, {})), Tone::warning());
    EXPECT_EQ(F::batteryColor(mac(0.1, true, true, {})), Tone::positive());
    EXPECT_EQ(F::batteryColor(mac(-3, false, false, {})), red);
    EXPECT_EQ(F::batteryColor(mac(7, false, false, {})), Tone::positive());
}

TEST(WidgetAgents, TheOrderIsWorkingFirstThenByStartAndStable) {
    using Agent = WidgetSnapshot::Agent;
    const std::vector<Agent> agents = {
        {"a", "A", false, std::nullopt, at(9 * 3600), 0},
        {"b", "B", true, std::nullopt, std::nullopt, 0},
        {"c", "C", true, std::nullopt, at(10 * 3600), 0},
        {"d", "D", true, std::nullopt, at(9.5 * 3600), 0},
        {"e", "E", false, std::nullopt, std::nullopt, 0},
        {"f", "F", false, std::nullopt, std::nullopt, 0},
    };
    std::string order;
    for (const Agent& agent : F::ordered(agents))
        order += agent.kind;
    EXPECT_EQ(order, "dcbaef");
}

TEST(WidgetAgents, TokensAreCompactInTheLocale) {
    using Agent = WidgetSnapshot::Agent;
    const std::vector<Agent> sample = {{"claude", "Claude", true, "P", std::nullopt, 1'240'000},
                                       {"codex", "Codex", false, "site", std::nullopt, 380'000}};
    EXPECT_EQ(F::tokens(sample, Words("en")), "1.6M");
    EXPECT_EQ(F::tokens({}, Words("en")), "0");
    EXPECT_EQ(F::compact(12'345, "en"), "12.3K");
    EXPECT_EQ(F::compact(1'620'000, "fr"), "1,6\u00A0M") << "a no-break space, as the locale has it";
    EXPECT_EQ(F::compact(1'620'000, "ru"), "1,6\u00A0млн");
    EXPECT_EQ(F::compact(999, "en"), "999");
}

TEST(WidgetAgents, StatusWordsTakeThePluralOfTheCount) {
    const struct {
        std::int64_t working;
        const char* language;
        const char* text;
    } cases[] = {
        {1, "ru", "работает"},  {3, "ru", "работают"},  {21, "ru", "работает"}, {5, "ru", "работают"},
        {1, "uk", "працює"},    {2, "uk", "працюють"},  {1, "en", "at work"},    {4, "fr", "au travail"},
        {0, "ru", "все отдыхают"}, {0, "en", "all resting"}, {0, "uk", "усі відпочивають"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::atWork(c.working, Words(c.language)), c.text) << c.working << " " << c.language;
}

TEST(WidgetAgents, TimersCountUpFromTheStart) {
    EXPECT_EQ(F::timer(now - std::chrono::duration<double>(754), now), "12:34");
    EXPECT_EQ(F::timer(now - std::chrono::duration<double>(3723), now), "1:02:03");
    EXPECT_EQ(F::timer(now + std::chrono::duration<double>(30), now), "0:00") << "a start ahead of the clock";
}

} // namespace
