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

TEST(PowerProbe, ReadsTimeSpansAndLogindSettings) {
    const std::pair<const char*, std::optional<double>> spans[] = {
        {"30min", 1800}, {"1h 30min", 5400}, {"90", 90}, {"2.5s", 2.5}, {"1d", 86400}, {"15 m", 900},
        {"", std::nullopt}, {"soon", std::nullopt}, {"5 parsecs", std::nullopt}, {"-3s", std::nullopt}};
    for (const auto& [text, seconds] : spans)
        EXPECT_EQ(PowerProbe::parseTimeSpan(text), seconds) << text;

    PowerProbe::IdleSetting idle;
    EXPECT_EQ(PowerProbe::idleMinutes(idle), 0); // logind's default never sleeps
    PowerProbe::parseLogindConfig("[Login]\n#IdleAction=suspend\nIdleAction=suspend\nIdleActionSec=20min\n", idle);
    EXPECT_EQ(PowerProbe::idleMinutes(idle), 20);
    PowerProbe::parseLogindConfig("[Login]\nIdleActionSec=bogus\n", idle); // a bad value keeps the earlier one
    EXPECT_EQ(PowerProbe::idleMinutes(idle), 20);
    PowerProbe::parseLogindConfig("IdleAction=lock\n", idle);
    EXPECT_EQ(PowerProbe::idleMinutes(idle), 0);

    EXPECT_EQ(PowerProbe::parseInhibitor("# private\nWHAT=idle:sleep:shutdown\nMODE=block\nWHO=backup-tool\n"),
              "backup-tool");
    EXPECT_FALSE(PowerProbe::parseInhibitor("WHAT=sleep\nMODE=delay\nWHO=NetworkManager\n"));
    EXPECT_FALSE(PowerProbe::parseInhibitor("WHAT=handle-lid-switch\nMODE=block\nWHO=gnome\n"));
    EXPECT_FALSE(PowerProbe::parseInhibitor("WHAT=sleep\nMODE=block\n"));
}

namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace

TEST(PowerProbe, ReadsTheSystemsFiles) {
    const fs::path root = fs::path(::testing::TempDir()) / "power-probe-tree";
    fs::remove_all(root);
    EXPECT_FALSE(PowerProbe::read(root)); // no systemd: nothing to ask

    fs::create_directories(root / "run/systemd/system");
    auto plain = PowerProbe::read(root);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (PowerReading{false, 0, {}}));

    put(root / "etc/systemd/logind.conf", "[Login]\nIdleAction=suspend\nIdleActionSec=45min\n");
    put(root / "usr/lib/systemd/logind.conf.d/10-vendor.conf", "[Login]\nIdleActionSec=5min\n");
    put(root / "etc/systemd/logind.conf.d/10-vendor.conf", "[Login]\nIdleActionSec=15min\n"); // hides the vendor's
    put(root / "run/systemd/inhibit/10", "WHAT=sleep\nMODE=block\nWHO=player\nWHY=video\n");
    put(root / "run/systemd/inhibit/10.ref", "");
    put(root / "run/systemd/inhibit/9", "WHAT=sleep:idle\nMODE=block\nWHO=backup\n");
    put(root / "run/systemd/inhibit/8", "WHAT=sleep\nMODE=delay\nWHO=NetworkManager\n");
    fs::create_directories(root / "etc/systemd/system");
    fs::create_symlink("/dev/null", root / "etc/systemd/system/sleep.target");
    auto reading = PowerProbe::read(root);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->sleepDisabled);
    EXPECT_EQ(reading->sleepMinutes, 15);
    EXPECT_EQ(reading->holders, (std::vector<std::string>{"backup", "player"}));
}

TEST(PowerProbe, TellsWhetherAnotherProcessKeepsTheDisplayOn) {
    EXPECT_EQ(PowerProbe::parseIdleInhibitor("WHAT=idle\nMODE=block\nWHO=player\nPID=412\n"), 412);
    EXPECT_EQ(PowerProbe::parseIdleInhibitor("WHAT=sleep:idle\nMODE=block\nPID=7\n"), 7);
    EXPECT_FALSE(PowerProbe::parseIdleInhibitor("WHAT=idle\nMODE=delay\nPID=7\n"));
    EXPECT_FALSE(PowerProbe::parseIdleInhibitor("WHAT=sleep\nMODE=block\nPID=7\n"));
    EXPECT_FALSE(PowerProbe::parseIdleInhibitor("WHAT=idle\nMODE=block\nPID=7x\n"));
    EXPECT_FALSE(PowerProbe::parseIdleInhibitor("WHAT=idle\nMODE=block\n"));

    const fs::path root = fs::path(::testing::TempDir()) / "power-probe-idle";
    fs::remove_all(root);
    EXPECT_FALSE(PowerProbe::displayHeldByOthers(100, root)) << "no inhibitors at all";
    put(root / "run/systemd/inhibit/3", "WHAT=idle\nMODE=block\nWHO=PELMORA\nPID=100\n");
    put(root / "run/systemd/inhibit/4", "WHAT=sleep\nMODE=block\nWHO=backup\nPID=200\n");
    EXPECT_FALSE(PowerProbe::displayHeldByOthers(100, root)) << "only our own hold and a sleep hold";
    put(root / "run/systemd/inhibit/5", "WHAT=idle\nMODE=block\nWHO=video\nPID=300\n");
    EXPECT_TRUE(PowerProbe::displayHeldByOthers(100, root));
}
