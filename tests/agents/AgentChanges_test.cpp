// SPDX-License-Identifier: MIT
#include "agents/AgentChanges.h"
#include "agents/AgentResults.h"

#include "host/ManualRunLoop.h"

#include "GitRepo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

using namespace pelmora;
using File = AgentRunResult::File;

namespace {

const std::optional<std::string> kGit = std::string("/usr/bin/git");

File file(std::string path, std::int64_t added, std::int64_t removed, std::string status) {
    File f;
    f.path = std::move(path);
    f.added = added;
    f.removed = removed;
    f.status = std::move(status);
    return f;
}

// A stand-in git: a shell script with the given body.
std::string fakeGit(const TempFolder& folder, const std::string& body) {
    const auto path = folder / "git";
    TempFolder::write(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
}

} // namespace

TEST(AgentChanges, OutsideARepositoryThereIsNothing) {
    TempFolder plain;
    TempFolder::write(plain / "a.txt", "hello\n");
    EXPECT_FALSE(AgentChanges::snapshot(plain.path(), kGit));
    EXPECT_EQ(AgentChanges::since(std::nullopt, plain.path(), kGit), AgentChanges::Found{});
    EXPECT_EQ(AgentChanges::since(std::nullopt, plain.path(), std::nullopt), AgentChanges::Found{});
}

TEST(AgentChanges, ComparesTwoSnapshotsWithoutTouchingTheIndexOrRefs) {
    // A hostile folder name: a leading hyphen, a quote and a space.
    GitRepo repo("-it's here");
    repo.write("a.txt", "one\ntwo\nthree\n");
    repo.write("old.txt", "moving\n");
    repo.write("gone.txt", "bye\n");
    repo.write("pic.bin", std::string("\0\1\2\3", 4));
    repo.commitAll();
    repo.write("staged.txt", "the person staged this\n");
    repo.run({"add", "staged.txt"});

    const std::string index = repo.gitFile("index");
    const std::string head = repo.gitFile("HEAD");
    const std::string ref = repo.gitFile("refs/heads/main");

    const auto start = AgentChanges::snapshot(repo.folder(), kGit);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->size(), 40u);

    repo.write("a.txt", "one\n2\nthree\nfour\n");
    std::filesystem::rename(repo.folder() / "old.txt", repo.folder() / "new.txt");
    std::filesystem::remove(repo.folder() / "gone.txt");
    repo.write("pic.bin", std::string("\0\1\2\3\4", 5));
    repo.write("dir/fresh.txt", "x\n");

    const auto found = AgentChanges::since(start, repo.folder(), kGit);
    const std::vector<File> expected = {file("a.txt", 2, 1, "M"), file("dir/fresh.txt", 1, 0, "A"),
                                        file("gone.txt", 0, 1, "D"), file("new.txt", 1, 0, "A"),
                                        file("old.txt", 0, 1, "D"), file("pic.bin", 0, 0, "M")};
    EXPECT_EQ(found.files, expected);
    ASSERT_TRUE(found.diff);
    EXPECT_NE(found.diff->find("diff --git a/a.txt b/a.txt"), std::string::npos);
    EXPECT_NE(found.diff->find("+four"), std::string::npos);
    EXPECT_FALSE(found.cut);
    // The staged file was there before the run, so it is no change of the run.
    EXPECT_EQ(found.diff->find("staged.txt"), std::string::npos);

    EXPECT_EQ(repo.gitFile("index"), index);
    EXPECT_EQ(repo.gitFile("HEAD"), head);
    EXPECT_EQ(repo.gitFile("refs/heads/main"), ref);
    EXPECT_NE(repo.run({"diff", "--cached", "--name-only"}).find("staged.txt"), std::string::npos);
}

TEST(AgentChanges, WithoutAStartComparesWithHeadAndWorksWithoutAnIndexFile) {
    GitRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll();
    std::filesystem::remove(repo.folder() / ".git/index");
    repo.write("a.txt", "one\nuncommitted\n");
    const auto found = AgentChanges::since(std::nullopt, repo.folder(), kGit);
    EXPECT_EQ(found.files, std::vector<File>{file("a.txt", 1, 0, "M")});
    EXPECT_FALSE(std::filesystem::exists(repo.folder() / ".git/index"));
}

TEST(AgentChanges, OnlyTheFoldersOwnSubtreeWithRelativePaths) {
    GitRepo repo;
    repo.write("top.txt", "a\n");
    repo.write("sub/inner.txt", "b\n");
    repo.commitAll();
    const auto start = AgentChanges::snapshot(repo.folder() / "sub", kGit);
    repo.write("top.txt", "changed\n");
    repo.write("sub/inner.txt", "changed\n");
    const auto found = AgentChanges::since(start, repo.folder() / "sub", kGit);
    EXPECT_EQ(found.files, std::vector<File>{file("inner.txt", 1, 1, "M")});
}

