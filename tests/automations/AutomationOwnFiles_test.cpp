// SPDX-License-Identifier: MIT
// Watched folders and the automations' own work on real folders and virtual time: a file an
// automation's step renamed or moved sets off no run of it, automations that feed each other's
// folders go round once and say so once, and a stop in the middle of a run (the engine dropped
// without ending anything, as a kill leaves it) carries the run on at the next start, once.
#include "automations/AutomationEngine.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using SK = AutomationStep::Kind;
using TK = AutomationTrigger::Kind;

AutomationStep ownStep(SK kind, std::string text = {}, std::int64_t number = 35) {
    AutomationStep s;
    s.kind = kind;
    s.text = std::move(text);
    s.number = number;
    return s;
}

std::vector<std::string> ownNamesIn(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!it->path().filename().string().starts_with('.'))
            out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class AutomationOwnFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-ownfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        setCurrentLanguage(Language::en);
        for (const char* folder : {"Downloads", "in", "out", "back"})
            fs::create_directories(root / folder);
    }
    void TearDown() override {
        engine.reset();
        std::error_code error;
        fs::remove_all(root, error);
        ::unsetenv("PELMORA_HOME");
    }

    // A start of the program: the engine reads its files and carries on.
    AutomationEngine& make() {
        engine.reset();
        AutomationEngine::Hosts hosts{loop};
        hosts.store = root / "automations.json";
        hosts.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hosts.openLink = [this](const std::string& link) {
            links.push_back(link);
            if (duringALink)
                duringALink();
        };
        engine = std::make_unique<AutomationEngine>(std::move(hosts));
        engine->start();
        return *engine;
    }

    Automation watching(const std::string& name, const fs::path& folder, std::vector<AutomationStep> steps) {
        Automation a;
        a.name = name;
        a.trigger.kind = TK::fileAdded;
        a.trigger.text = folder.string();
        a.steps = std::move(steps);
        return engine->add(a);
    }

    // Time passes with the folders' news read as the program's event loop reads it.
    void pass(std::chrono::milliseconds span) {
        for (auto gone = std::chrono::milliseconds(0); gone < span; gone += std::chrono::milliseconds(100)) {
            for (const fs::path& folder : engine->watchedFolders())
                if (FolderWatcher* watcher = engine->watcher(folder))
                    watcher->pump();
            loop.advance(std::chrono::milliseconds(100));
            loop.runPending();
        }
    }

    std::vector<std::string> ran() const {
        std::vector<std::string> out;
        for (auto it = engine->history().rbegin(); it != engine->history().rend(); ++it)
            out.push_back(it->name + ": " + it->detail.value_or(""));
        return out;
    }
    int runsOf(const std::string& name) const {
        for (const Automation& a : engine->items())
            if (a.name == name)
                return int(a.runs);
        return -1;
    }

    fs::path root;
    ManualRunLoop loop;
    std::vector<IslandNotice> notices;
    std::vector<std::string> links;
    std::function<void()> duringALink;
    std::unique_ptr<AutomationEngine> engine;
};

TEST_F(AutomationOwnFilesTest, AFileAnAutomationRenamedInItsOwnFolderSetsItOffNoMore) {
    make();
    // The downloads template without its move step: the renamed file stays in the watched folder.
    watching("PDF in Downloads", root / "Downloads", {ownStep(SK::renameFile, "{date} {name}"), ownStep(SK::notice, "{file}")});
    std::ofstream(root / "Downloads" / "report.pdf") << "pdf";
    pass(std::chrono::seconds(30));
    const std::string renamed = AutomationEngine::renamed("report.pdf", "{date} {name}", 1, loop.now());
    EXPECT_EQ(ownNamesIn(root / "Downloads"), std::vector<std::string>{renamed});
    EXPECT_EQ(ran(), std::vector<std::string>{"PDF in Downloads: report.pdf"});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, renamed);

    // Nor after a restart, nor for a file the person puts there by that name later.
    make();
    pass(std::chrono::seconds(10));
    EXPECT_TRUE(engine->history().empty());
    fs::remove(root / "Downloads" / renamed);
    pass(std::chrono::seconds(2));
    std::ofstream(root / "Downloads" / renamed) << "the person's own";
    pass(std::chrono::seconds(10));
    ASSERT_EQ(engine->history().size(), 1u) << "a file the person made is news again";
    EXPECT_EQ(engine->history()[0].detail, renamed);
}

