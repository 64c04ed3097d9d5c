// SPDX-License-Identifier: MIT
// The real program's front: its command-line modes map none of the desktop's libraries, and
// without its desktop part it says so instead of starting.
#include "../spine/BusProcesses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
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

namespace {

// What the dynamic loader loaded, as it tells with LD_DEBUG=files: the names of the files, each
// once, whether the program needed them at its start or opened them later.
std::set<std::string> loadedLibraries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0)
            continue;
        std::istringstream lines(frontFileText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("file=");
            if (at == std::string::npos)
                continue;
            const auto end = line.find_first_of(" [;", at + 5);
            names.insert(std::filesystem::path(line.substr(at + 5, end - at - 5)).filename().string());
        }
    }
    return names;
}

} // namespace

// The report and the hook's events load the bus library only to dial the running copy, and never
// libcrypto: each of them binds all its symbols on loading, which every start would pay for.
TEST(Front, TheReportAndAQuietHookLoadNeitherTheBusNorTheCipherLibraries) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input; // the hook's event, on standard input
        bool dialsTheBus;
    };
    const std::vector<Case> cases = {
        {"report", {"--agent-report"}, "", false},
        {"watch", {"--agent-watch", "0"}, "", false},
        {"quiet hook", {"--agent-hook"}, R"({"hook_event_name":"Notification","notification_type":"permission_prompt"})", false},
        {"prompt hook", {"--agent-hook"}, R"({"hook_event_name":"UserPromptSubmit","session_id":"s","prompt":"hi"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // A transcript to read, so that the scan's workers and parsers run too.
        const auto project = scratch.path() / ".claude/projects/-home-dev-proj";
        std::filesystem::create_directories(project);
        std::ofstream(project / "s.jsonl")
            << R"({"type":"user","message":{"role":"user","content":"hi"},"uuid":"u1","timestamp":"2026-12-16T19:44:57.249Z","cwd":"/home/dev/proj","sessionId":"s"})"
            << "\n";
        const auto ld = scratch.path() / "ld-out";
        std::filesystem::create_directories(ld);
        const auto event = scratch.path() / "event.json";
        std::ofstream(event) << c.input;
        // A bus address where no bus listens: dialling it fails at once, after loading the library.
        const std::vector<std::string> env = {"HOME=" + scratch.path().string(),
                                              "PELMORA_HOME=" + (scratch.path() / ".pelmora").string(),
                                              "XDG_RUNTIME_DIR=" + scratch.path().string(),
                                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch.path() / "no-bus").string(),
                                              "PATH=/usr/bin:/bin", "LD_DEBUG=files",
                                              "LD_DEBUG_OUTPUT=" + (ld / "ld").string()};
        std::vector<std::string> argv = {kFrontProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto log = scratch.path() / "out";
        const std::string input = event.string();
        Child run(argv, env, log, [input] {
            const int fd = ::open(input.c_str(), O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
        });
        ASSERT_EQ(run.exitCode(), 0) << frontFileText(log);
        const std::set<std::string> loaded = loadedLibraries(ld);
        ASSERT_TRUE(loaded.contains("libc.so.6")) << ::testing::PrintToString(loaded);
        EXPECT_EQ(loaded.contains("libsystemd.so.0"), c.dialsTheBus) << ::testing::PrintToString(loaded);
        EXPECT_FALSE(loaded.contains("libcrypto.so.3"));
        if (!c.dialsTheBus) {
            for (const char* library : {"libgcrypt.so.20", "liblzma.so.5", "libzstd.so.1", "libcap.so.2"})
                EXPECT_FALSE(loaded.contains(library)) << library;
        }
    }
}