TEST(AgentChanges, ParsesTheTwoListings) {
    const std::string numbers = "3\t1\ta.txt\n-\t-\tpic.png\n7\t0\tno status\nbroken line\n\n2\t2\ttab\tin name\n";
    const std::string statuses = "M\ta.txt\nA\tpic.png\nD\ttab\tin name\nR100\tx\n";
    EXPECT_EQ(AgentChanges::parse(numbers, statuses),
              (std::vector<File>{file("a.txt", 3, 1, "M"), file("pic.png", 0, 0, "A"), file("no status", 7, 0, "M"),
                                 file("tab\tin name", 2, 2, "D")}));

    std::string many;
    for (int i = 0; i < 250; ++i)
        many += "1\t0\tf" + std::to_string(i) + "\n";
    const auto files = AgentChanges::parse(many, "");
    ASSERT_EQ(files.size(), 200u);
    EXPECT_EQ(files.back().path, "f199");
}

TEST(AgentChanges, CutsLongDiffsAtAFileBoundary) {
    const std::string first = "diff --git a/x b/x\n";
    std::string exact = first + std::string(AgentChanges::kMost - first.size(), 'a');
    auto [kept, cut] = AgentChanges::trimmed(exact);
    EXPECT_EQ(kept, exact);
    EXPECT_FALSE(cut);

    // Characters, not bytes: "é" as e and a combining accent is one character of three bytes.
    std::string accents = first;
    for (std::size_t i = first.size(); i < AgentChanges::kMost; ++i)
        accents += "e\u0301";
    EXPECT_FALSE(AgentChanges::trimmed(accents).second);

    const std::string second = "\ndiff --git a/y b/y\n";
    std::string over = first + std::string(100, 'a') + second + std::string(AgentChanges::kMost, 'b');
    auto [shortened, wasCut] = AgentChanges::trimmed(over);
    EXPECT_TRUE(wasCut);
    EXPECT_EQ(shortened, first + std::string(100, 'a'));

    std::string single = first + std::string(AgentChanges::kMost, 'c');
    auto [head, singleCut] = AgentChanges::trimmed(single);
    EXPECT_TRUE(singleCut);
    EXPECT_EQ(head.size(), AgentChanges::kMost);
}

TEST(AgentChanges, GitThatHangsFailsOrSpillsOver) {
    TempFolder tools;
    const std::string hangs = fakeGit(tools, "exec sleep 30");
    EXPECT_FALSE(AgentChanges::git(hangs, {"status"}, tools.path(), {}, 0.3));

    TempFolder other;
    const std::string chatty = fakeGit(other, "yes line | head -c 300000; exit 3");
    const auto output = AgentChanges::git(chatty, {"diff"}, other.path(), {}, 10, 1000);
    ASSERT_TRUE(output);
    EXPECT_GE(output->size(), 1000u);

    TempFolder third;
    const std::string failing = fakeGit(third, "echo garbage; exit 1");
    EXPECT_FALSE(AgentChanges::git(failing, {"rev-parse"}, third.path(), {}, 10));
    EXPECT_FALSE(AgentChanges::snapshot(third.path(), failing));

    // The environment git sees: optional locks and prompts always off, entries added.
    TempFolder fourth;
    const std::string echoes = fakeGit(fourth, "echo \"$GIT_OPTIONAL_LOCKS $GIT_TERMINAL_PROMPT $EXTRA $*\"");
    EXPECT_EQ(AgentChanges::git(echoes, {"x"}, fourth.path(), {{"EXTRA", "yes"}, {"GIT_OPTIONAL_LOCKS", "1"}}, 10),
              "0 0 yes -C " + fourth.path().string() +
                  " -c core.quotepath=off -c core.fsmonitor=false -c core.hooksPath=/dev/null x\n");
    EXPECT_FALSE(AgentChanges::gitPath({(fourth / "missing").string()}));
    EXPECT_EQ(AgentChanges::gitPath({(fourth / "missing").string(), echoes}), echoes);
}

// --- run results

namespace {

struct Results {
    ManualRunLoop loop;
    MemoryDefaults defaults;
    AgentResults results{loop, &defaults, [] { return kGit; }};
    int changes = 0;
    Results() {
        defaults.set(AgentResults::kWantedKey, true);
        results.changed = [this] { ++changes; };
    }
    void settle() {
        results.drain();
        loop.runPending();
    }
};

} // namespace

