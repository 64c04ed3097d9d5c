// SPDX-License-Identifier: MIT
// files.make_folder and files.copy.
#include "FileToolsHarness.h"

#include <functional>
#include <sys/stat.h>

namespace ostrel::testing {
namespace {

class CopyTools : public FileToolsTest {
protected:
    static JSONValue item(const std::string& from, const std::string& to) { return JSONObject{{"from", from}, {"to", to}}; }
};

TEST_F(CopyTools, MakeFolderAndUndo)
{
    folder("a");
    auto shown = preview("files.make_folder", JSONObject{{"path", at("a/b/c")}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Create the folder c");
    EXPECT_EQ(shown->changes, (std::vector<Change>{{Change::Kind::create, at("a/b/c"), std::nullopt}}));

    auto made = run("files.make_folder", JSONObject{{"path", at("a/b/c")}});
    ASSERT_TRUE(made.ok()) << made.error().description();
    EXPECT_EQ(made->value, JSONValue(JSONObject{{"path", at("a/b/c")}}));
    EXPECT_EQ(made->summary, "Created c");
    ASSERT_TRUE(made->undo.has_value());
    EXPECT_EQ(made->undo->payload["created"], JSONValue(JSONArray{at("a/b"), at("a/b/c")}));
    EXPECT_EQ(made->undo->summary, "Removed the folder c");
    ASSERT_TRUE(undo().ok());
    EXPECT_FALSE(there(at("a/b")));
    EXPECT_TRUE(there(at("a")));

    auto existing = run("files.make_folder", JSONObject{{"path", at("a")}});
    ASSERT_TRUE(existing.ok());
    EXPECT_EQ(existing->summary, "Created a");
    EXPECT_FALSE(existing->undo.has_value());

    const std::string file = make("file.txt");
    auto overFile = run("files.make_folder", JSONObject{{"path", file}});
    ASSERT_FALSE(overFile.ok());
    EXPECT_EQ(overFile.error().text(), file + ": File exists");
}

TEST_F(CopyTools, UndoLeavesFoldersThePersonUsed)
{
    ASSERT_TRUE(run("files.make_folder", JSONObject{{"path", at("new/inner")}}).ok());
    make("new/inner/mine.txt");
    ASSERT_TRUE(undo().ok());
    EXPECT_TRUE(there(at("new/inner/mine.txt")));
}

TEST_F(CopyTools, MakeFolderTakesBackWhatItMadeWhenItFails)
{
    folder("a");
    // b can be made; the name below it is too long for the file system.
    auto failed = run("files.make_folder", JSONObject{{"path", at("a/b/" + std::string(300, 'n'))}});
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(there(at("a/b")));
}

TEST_F(CopyTools, CopiesTakeFreeNamesAndUndoRemovesThem)
{
    const std::string report = make("report.pdf", "R");
    const std::string photos = make("photos/one.jpg", "1");
    make("out/report.pdf", "old");
    const JSONArray items{item(report, at("out/report.pdf")), item(at("photos"), at("out/deeper/photos"))};
    auto shown = preview("files.copy", JSONObject{{"items", items}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Copy 2 items");
    EXPECT_EQ(shown->changes[0], (Change{Change::Kind::copy, report, at("out/report.pdf")}));

    auto copied = run("files.copy", JSONObject{{"items", items}});
    ASSERT_TRUE(copied.ok()) << copied.error().description();
    EXPECT_EQ(copied->value["copies"], JSONValue(JSONArray{at("out/report 2.pdf"), at("out/deeper/photos")}));
    EXPECT_EQ(copied->summary, "Copied 2 items");
    EXPECT_EQ(copied->undo->summary, "Removed 2 copies");
    EXPECT_EQ(read(at("out/report 2.pdf")), "R");
    EXPECT_EQ(read(at("out/deeper/photos/one.jpg")), "1");
    EXPECT_EQ(read(at("out/report.pdf")), "old");

    fs::remove(at("out/report 2.pdf")); // the person removed one copy already
    ASSERT_TRUE(undo().ok());
    EXPECT_FALSE(there(at("out/deeper/photos")));
    EXPECT_EQ(read(at("out/report.pdf")), "old");
    EXPECT_EQ(read(report), "R");
    // Not deleted for good: the copy is in the Trash, whole.
    EXPECT_EQ(names((data / "Trash" / "files").string()), std::vector<std::string>{"photos"});
    EXPECT_EQ(read((data / "Trash" / "files" / "photos" / "one.jpg").string()), "1");
}

TEST_F(CopyTools, UndoLeavesACopyThePersonChangedAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& folder)> change;
    };
    const std::vector<Case> cases{
        {"written into", [&](const std::string& file, const std::string&) { write(file, "R and my notes"); }},
        {"a file added to a folder copy",
         [&](const std::string&, const std::string& folder) { write(folder + "/mine.txt", "mine"); }},
        {"a file inside a folder copy edited",
         [&](const std::string&, const std::string& folder) { write(folder + "/one.jpg", "retouched"); }},
        {"a file taken out of a folder copy", [&](const std::string&, const std::string& folder) { fs::remove(folder + "/one.jpg"); }},
    };
    const std::string report = make("report.txt", "R");
    make("photos/one.jpg", "1");
    int n = 0;
    for (const auto& [name, change] : cases) {
        const std::string task = "task-" + std::to_string(++n);
        const std::string out = "out" + std::to_string(n);
        auto copied = run("files.copy",
                          JSONObject{{"items", JSONArray{item(report, at(out + "/report.txt")), item(at("photos"), at(out + "/photos"))}}},
                          task);
        ASSERT_TRUE(copied.ok()) << copied.error().description();
        change(at(out + "/report.txt"), at(out + "/photos"));
        auto undone = undo(task);
        ASSERT_FALSE(undone.ok()) << name;
        const std::string changed = std::string(name) == "written into" ? "report.txt" : "photos";
        EXPECT_EQ(undone.error(),
                  OstrelError::failed(changed + " was changed after it was copied, so the copies were left where they are",
                                      false))
            << name;
        // Nothing of the run was taken away: the unchanged copy stays beside the changed one.
        EXPECT_TRUE(there(at(out + "/report.txt"))) << name;
        EXPECT_TRUE(there(at(out + "/photos"))) << name;
        EXPECT_EQ(ledger->records(task).size(), 1u) << name;
    }
    const std::string trashed = (data / "Trash" / "files").string();
    EXPECT_TRUE(!there(trashed) || names(trashed).empty()) << "nothing went to the Trash";

    // Once the person has put the changed copy away, the rest undoes.
    fs::rename(at("out1/report.txt"), at("kept.txt"));
    ASSERT_TRUE(undo("task-1").ok());
    EXPECT_FALSE(there(at("out1/photos")));
    EXPECT_EQ(read(at("kept.txt")), "R and my notes");
}

TEST_F(CopyTools, ACopyRecordWithoutWhatEachCopyWasIsNotUndone)
{
    const std::string copy = make("out/report.txt", "R and my notes");
    // The record an earlier version kept: paths only.
    ledger->push(UndoLedger::Entry{UndoRecord{ToolName("files.copy"), JSONObject{{"copies", JSONArray{copy}}}, "Removed 1 copies"},
                                   std::vector<std::string>{copy}},
                 "task-9");
    auto undone = undo("task-9");
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error(), OstrelError::notUndoable("Copy files (kept without what each copy was)"));
    EXPECT_EQ(read(copy), "R and my notes");
}

TEST_F(CopyTools, AFailedCopyLeavesTheDiskAsBefore)
{
    const std::string first = make("first.txt", "1");
    make("odd/plain.txt", "p");
    ASSERT_EQ(::mkfifo(at("odd/pipe").c_str(), 0600), 0); // cannot be copied
    auto failed = run("files.copy", JSONObject{{"items", JSONArray{item(first, at("out/first.txt")), item(at("odd"), at("out/odd"))}}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), at("odd/pipe") + " can't be copied: it isn't a file, folder or link");
    EXPECT_FALSE(there(at("out")));
    EXPECT_TRUE(there(first));
    EXPECT_TRUE(ledger->records("task-1").empty());
}

TEST_F(CopyTools, CopyRefusals)
{
    const std::string box = make("box/file.txt");
    auto inside = run("files.copy", JSONObject{{"items", JSONArray{item(at("box"), at("box/again/box"))}}});
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error().text(), "box can't go inside itself");
    auto out = run("files.copy", JSONObject{{"items", JSONArray{item(box, (home / "outside.txt").string())}}});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code(), OstrelError::Code::outOfScope);
    EXPECT_FALSE(there((home / "outside.txt").string()));
    // A source may be read-only for the task; a destination may not.
    const fs::path shelf = root / "shelf";
    fs::create_directories(shelf);
    write(shelf / "book.txt", "B");
    guard->grant(URL::fileURL(shelf.string()), false);
    auto fromShelf = run("files.copy", JSONObject{{"items", JSONArray{item((shelf / "book.txt").string(), at("book.txt"))}}});
    ASSERT_TRUE(fromShelf.ok()) << fromShelf.error().description();
    auto toShelf = run("files.copy", JSONObject{{"items", JSONArray{item(box, (shelf / "file.txt").string())}}});
    ASSERT_FALSE(toShelf.ok());
    EXPECT_EQ(toShelf.error().code(), OstrelError::Code::outOfScope);
}

TEST_F(CopyTools, ManyCopiesShowAHundredAndReachTheEnd)
{
    JSONArray items;
    for (int i = 0; i < 150; ++i)
        items.push_back(item(make("src/" + std::to_string(i)), at("dst/" + std::to_string(i))));
    auto shown = preview("files.copy", JSONObject{{"items", items}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->changes.size(), 100u);
    EXPECT_EQ(shown->omitted, 50);
    const auto before = mark();
    ASSERT_TRUE(run("files.copy", JSONObject{{"items", items}}).ok());
    double last = 0;
    for (const auto& event : eventsAfter(before))
        if (event.topic == Topic::taskProgress)
            last = event.payload["fraction"].numberOr(-1);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(names(at("dst")).size(), 150u);
}

} // namespace
} // namespace ostrel::testing
