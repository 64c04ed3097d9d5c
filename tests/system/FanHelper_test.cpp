// SPDX-License-Identifier: MIT
#include "system/FanControl.h"
#include "system/FanHelper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pelmora;
using namespace std::chrono_literals;

namespace fanhelper_test {

namespace fs = std::filesystem;

void writeSys(const fs::path& file, const std::string& value) {
    std::ofstream(file) << value << "\n";
}

std::string readSys(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

// Runs the check in a child process as another user (nobody, when the tests run as root): its
// exit status, 0 for a pass.
int asStranger(const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A hwmon tree as the kernel shows it: hwmon0 with a pwm fan (automatic control, 2), hwmon1
// with a fan that takes a target speed, and hwmon2 with a sensor and no fan.
class HwmonTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-hwmon-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        hwmon = root / "hwmon";
        fs::create_directories(hwmon / "hwmon0");
        fs::create_directories(hwmon / "hwmon1");
        fs::create_directories(hwmon / "hwmon2");
        writeSys(hwmon / "hwmon0/fan1_input", "2100");
        writeSys(hwmon / "hwmon0/fan1_min", "1000");
        writeSys(hwmon / "hwmon0/fan1_max", "5000");
        writeSys(hwmon / "hwmon0/pwm1", "90");
        writeSys(hwmon / "hwmon0/pwm1_enable", "2");
        writeSys(hwmon / "hwmon1/fan1_input", "1800");
        writeSys(hwmon / "hwmon1/fan1_min", "1300");
        writeSys(hwmon / "hwmon1/fan1_max", "5800");
        writeSys(hwmon / "hwmon1/fan1_target", "1800");
        writeSys(hwmon / "hwmon1/pwm1_enable", "5");
        writeSys(hwmon / "hwmon2/temp1_input", "51000");
    }
    void TearDown() override {
        std::error_code error;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(root, error);
    }

    fs::path root;
    fs::path hwmon;
};

TEST_F(HwmonTree, SetHoldsEachFanWithinItsOwnLimitsAndAutoHandsBack) {
    HwmonFans fans(hwmon);
    ASSERT_EQ(fans.fans().size(), 2u);
    struct Case {
        int rpm;
        std::string pwm;    // hwmon0: duty over 1000..5000
        std::string target; // hwmon1: clamped to 1300..5800
    };
    for (const Case& c : {Case{3000, "128", "3000"}, Case{900, "0", "1300"}, Case{9000, "255", "5800"}}) {
        ASSERT_TRUE(fans.hold(c.rpm));
        EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "1");
        EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1"), c.pwm) << c.rpm;
        EXPECT_EQ(readSys(hwmon / "hwmon1/pwm1_enable"), "1");
        EXPECT_EQ(readSys(hwmon / "hwmon1/fan1_target"), c.target) << c.rpm;
    }
    fans.release();
    // Each fan's own automatic setting comes back.
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "2");
    EXPECT_EQ(readSys(hwmon / "hwmon1/pwm1_enable"), "5");
}

TEST_F(HwmonTree, FansThatCannotBeDrivenAreLeftOut) {
    // Unwritable control files (checked as a user who may not write them), and limits with no
    // range.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(hwmon / "hwmon0/pwm1", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    writeSys(hwmon / "hwmon1/fan1_min", "5800");
    const fs::path tree = hwmon;
    EXPECT_EQ(asStranger([tree] {
                  HwmonFans fans(tree);
                  if (!fans.fans().empty() || fans.hold(3000))
                      return 1;
                  FanHelper helper(fans, std::chrono::seconds(60));
                  return helper.answer("set 3000", FanHelper::Clock::now()) == "error no fans" && !helper.holding() ? 0 : 2;
              }),
              0);
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1"), "90");
    // A tree without hwmon fans at all.
    HwmonFans none(root / "missing");
    EXPECT_TRUE(none.fans().empty());
    EXPECT_FALSE(none.hold(3000));
}

