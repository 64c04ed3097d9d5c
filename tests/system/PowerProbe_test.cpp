// SPDX-License-Identifier: MIT
#include "system/PowerProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelmora;

namespace {

struct PmsetCase {
    const char* text;
    bool sleepDisabled;
    std::optional<int> minutes;
    std::vector<std::string> holders;
};

} // namespace

TEST(PowerProbe, ReadsThePowerManagementListing) {
    const PmsetCase cases[] = {
        {" sleep                1 (sleep prevented by sharingd, powerd)\n", false, 1, {"sharingd", "powerd"}},
        {"sleep 0\n", false, 0, {}},
        {"SleepDisabled\t1\n", true, std::nullopt, {}},
        {"SleepDisabled 0\n", false, std::nullopt, {}},
        {"sleep (sleep prevented by backupd)\n", false, std::nullopt, {"backupd"}},
        {"sleep 5 (sleep prevented by )\n", false, 5, {}},
        {"sleep 5 (sleep prevented by  a,, b ,\t,c )\n", false, 5, {"a", "b", "c"}},
        {"sleep 5 (sleep prevented by a, b\n", false, 5, {}}, // no ")": holders keep their value
        {"", false, std::nullopt, {}},
        {" displaysleep 10\n disksleep 10\n hibernatemode 3\n", false, std::nullopt, {}},
        {"sleep x1\nsleep +7\n", false, 7, {}}, // a later line overrides
        {"sleep\n", false, std::nullopt, {}},   // fewer than two words
    };
    for (const auto& c : cases) {
        const PowerReading reading = PowerProbe::parsePmset(c.text);
        EXPECT_EQ(reading.sleepDisabled, c.sleepDisabled) << c.text;
        EXPECT_EQ(reading.sleepMinutes, c.minutes) << c.text;
        EXPECT_EQ(reading.holders, c.holders) << c.text;
    }
    // A sleep line without the phrase leaves holders set by an earlier line.
    auto kept = PowerProbe::parsePmset("sleep 1 (sleep prevented by a)\nsleep 0\n");
    EXPECT_EQ(kept.holders, std::vector<std::string>{"a"});
    EXPECT_EQ(kept.sleepMinutes, 0);
}

TEST(PowerProbe, ReadsLogindsAnswers) {
    const char* masked = R"({"type":"s","data":"masked"})";
    const char* loaded = R"({"type":"s","data":"loaded"})";
    const char* inhibitors =
        R"j({"type":"a(ssssuu)","data":[[["sleep","NetworkManager","why","delay",0,10],)j"
        R"j(["idle:sleep:shutdown","backup-tool","nightly","block",1000,20],)j"
        R"j(["handle-lid-switch","gnome","lid","block",1000,30],)j"
        R"j(["sleep","player","video","block",1000,40]]]})j";
    const char* idle = "{\"type\":\"s\",\"data\":\"suspend\"}\n{\"type\":\"t\",\"data\":1800000000}\n";

    auto reading = PowerProbe::parseLogind(masked, inhibitors, idle);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->sleepDisabled);
    EXPECT_EQ(reading->holders, (std::vector<std::string>{"backup-tool", "player"}));
    EXPECT_EQ(reading->sleepMinutes, 30);

    auto never = PowerProbe::parseLogind(loaded, R"j({"type":"a(ssssuu)","data":[[]]})j",
                                         "{\"type\":\"s\",\"data\":\"ignore\"}\n{\"type\":\"t\",\"data\":1800000000}\n");
    ASSERT_TRUE(never);
    EXPECT_FALSE(never->sleepDisabled);
    EXPECT_TRUE(never->holders.empty());
    EXPECT_EQ(never->sleepMinutes, 0); // the idle action never sleeps

    auto noIdle = PowerProbe::parseLogind(loaded, inhibitors, "");
    ASSERT_TRUE(noIdle);
    EXPECT_FALSE(noIdle->sleepMinutes);

    EXPECT_FALSE(PowerProbe::parseLogind("Failed to connect to bus", inhibitors, idle));
    EXPECT_FALSE(PowerProbe::parseLogind(masked, "{\"type\":\"s\",\"data\":\"x\"}", idle));
}

namespace {

std::string script(const std::string& name, const std::string& body) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

} // namespace

TEST(PowerProbe, AsksTheToolAndGivesNothingWhenItFails) {
    const std::string fake = script("busctl-fake", R"sh(
case "$*" in
  *LoadState*) echo '{"type":"s","data":"masked"}' ;;
  *ListInhibitors*) echo '{"type":"a(ssssuu)","data":[[["sleep","caffeine","x","block",1,2]]]}' ;;
  *IdleAction*) echo '{"type":"s","data":"suspend"}'; echo '{"type":"t","data":600000000}' ;;
  *) exit 1 ;;
esac
)sh");
    auto reading = PowerProbe::read(fake);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->sleepDisabled);
    EXPECT_EQ(reading->holders, std::vector<std::string>{"caffeine"});
    EXPECT_EQ(reading->sleepMinutes, 10);

    EXPECT_FALSE(PowerProbe::read(script("busctl-failing", "echo 'no bus' >&2; exit 1\n")));
    EXPECT_FALSE(PowerProbe::read("/nonexistent/busctl"));
    EXPECT_FALSE(PowerProbe::read(script("busctl-slow", "exec sleep 30\n"), 0.2)); // stopped at the limit
}
