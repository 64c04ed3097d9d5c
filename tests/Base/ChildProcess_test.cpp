// SPDX-License-Identifier: MIT
#include <Base/ChildProcess.h>
#include <Base/Utf8.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

using namespace base;
using namespace std::chrono_literals;

namespace {

ChildProcess shell(std::string script) {
    return ChildProcess({"/bin/sh", "-c", std::move(script)});
}

std::chrono::steady_clock::duration timed(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

} // namespace

TEST(ChildProcess, CapturesStreamsStatusInputFolderAndEnvironment) {
    auto plain = shell("echo out; echo err >&2; exit 3").run();
    ASSERT_TRUE(plain.ok()) << plain.error().description;
    EXPECT_EQ(plain->standardOutput, "out\n");
    EXPECT_EQ(plain->standardError, "err\n");
    EXPECT_EQ(plain->exitCode, 3);
    EXPECT_FALSE(plain->signal.has_value());
    EXPECT_FALSE(plain->succeeded());

    ChildProcess merged = shell("echo one; echo two >&2; echo three");
    merged.mergeStandardError = true;
    auto both = merged.run();
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(both->standardOutput, "one\ntwo\nthree\n");
    EXPECT_EQ(both->standardError, "");

    // A megabyte through cat: input and output must flow at the same time.
    ChildProcess cat({"cat"});
    cat.standardInput.assign(1 << 20, 'q');
    cat.standardInput += "end";
    auto echoed = cat.run();
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(echoed->standardOutput, cat.standardInput);
    EXPECT_TRUE(echoed->succeeded());

    auto folder = std::filesystem::temp_directory_path();
    ChildProcess placed = shell("pwd; echo \"$GREETING|$HOME\"");
    placed.workingDirectory = folder;
    placed.environment = std::vector<std::string>{"GREETING=hello world", "PATH=/usr/bin:/bin"};
    auto seen = placed.run();
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen->standardOutput,
              std::filesystem::canonical(folder).string() + "\nhello world|\n");

    // Arguments are never interpreted by a shell.
    auto literal = ChildProcess({"printf", "%s", "$(echo no); rm -rf /"}).run();
    ASSERT_TRUE(literal.ok());
    EXPECT_EQ(literal->standardOutput, "$(echo no); rm -rf /");
}

TEST(ChildProcess, StartFailuresAreClearValues) {
    struct Case {
        ChildProcess child;
        ChildProcessErrorKind kind;
    };
    ChildProcess inMissingFolder({"/bin/true"});
    inMissingFolder.workingDirectory = "/no/such/folder/here";
    const Case cases[] = {
        {ChildProcess({"pelmora-no-such-program"}), ChildProcessErrorKind::programNotFound},
        {ChildProcess({"/no/such/program"}), ChildProcessErrorKind::programNotFound},
        {inMissingFolder, ChildProcessErrorKind::badWorkingDirectory},
        {ChildProcess({"/etc/hostname"}), ChildProcessErrorKind::cannotStart}, // not executable
        {ChildProcess{}, ChildProcessErrorKind::cannotStart},
    };
    for (const auto& c : cases) {
        auto result = c.child.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().description;
        EXPECT_FALSE(result.error().description.empty());
    }
}

// Waits for a file a child writes in the end, a fresh one each time; the wall clock only
// bounds a failing wait.
static std::string awaitedFile(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ChildProcess, DetachedProgramsLeadTheirOwnSessionAndAreReaped) {
    char pattern[] = "/tmp/pelmora-detached-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    // The child names itself, its session and its folder, then lives on past anything we wait.
    ChildProcess program = shell("read -r pid comm state ppid group session rest < /proc/$$/stat; "
                                 "echo \"$pid $group $session $(pwd)\" > report.part; mv report.part report; "
                                 "while [ ! -e stop ]; do sleep 0.05; done");
    program.workingDirectory = folder;
    program.timeLimit = 50ms; // means nothing to a detached program
    auto started = program.startDetached();
    ASSERT_TRUE(started.ok()) << started.error().description;
    std::istringstream report(awaitedFile(folder / "report"));
    long pid = 0, group = 0, session = 0;
    std::string where;
    report >> pid >> group >> session >> where;
    EXPECT_EQ(pid, *started);
    EXPECT_EQ(session, pid);
    EXPECT_EQ(group, pid);
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
    EXPECT_EQ(where, std::filesystem::canonical(folder).string());

    // Still running past its "time limit": a waited-for child started after it, with the same
    // limit, has been ended by that limit by then. Once it ends nothing is left of it.
    ChildProcess witness = shell("sleep 30");
    witness.timeLimit = program.timeLimit;
    witness.killGrace = 50ms;
    const auto witnessed = witness.run();
    ASSERT_TRUE(witnessed.ok());
    ASSERT_TRUE(witnessed->timedOut) << "the limit never acted, so the check below would prove nothing";
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    std::ofstream(folder / "stop").put('x');
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::filesystem::exists(proc)) << "left as a zombie";
    std::filesystem::remove_all(folder);

    ChildProcess missing({"pelmora-no-such-program"});
    auto notFound = missing.startDetached();
    ASSERT_FALSE(notFound.ok());
    EXPECT_EQ(notFound.error().kind, ChildProcessErrorKind::programNotFound);
    ChildProcess nowhere({"/bin/true"});
    nowhere.workingDirectory = "/no/such/folder/here";
    auto badFolder = nowhere.startDetached();
    ASSERT_FALSE(badFolder.ok());
    EXPECT_EQ(badFolder.error().kind, ChildProcessErrorKind::badWorkingDirectory);
}