// The program stops after a rename, before the renamed file was told of; the person deletes it
// meanwhile. The next start forgets that the automation made it.
TEST_F(AutomationOwnFilesTest, WhatTheStepsMadeAndIsGoneByTheNextStartIsForgotten) {
    make();
    watching("PDF in Downloads", root / "Downloads", {ownStep(SK::renameFile, "{name} sorted")});
    std::ofstream(root / "Downloads" / "report.pdf") << "pdf";
    pass(std::chrono::milliseconds(2500));
    ASSERT_EQ(ownNamesIn(root / "Downloads"), std::vector<std::string>{"report sorted.pdf"});
    const auto kept = [this] {
        std::ifstream in(root / "automations-folders.json");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_NE(kept().find("report sorted.pdf\":["), std::string::npos) << kept();
    engine.reset();
    fs::remove(root / "Downloads" / "report sorted.pdf");
    make();
    EXPECT_NE(kept().find("\"made\":{}"), std::string::npos) << kept();
}

TEST_F(AutomationOwnFilesTest, AutomationsFeedingEachOthersFoldersGoRoundOnceAndSaySoOnce) {
    make();
    watching("In to back", root / "in", {ownStep(SK::moveFile, (root / "back").string())});
    watching("Back to in", root / "back", {ownStep(SK::renameFile, "{name} again"), ownStep(SK::moveFile, (root / "in").string())});
    // A third automation on the folder the file comes back to is not part of the ring.
    watching("Watch back", root / "back", {});
    std::ofstream(root / "in" / "a.txt") << "a";
    pass(std::chrono::seconds(30));
    EXPECT_EQ(runsOf("In to back"), 1);
    EXPECT_EQ(runsOf("Back to in"), 1);
    EXPECT_EQ(runsOf("Watch back"), 1);
    EXPECT_EQ(ownNamesIn(root / "in"), std::vector<std::string>{"a again.txt"});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, AutomationPhrases::feedEachOther("Back to in, In to back"));

    // The next file goes round once too; the ring is not told again.
    std::ofstream(root / "in" / "b.txt") << "b";
    pass(std::chrono::seconds(30));
    EXPECT_EQ(runsOf("In to back"), 2);
    EXPECT_EQ(runsOf("Back to in"), 2);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(ownNamesIn(root / "in"), (std::vector<std::string>{"a again.txt", "b again.txt"}));
    // Every file the steps made was told of or moved on: none is still kept as made.
    std::ifstream in(root / "automations-folders.json");
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("\"made\":{}"), std::string::npos) << kept;
}

TEST_F(AutomationOwnFilesTest, AStopDuringARunCarriesItOnAtTheNextStartOnce) {
    make();
    watching("Tidy", root / "in",
             {ownStep(SK::renameFile, "{name} done"), ownStep(SK::wait, {}, 5), ownStep(SK::moveFile, (root / "out").string())});
    // One file runs and four wait their turn when the program stops.
    std::ofstream(root / "in" / "1.txt") << "1";
    pass(std::chrono::seconds(3));
    ASSERT_EQ(engine->running().size(), 1u);
    for (const char* name : {"2.txt", "3.txt", "4.txt", "5.txt"})
        std::ofstream(root / "in" / name) << name;
    pass(std::chrono::seconds(3));
    EXPECT_TRUE(ownNamesIn(root / "out").empty());
    EXPECT_EQ(ownNamesIn(root / "in"), (std::vector<std::string>{"1 done.txt", "2.txt", "3.txt", "4.txt", "5.txt"}));

    make();
    pass(std::chrono::seconds(60));
    EXPECT_EQ(ownNamesIn(root / "out"),
              (std::vector<std::string>{"1 done.txt", "2 done.txt", "3 done.txt", "4 done.txt", "5 done.txt"}));
    EXPECT_TRUE(ownNamesIn(root / "in").empty());
    EXPECT_EQ(runsOf("Tidy"), 5);
    for (const AutomationRecord& record : engine->history())
        EXPECT_TRUE(record.ok) << record.detail.value_or("");

    // Every file has run: nothing runs again.
    make();
    pass(std::chrono::seconds(20));
    EXPECT_TRUE(engine->history().empty());
    EXPECT_EQ(runsOf("Tidy"), 5);
}

// A kill while the link opens (xdg-open started, the step not yet over) leaves the files as they
// were then: the next start carries the run on after the link, which it does not open again.
TEST_F(AutomationOwnFilesTest, AStopWhileALinkOpensOpensItNoMoreAtTheNextStart) {
    make();
    watching("Report", root / "in",
             {ownStep(SK::renameFile, "{name} seen"), ownStep(SK::openURL, "https://example.com/?f={file}"),
              ownStep(SK::moveFile, (root / "out").string())});
    const fs::path store = root / "automations.json", seen = SeenFolders::beside(store);
    const fs::path killed = root / "killed";
    duringALink = [&] {
        fs::create_directories(killed);
        fs::copy_file(store, killed / store.filename(), fs::copy_options::overwrite_existing);
        fs::copy_file(seen, killed / seen.filename(), fs::copy_options::overwrite_existing);
    };
    std::ofstream(root / "in" / "1.txt") << "1";
    pass(std::chrono::seconds(10));
    ASSERT_EQ(links, std::vector<std::string>{"https://example.com/?f=1%20seen.txt"});
    ASSERT_TRUE(fs::exists(killed / seen.filename()));

    // The program was killed in the middle of that step: its files are as they were then.
    engine.reset();
    duringALink = nullptr;
    fs::copy_file(killed / store.filename(), store, fs::copy_options::overwrite_existing);
    fs::copy_file(killed / seen.filename(), seen, fs::copy_options::overwrite_existing);
    fs::rename(root / "out" / "1 seen.txt", root / "in" / "1 seen.txt");
    make();
    pass(std::chrono::seconds(30));
    EXPECT_EQ(links.size(), 1u) << "the link opened again: " << links.back();
    EXPECT_EQ(ownNamesIn(root / "out"), std::vector<std::string>{"1 seen.txt"});
    EXPECT_TRUE(ownNamesIn(root / "in").empty());
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok) << engine->history()[0].detail.value_or("");
}

} // namespace
} // namespace pelmora
