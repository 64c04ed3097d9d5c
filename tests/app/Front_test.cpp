// SPDX-License-Identifier: MIT
// The real program's front: its command-line modes map none of the desktop's libraries, and
// without its desktop part it says so instead of starting.
#include "../spine/BusProcesses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace pelmora::test;

namespace {

const std::string kFrontProgram = std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA";

std::string frontFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Blocked in read(2) on its standard input: everything it loads before an event is loaded.
bool frontBlockedReading(pid_t pid) {
    std::istringstream line(frontFileText("/proc/" + std::to_string(pid) + "/syscall"));
    int number = -1;
    long fd = -1;
    line >> number >> std::hex >> fd;
    return number == 0 && fd == 0;
}

} // namespace

TEST(Front, HookModeMapsNoDesktopLibrary) {
    Scratch scratch;
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const int readEnd = input[0];
    const std::vector<std::string> env = {"HOME=" + scratch.path().string(), "PELMORA_HOME=" + scratch.path().string(),
                                          "XDG_RUNTIME_DIR=" + scratch.path().string(), "PATH=/usr/bin:/bin"};
    const auto log = scratch.path() / "hook.out";
    Child hook({kFrontProgram, "--agent-hook"}, env, log, [readEnd] { ::dup2(readEnd, STDIN_FILENO); });
    ::close(input[0]);
    ASSERT_TRUE(eventually([&] { return !hook.running() || frontBlockedReading(hook.pid()); }));
    ASSERT_TRUE(hook.running());
    const std::string maps = frontFileText("/proc/" + std::to_string(hook.pid()) + "/maps");
    EXPECT_NE(maps.find("libc.so"), std::string::npos);
    for (const char* library : {"libQt6", "libX11", "libxcb", "libpulse", "libsecret", "libcurl", "libglib", "libdbus-1",
                                "libPELMORADesktop"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    // An event that is no event, and no bus: it ends at once and says nothing.
    ASSERT_EQ(::write(input[1], "{}", 2), 2);
    ::close(input[1]);
    EXPECT_EQ(hook.exitCode(), 0);
    EXPECT_EQ(frontFileText(log), "");
}

TEST(Front, WithoutItsDesktopPartItSaysSo) {
    Scratch scratch;
    std::filesystem::create_directories(scratch.path() / "bin");
    const auto copy = scratch.path() / "bin/PELMORA";
    std::filesystem::copy_file(kFrontProgram, copy);
    const std::vector<std::string> env = {"HOME=" + scratch.path().string(), "PELMORA_HOME=" + scratch.path().string(),
                                          "PATH=/usr/bin:/bin"};
    {
        const auto log = scratch.path() / "app.out";
        Child app({copy.string(), "--background"}, env, log);
        EXPECT_EQ(app.exitCode(), 127);
        const std::string said = frontFileText(log);
        EXPECT_NE(said.find("PELMORA: cannot open the desktop part"), std::string::npos) << said;
        EXPECT_NE(said.find((scratch.path() / "lib/libPELMORADesktop.so").string()), std::string::npos) << said;
    }
    // The command-line modes do not need it.
    const auto log = scratch.path() / "report.out";
    Child report({copy.string(), "--agent-report"}, env, log);
    EXPECT_EQ(report.exitCode(), 0);
    EXPECT_NE(frontFileText(log).find("claude: not installed"), std::string::npos) << frontFileText(log);
}

// --help, --version and an unknown option answer from the front: a copy without its desktop part
// answers them, where starting the application would fail with 127.
TEST(Front, HelpVersionAndAnUnknownOptionAnswerWithoutStartingTheApplication) {
    Scratch scratch;
    std::filesystem::create_directories(scratch.path() / "bin");
    const auto copy = scratch.path() / "bin/PELMORA";
    std::filesystem::copy_file(kFrontProgram, copy);
    const std::vector<std::string> env = {"HOME=" + scratch.path().string(), "PATH=/usr/bin:/bin"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "--dump-panels [FOLDER]"},
        {{"-h"}, 0, "--self-check"},
        {{"--background", "--help"}, 0, "Usage: PELMORA"},
        {{"--version"}, 0, "PELMORA " PELMORA_TEST_VERSION "\n"},
        {{"--bogus"}, 2, "PELMORA: unknown option --bogus"},
        {{"--background", "-x"}, 2, "unknown option -x"},
        {{"--dump-panels", "/tmp/folder", "--nope=1"}, 2, "unknown option --nope=1"},
        {{"--render-icon"}, 2, "PELMORA: --render-icon needs a folder"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> argv = {copy.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto log = scratch.path() / ("out" + std::to_string(index++));
        Child run(argv, env, log);
        EXPECT_EQ(run.exitCode(), c.status);
        EXPECT_NE(frontFileText(log).find(c.said), std::string::npos) << frontFileText(log);
    }
}