TEST(ChildProcess, TimeLimitEndsAChildThatIgnoresTerminate) {
    ChildProcess stubborn = shell("trap '' TERM; echo waiting; sleep 30; echo never");
    stubborn.timeLimit = 200ms;
    stubborn.killGrace = 300ms;
    Result<ChildProcessResult, ChildProcessError> result = Failure{ChildProcessError{}};
    auto took = timed([&] { result = stubborn.run(); });
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->signal, SIGKILL);
    EXPECT_EQ(result->standardOutput, "waiting\n");
    EXPECT_LT(took, 5s);
}

TEST(ChildProcess, StopTokenEndsTheChildAndItsGroup) {
    std::stop_source stopper;
    ChildProcess sleeper = shell("sleep 30 & wait");
    sleeper.killGrace = 5s;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stopper.request_stop();
    });
    Result<ChildProcessResult, ChildProcessError> result = Failure{ChildProcessError{}};
    auto took = timed([&] { result = sleeper.run(stopper.get_token()); });
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(result->signal, SIGTERM);
    // The grandchild got the signal too, so its copy of the output pipe closed at once.
    EXPECT_LT(took, 3s);
}

TEST(ChildProcess, GrandchildHoldingThePipeDoesNotHangTheRead) {
    ChildProcess child = shell("(sleep 3; echo late) & echo done");
    child.drainAfterExit = 200ms;
    Result<ChildProcessResult, ChildProcessError> result = Failure{ChildProcessError{}};
    auto took = timed([&] { result = child.run(); });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->standardOutput, "done\n");
    EXPECT_LT(took, 2s);
}

TEST(ChildProcess, OutputPastTheCapIsDroppedWithoutBlockingTheChild) {
    ChildProcess loud =
        shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; echo finished >&2");
    loud.outputLimit = 1000;
    auto result = loud.run();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->standardOutput, std::string(1000, '\0'));
    EXPECT_EQ(result->standardError.size(), 1000u);
    EXPECT_TRUE(result->outputTruncated);
    EXPECT_TRUE(result->errorTruncated);

    // A child that writes without pause still meets its time limit.
    ChildProcess endless({"yes"});
    endless.outputLimit = 100;
    endless.timeLimit = 300ms;
    Result<ChildProcessResult, ChildProcessError> stopped = Failure{ChildProcessError{}};
    auto took = timed([&] { stopped = endless.run(); });
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->timedOut);
    EXPECT_EQ(stopped->standardOutput.size(), 100u);
    EXPECT_LT(took, 5s);
}

TEST(ChildProcess, InvalidUtf8OutputComesBackAsWritten) {
    auto result = ChildProcess({"printf", "\\377ok\\303"}).run();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->standardOutput, "\xffok\xc3");
    EXPECT_FALSE(isValidUtf8(result->standardOutput));
    EXPECT_EQ(makeValidUtf8(result->standardOutput), "\uFFFDok\uFFFD");
}

TEST(ChildProcess, AWatcherSeesTheOutputWhileItComes) {
    // The watcher sees every byte as it is read, also past the kept limit.
    ChildProcess child = shell("echo first; read line; echo \"$line\"; echo last");
    child.outputLimit = 6;
    std::string seen;
    int calls = 0;
    child.standardInput = "second\n";
    child.onOutput = [&](std::string_view chunk) {
        seen += chunk;
        ++calls;
    };
    auto ran = child.run();
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(seen, "first\nsecond\nlast\n");
    EXPECT_GE(calls, 1);
    EXPECT_EQ(ran->standardOutput, "first\n");
    EXPECT_TRUE(ran->outputTruncated);
}
