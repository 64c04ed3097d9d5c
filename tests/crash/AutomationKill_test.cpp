// SPDX-License-Identifier: MIT
// The automations engine in a child process with a real watched folder, killed with SIGKILL at
// random moments while files land and its runs rename, wait and move them; started again after
// each kill. In the end every file has run once: each is in the out folder under the name its one
// rename gave it, none is left behind and none was renamed twice.
#include "automations/AutomationEngine.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

AutomationStep killStep(AutomationStep::Kind kind, std::string text = {}, std::int64_t number = 0) {
    AutomationStep s;
    s.kind = kind;
    s.text = std::move(text);
    s.number = number;
    return s;
}

std::set<std::string> killNamesIn(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!it->path().filename().string().starts_with('.'))
            out.insert(it->path().filename().string());
    return out;
}

// The program: its automation made at the first start, then time running as fast as it can with
// the folder's news read at every turn. "R" once started; "D" after `turns` turns, then it ends.
[[noreturn]] void runProgram(const fs::path& home, int tell, int turns) {
    ManualRunLoop loop;
    AutomationEngine::Hosts hosts{loop};
    hosts.store = home / "data" / "automations.json";
    AutomationEngine engine(std::move(hosts));
    engine.start();
    if (engine.items().empty()) {
        Automation a;
        a.name = "Tidy";
        a.trigger.kind = AutomationTrigger::Kind::fileAdded;
        a.trigger.text = (home / "in").string();
        a.steps = {killStep(AutomationStep::Kind::renameFile, "{name} ran"), killStep(AutomationStep::Kind::wait, {}, 1),
                   killStep(AutomationStep::Kind::moveFile, (home / "out").string())};
        engine.add(a);
    }
    (void)!::write(tell, "R", 1);
    for (int turn = 0; turns < 0 || turn < turns; ++turn) {
        if (FolderWatcher* watcher = engine.watcher(home / "in"))
            watcher->pump();
        loop.advance(std::chrono::milliseconds(100));
        loop.runPending();
    }
    (void)!::write(tell, "D", 1);
    ::_exit(0);
}

class AutomationKill : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelmora-autokill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "in");
        fs::create_directories(home / "out");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Starts the program; `whileRunning` is called once it said it started. With `turns` < 0 it
    // is killed after `killAfter` microseconds, otherwise it runs to its end.
    void start(int turns, useconds_t killAfter, const std::function<void()>& whileRunning) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            runProgram(home, pipe[1], turns);
        }
        ::close(pipe[1]);
        char said = 0;
        ASSERT_EQ(::read(pipe[0], &said, 1), 1);
        ASSERT_EQ(said, 'R');
        whileRunning();
        if (turns < 0) {
            ::usleep(killAfter);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(pipe[0]);
        if (turns >= 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    void drop(int n) { std::ofstream(home / "in" / (std::to_string(n) + ".txt")) << std::string(100, 'x'); }

    fs::path home;
};

TEST_F(AutomationKill, EveryFileDroppedAroundAKillRunsOnceAfterTheRestart) {
    std::mt19937 random(20261230);
    // The first start makes the automation; from then on, what lands while it is down is news.
    start(-1, 20000, [] {});
    int dropped = 0;
    for (int kill = 0; kill < 30; ++kill) {
        for (int i = 0; i < 3; ++i)
            drop(++dropped);
        const useconds_t after = std::uniform_int_distribution<useconds_t>(0, 6000)(random);
        start(-1, after, [&] {
            for (int i = 0; i < 2; ++i)
                drop(++dropped);
        });
    }
    // A start left to run its course: 500 virtual seconds, long enough for every file.
    start(5000, 0, [] {});

    std::set<std::string> expected;
    for (int n = 1; n <= dropped; ++n)
        expected.insert(std::to_string(n) + " ran.txt");
    const std::set<std::string> out = killNamesIn(home / "out");
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), out.begin(), out.end(), std::back_inserter(missing));
    std::set_difference(out.begin(), out.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << dropped << " never ran, the first " << missing.front();
    EXPECT_TRUE(extra.empty()) << "ran twice or under another name: " << extra.front();
    EXPECT_TRUE(killNamesIn(home / "in").empty()) << "left behind: " << *killNamesIn(home / "in").begin();
}

} // namespace
