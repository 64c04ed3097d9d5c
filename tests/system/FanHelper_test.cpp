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

#include <cstring>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// The exit status of a child that should end at once; one that runs on is killed after five
// seconds and counts as a failure (-1).
int statusWithin(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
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

TEST_F(HwmonTree, ControlFilesThatAreLinksAreNeverWrittenThrough) {
    // A link planted for each control file, to a file of someone else's.
    const std::vector<std::string> planted = {"hwmon0/pwm1", "hwmon0/pwm1_enable", "hwmon1/fan1_target"};
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const fs::path victim = root / ("victim" + std::to_string(i));
        writeSys(victim, "precious");
        fs::remove(hwmon / planted[i]);
        fs::create_symlink(victim, hwmon / planted[i]);
    }
    HwmonFans fans(hwmon);
    fans.hold(3000);
    fans.release();
    for (std::size_t i = 0; i < planted.size(); ++i)
        EXPECT_EQ(readSys(root / ("victim" + std::to_string(i))), "precious") << planted[i];
    // What is not a link is still driven.
    EXPECT_EQ(readSys(hwmon / "hwmon1/pwm1_enable"), "5");
}

TEST(FanHelperArguments, ThroughPkexecOnlyTheFixedLineForTheCallerIsTaken) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::string_view> pkexecUid;
        bool taken;
    };
    const std::vector<Case> cases = {
        {{"--serve", "--owner", "1000"}, std::nullopt, true},
        {{"--serve", "--owner", "1000", "--socket", "/tmp/s", "--hwmon", "/tmp/h", "--silence", "5"}, std::nullopt, true},
        {{"--serve", "--owner", "1000"}, "1000", true},
        {{"--serve", "--owner", "1001"}, "1000", false},
        {{"--owner", "1000", "--serve"}, "1000", false},
        {{"--serve", "--owner", "1000", "--socket", "/etc/shadow"}, "1000", false},
        {{"--serve", "--owner", "1000", "--hwmon", "/home/x"}, "1000", false},
        {{"--serve", "--owner", "1000", "--silence", "5"}, "1000", false},
        {{"--serve", "--owner", "1000"}, "", false},
        {{"--serve", "--owner", "1000"}, "x", false},
    };
    for (const Case& c : cases) {
        const auto command = parseFanHelperCommand(c.arguments, c.pkexecUid);
        EXPECT_EQ(command.has_value(), c.taken) << c.arguments.size() << " " << c.pkexecUid.value_or("(none)");
        if (command && c.taken) {
            EXPECT_EQ(command->owner, 1000u);
        }
    }
    const auto tests = parseFanHelperCommand({"--serve", "--owner", "7", "--socket", "/tmp/s", "--hwmon", "/tmp/h"},
                                             std::nullopt);
    ASSERT_TRUE(tests);
    EXPECT_EQ(tests->socketPath, "/tmp/s");
    EXPECT_EQ(tests->hwmon, "/tmp/h");
    const auto fixed = parseFanHelperCommand({"--serve", "--owner", "7"}, "7");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->socketPath, "/run/com.pelmora.fans.sock");
    EXPECT_EQ(fixed->hwmon, "/sys/class/hwmon");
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

// The program, started through pkexec with more than its fixed line, touches nothing.
TEST(FanHelperArguments, ThroughPkexecAPathNamedAsItsSocketIsLeftAlone) {
    char pattern[] = "/tmp/pelmora-fanargs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path victim = folder / "victim";
    writeSys(victim, "precious");
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/pelmora-fan-helper";
    const std::string uid = std::to_string(::getuid());
    std::vector<std::string> arguments = {program, "--serve", "--owner", uid, "--socket", victim.string(),
                                          "--hwmon", folder.string()};
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string caller = "PKEXEC_UID=" + uid;
    std::vector<char*> env = {caller.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
    const int status = statusWithin(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_EQ(readSys(victim), "precious");
    fs::remove_all(folder);
}

// What lies at the socket's path and is not a socket of the owner's stays; a file put in the
// socket's place while it runs stays too.
TEST_F(FanHelperProgram, RemovesOnlyItsOwnSocket) {
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/pelmora-fan-helper";
    const fs::path path = root / "fans.sock";
    const fs::path elsewhere = root / "elsewhere";
    writeSys(elsewhere, "precious");
    const std::vector<std::function<void()>> plant = {
        [&] { writeSys(path, "precious"); },
        [&] { fs::create_symlink(elsewhere, path); },
        [&] { fs::create_directory(path); },
    };
    for (std::size_t i = 0; i < plant.size(); ++i) {
        plant[i]();
        const std::string ownerText = std::to_string(::getuid());
        std::vector<std::string> arguments = {program, "--serve", "--owner", ownerText, "--socket", path.string(),
                                              "--hwmon", hwmon.string()};
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        const int status = statusWithin(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << i;
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << i;
        EXPECT_FALSE(fs::is_socket(fs::symlink_status(path))) << i;
        EXPECT_EQ(readSys(elsewhere), "precious") << i;
        fs::remove(path);
    }
    // While it runs its socket is replaced: at the end the replacement is left.
    start(::getuid());
    const fs::path replacement = root / "replacement";
    writeSys(replacement, "precious");
    fs::rename(replacement, socket);
    const int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readSys(socket), "precious");
}

// Started by the service manager on its own socket (LISTEN_FDS), the helper serves it and
// leaves it to the manager at the end.
TEST_F(FanHelperProgram, ServesTheSocketItIsHandedAndLeavesIt) {
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/pelmora-fan-helper";
    const fs::path path = root / "handed.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string ownerText = std::to_string(::getuid());
    // The path it would make of its own is elsewhere: it must not be made.
    const fs::path own = root / "own.sock";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(listener, 3);
        const std::string pid = std::to_string(::getpid());
        ::setenv("LISTEN_PID", pid.c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
        ::execl(program.c_str(), program.c_str(), "--serve", "--owner", ownerText.c_str(), "--socket", own.c_str(),
                "--hwmon", hwmon.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(listener);
    pid = child;
    // The socket is listening before the helper starts: the first exchange waits for it (at most
    // the exchange's own two seconds).
    const std::optional<std::string> reply = FanControl::exchange("hello", path.string());
    EXPECT_EQ(reply, "ok pelmora-fans 1");
    EXPECT_EQ(FanControl::exchange("set 3000", path.string()), "ok");
    EXPECT_EQ(readSys(hwmon / "hwmon1/fan1_target"), "3000");
    EXPECT_FALSE(fs::exists(fs::symlink_status(own)));
    const int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readSys(hwmon / "hwmon0/pwm1_enable"), "2");
}

} // namespace fanhelper_test
