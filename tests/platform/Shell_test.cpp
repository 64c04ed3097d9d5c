// SPDX-License-Identifier: MIT
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pelmora;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<Shell::Output> sh(const std::string& script, double timeout = 20) {
    return Shell::run("/bin/sh", {"-c", script}, timeout);
}

TEST(Shell, ProgramsThatCannotStartGiveNone) {
    EXPECT_EQ(Shell::run("/no/such/program", {}), std::nullopt);
    EXPECT_EQ(Shell::run("", {}), std::nullopt);
    // A bare name is a file in the working folder, never looked up in PATH.
    EXPECT_EQ(Shell::run("sh", {"-c", "true"}), std::nullopt);
    const auto plain = std::filesystem::temp_directory_path() / ("not-executable-" + std::to_string(::getpid()));
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    EXPECT_EQ(Shell::run(plain.string(), {}), std::nullopt);
    std::filesystem::remove(plain);
}

TEST(Shell, OutputAndErrorInterleavedWithTheExitStatus) {
    auto out = sh("echo one; echo two >&2; echo three; exit 3");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 3);
    EXPECT_EQ(out->text, "one\ntwo\nthree\n");
    // Arguments pass unchanged, with no shell in between.
    out = Shell::run("/usr/bin/printf", {"%s|", "a b", "$HOME", "\"q\"", "back\\slash"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "a b|$HOME|\"q\"|back\\slash|");
    // More than a pipe holds is read while the child runs.
    out = sh("head -c 1000000 /dev/zero | tr '\\0' a");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->text.size(), 1'000'000u);
    // Input is empty, so a reader ends at once.
    out = Shell::run("/bin/cat", {}, 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->text, "");
}

TEST(Shell, InvalidUtf8GivesEmptyTextWithTheRealStatus) {
    auto out = sh("printf 'ok \\377\\376'; exit 4");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 4);
    EXPECT_EQ(out->text, "");
    out = sh("printf 'caf\\303\\251'");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "caf\u00e9");
}

TEST(Shell, TheTimeLimitEndsTheChildWithTheTerminateSignal) {
    const auto start = Clock::now();
    auto out = sh("echo before; exec sleep 30", 0.3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 15);
    EXPECT_EQ(out->text, "before\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(Shell, WaitsAreBoundedWhenTheChildIgnoresTerminateOrAGrandchildHoldsTheOutput) {
    auto start = Clock::now();
    auto out = sh("trap '' TERM; echo stubborn; while :; do sleep 0.05; done", 0.3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 9) << "killed once the grace ran out";
    EXPECT_EQ(out->text, "stubborn\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));

    start = Clock::now();
    out = sh("sleep 30 & echo parent done", 60);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->text, "parent done\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(Shell, OutputBeyondTheCapIsCutAtACharacter) {
    // Three-byte characters, so the cap falls inside one.
    const std::size_t count = Shell::outputCap / 3 + 1000;
    auto out = Shell::run("/usr/bin/python3",
                          {"-c", "import sys; sys.stdout.buffer.write('\u20ac'.encode() * " + std::to_string(count) + ")"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
    ASSERT_FALSE(out->text.empty()) << "a cut character must not turn the whole text invalid";
    EXPECT_EQ(out->text.size(), Shell::outputCap / 3 * 3);
    EXPECT_EQ(out->text.substr(out->text.size() - 3), "\u20ac");
}

} // namespace