TEST(FanHelperTest, AnswersAndTheSilenceRule) {
    MemoryFans fans;
    fans.list = {DrivenFan{"a", 1200, 6000}, DrivenFan{"b", 1300, 5800}};
    FanHelper helper(fans, 60s);
    const auto t0 = FanHelper::Clock::time_point{} + 1000s;
    struct Case {
        std::string line;
        std::string reply;
    };
    for (const Case& c : {Case{"hello", "ok pelmora-fans 1"}, Case{"set", "error unknown request"},
                          Case{"set ", "error bad speed"}, Case{"set -5", "error bad speed"},
                          Case{"set 12x", "error bad speed"}, Case{"set 99999999999", "error bad speed"},
                          Case{"rm -rf /", "error unknown request"}, Case{"", "error unknown request"}})
        EXPECT_EQ(helper.answer(c.line, t0), c.reply) << c.line;
    EXPECT_FALSE(helper.holding());
    EXPECT_EQ(helper.answer("set 9000", t0), "ok");
    EXPECT_EQ(fans.held, (std::vector<std::optional<int>>{6000, 5800}));
    // Requests keep the speed; a minute without one hands the fans back.
    helper.tick(t0 + 59s);
    EXPECT_TRUE(helper.holding());
    EXPECT_EQ(helper.answer("set 3000", t0 + 50s), "ok");
    helper.tick(t0 + 109s);
    EXPECT_TRUE(helper.holding());
    helper.tick(t0 + 110s);
    EXPECT_FALSE(helper.holding());
    EXPECT_EQ(fans.held, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(helper.answer("set 3000", t0 + 200s), "ok");
    EXPECT_EQ(helper.answer("auto", t0 + 201s), "ok");
    EXPECT_EQ(fans.held, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
}

// --- the real program on a fixture tree and a socket in a temporary folder

class FanHelperProgram : public HwmonTree {
protected:
    void TearDown() override {
        stop();
        HwmonTree::TearDown();
    }

    void start(uid_t owner) {
        socket = (root / "fans.sock").string();
        const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/pelmora-fan-helper";
        const std::string ownerText = std::to_string(owner);
        const std::string hwmonText = hwmon.string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"),
                                   const_cast<char*>("--owner"), const_cast<char*>(ownerText.c_str()),
                                   const_cast<char*>("--hwmon"), const_cast<char*>(hwmonText.c_str()),
                                   const_cast<char*>("--socket"), const_cast<char*>(socket.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Ready once the socket is there.
        for (int i = 0; i < 1000 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(socket));
    }

    int stop() {
        if (pid <= 0)
            return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    std::string socket;
};

TEST_F(FanHelperProgram, ServesItsOwnerAndHandsTheFansBack) {
    start(::getuid());
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(FanControl::exchange("hello", socket), "ok pelmora-fans 1");
    EXPECT_EQ(FanControl::exchange("set 3000", socket), "ok");
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "1");
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1"), "128");
    EXPECT_EQ(readSys(hwmon / "hwmon1/fan1_target"), "3000");
    EXPECT_EQ(FanControl::exchange("auto", socket), "ok");
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "2");
    EXPECT_EQ(readSys(hwmon / "hwmon1/pwm1_enable"), "5");
    // Garbage and an overlong line are answered with an error; the helper carries on.
    EXPECT_EQ(FanControl::exchange("set lots", socket), "error bad speed");
    EXPECT_EQ(FanControl::exchange(std::string(400, 'x'), socket), "error request too long");
    EXPECT_EQ(FanControl::exchange("set 5000", socket), "ok");
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "1");
    // Stopping hands the fans back and takes the socket away.
    const int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "2");
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(FanHelperProgram, RefusesOtherUsers) {
    // As root the stranger is nobody; otherwise the helper serves someone else.
    const bool root = ::getuid() == 0;
    start(root ? ::getuid() : ::getuid() + 1);
    // Past the socket's own mode, the peer's credentials still decide.
    fs::permissions(root ? fs::path(socket).parent_path() : fs::path(socket), fs::perms::all, fs::perm_options::add);
    fs::permissions(socket, fs::perms::all, fs::perm_options::add);
    const std::string path = socket;
    EXPECT_EQ(asStranger([path] {
                  return !FanControl::exchange("hello", path) && !FanControl::exchange("set 3000", path) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "2");
    // The owner is still served.
    if (root) {
        EXPECT_EQ(FanControl::exchange("hello", socket), "ok pelmora-fans 1");
    }
}

TEST(FanHelperArguments, BadArgumentsStartNothing) {
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/pelmora-fan-helper";
    for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"--serve"}, {"--serve", "--owner", "me"},
                                               {"--serve", "--owner", "-1"}, {"--owner", "1000"}}) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    }
}

} // namespace fanhelper_test