TEST(AgentResults, APromptAndAStopMakeOneResult) {
    GitRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll();
    const std::string index = repo.gitFile("index");
    Results r;
    r.results.prompted("s1", repo.folder().string(), "\n\n  Fix the tests  \nand more");
    r.settle();
    repo.write("a.txt", "one\ntwo\n");
    r.loop.advance(std::chrono::seconds(90));
    r.results.stopped("s1", "", std::string(10'000, 'm'));
    r.settle();

    ASSERT_EQ(r.results.recent().size(), 1u);
    const AgentRunResult& result = r.results.recent().front();
    EXPECT_EQ(result.id, "r1");
    EXPECT_EQ(result.kind, "claude");
    EXPECT_EQ(result.session, "s1");
    EXPECT_EQ(result.project, "project");
    EXPECT_EQ(result.folder, repo.folder().string());
    EXPECT_EQ(result.task, "Fix the tests");
    EXPECT_EQ(result.message.size(), 8000u);
    EXPECT_EQ(result.files, std::vector<File>{file("a.txt", 1, 0, "M")});
    EXPECT_TRUE(result.diff && result.diff->find("+two") != std::string::npos);
    EXPECT_DOUBLE_EQ(result.duration, 90);
    EXPECT_EQ(result.date, r.loop.now());
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(repo.gitFile("index"), index);
}

TEST(AgentResults, AStopWithoutPromptComparesWithHead) {
    GitRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll();
    repo.write("a.txt", "before the run\n");
    Results r;
    r.results.stopped("s2", repo.folder().string(), "done");
    r.settle();
    ASSERT_EQ(r.results.recent().size(), 1u);
    EXPECT_FALSE(r.results.recent()[0].task);
    EXPECT_EQ(r.results.recent()[0].duration, 0);
    EXPECT_EQ(r.results.recent()[0].files.size(), 1u);

    // Not a repository: a result all the same, with no files.
    TempFolder plain;
    r.results.stopped("s3", plain.path().string(), "done");
    r.settle();
    ASSERT_EQ(r.results.recent().size(), 2u);
    EXPECT_TRUE(r.results.recent()[0].files.empty());
    EXPECT_FALSE(r.results.recent()[0].diff);
    // Nothing at all without a folder.
    r.results.stopped("s4", "", "done");
    r.settle();
    EXPECT_EQ(r.results.recent().size(), 2u);
}

TEST(AgentResults, IgnoredWhenNotWantedOrWithoutSession) {
    TempFolder plain;
    Results r;
    r.defaults.remove(AgentResults::kWantedKey);
    r.results.prompted("s", plain.path().string(), "task");
    r.results.stopped("s", plain.path().string(), "m");
    r.defaults.set(AgentResults::kWantedKey, true);
    r.results.stopped("", plain.path().string(), "m");
    r.settle();
    EXPECT_TRUE(r.results.recent().empty());
    EXPECT_FALSE(r.defaults.contains(AgentResults::kSlotKey));
}

TEST(AgentResults, TenSlotsInARing) {
    TempFolder plain;
    Results r;
    for (int i = 0; i < 11; ++i) {
        r.results.stopped("s" + std::to_string(i), plain.path().string(), "m" + std::to_string(i));
        r.settle();
    }
    ASSERT_EQ(r.results.recent().size(), 10u);
    EXPECT_EQ(r.results.recent()[0].id, "r1");
    EXPECT_EQ(r.results.recent()[0].message, "m10");
    EXPECT_EQ(r.results.recent()[1].id, "r0");
    EXPECT_EQ(r.results.recent()[9].id, "r2");
    std::set<std::string> ids;
    for (const auto& result : r.results.recent())
        ids.insert(result.id);
    EXPECT_EQ(ids.size(), 10u);
}

TEST(AgentResults, TaskLines) {
    const std::string long200(200, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fix it", "Fix it"},
        {"\r\n\r\n\tFirst line\u2028second", "First line"},
        {"  \u00A0spaced\u3000 ", "spaced"},
        {"", ""},
        {"\n\n", "\n\n"},
        {long200, std::string(139, 'x') + "\u2026"},
        {std::string(140, 'y'), std::string(140, 'y')},
    };
    for (const auto& [prompt, task] : cases)
        EXPECT_EQ(AgentResults::task(prompt), task) << prompt;
}

TEST(AgentResults, WantedCallsBackOnlyOnAChange) {
    ManualRunLoop loop;
    MemoryDefaults defaults;
    AgentResults results(loop, &defaults);
    int calls = 0;
    results.wantedChanged = [&] { ++calls; };
    results.setWanted(true);
    results.setWanted(true);
    EXPECT_TRUE(results.wanted());
    results.setWanted(false);
    EXPECT_EQ(calls, 2);
}
