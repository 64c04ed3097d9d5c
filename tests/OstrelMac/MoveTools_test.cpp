// SPDX-License-Identifier: MIT
// files.move and files.rename, and the move plans under them: previews, all-or-nothing runs and
// undo records that put everything back.
#include "FileToolsHarness.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::testing {
namespace {

class MoveTools : public FileToolsTest {
protected:
    static JSONValue item(const std::string& from, const std::string& to) { return JSONObject{{"from", from}, {"to", to}}; }
};

TEST_F(MoveTools, MissingFoldersAreMadeAndUndoRemovesThem)
{
    const std::string a = make("a.txt", "A");
    const std::string b = make("b.txt", "B");
    auto shown = preview("files.move", JSONObject{{"items", JSONArray{item(a, at("x/y/a.txt")), item(b, at("b2.txt"))}}});
    ASSERT_TRUE(shown.ok()) << shown.error().description();
    EXPECT_EQ(shown->summary, "Move 2 items into 2 folders");
    ASSERT_EQ(shown->changes.size(), 2u);
    EXPECT_EQ(shown->changes[0], (Change{Change::Kind::move, a, at("x/y/a.txt")}));
    EXPECT_FALSE(there(at("x"))); // a preview touches nothing

    auto moved = run("files.move", JSONObject{{"items", JSONArray{item(a, at("x/y/a.txt")), item(b, at("b2.txt"))}}});
    ASSERT_TRUE(moved.ok()) << moved.error().description();
    EXPECT_EQ(read(at("x/y/a.txt")), "A");
    EXPECT_EQ(moved->summary, "Moved 2 items");
    EXPECT_EQ(moved->value["moved"][0], item(a, at("x/y/a.txt")));
    EXPECT_EQ(moved->value["skipped"], JSONValue(JSONArray{}));
    ASSERT_TRUE(moved->undo.has_value());
    EXPECT_EQ(moved->undo->tool.rawValue(), "files.move");
    EXPECT_EQ(moved->undo->summary, "Put back 2 items");
    EXPECT_EQ(moved->undo->payload["created"], JSONValue(JSONArray{at("x"), at("x/y")}));

    write(work / "x/y/.DS_Store", "");
    auto undone = undo();
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_EQ(*undone, std::vector<std::string>{"Put back 2 items"});
    EXPECT_EQ(read(a), "A");
    EXPECT_EQ(read(b), "B");
    EXPECT_FALSE(there(at("x")));
}

TEST_F(MoveTools, AModelsMoveIsShownToThePersonFirst)
{
    const std::string a = make("a.txt", "A");
    const JSONObject input{{"items", JSONArray{item(a, at("b.txt"))}}};
    broker->answer(ScriptedBroker::Mode::decline);
    auto declined = runtime->execute(call("files.move", input), model());
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.error().code(), OstrelError::Code::declined);
    EXPECT_TRUE(there(a));
    ASSERT_EQ(broker->requests().size(), 1u);
    const auto requests = broker->requests();
    const auto& asked = requests.front().items.front();
    EXPECT_EQ(asked.toolTitle, "Move files");
    EXPECT_EQ(asked.preview.summary, "Move 1 items into 1 folders");
    EXPECT_EQ(asked.preview.changes, (std::vector<Change>{{Change::Kind::move, a, at("b.txt")}}));

    broker->answer(ScriptedBroker::Mode::approve);
    auto moved = runtime->execute(call("files.move", input), model());
    ASSERT_TRUE(moved.ok()) << moved.error().description();
    EXPECT_EQ(read(at("b.txt")), "A");
    EXPECT_EQ(lastEntry().summary, "Moved 1 items");
}

TEST_F(MoveTools, ConflictChoices)
{
    const std::string one = make("in/one/report.pdf", "1");
    const std::string two = make("in/two/report.pdf", "2");
    folder("out");
    const JSONArray items{item(one, at("out/report.pdf")), item(two, at("out/report.pdf"))};
    auto renamed = run("files.move", JSONObject{{"items", items}}); // rename by default
    ASSERT_TRUE(renamed.ok()) << renamed.error().description();
    EXPECT_EQ(read(at("out/report.pdf")), "1");
    EXPECT_EQ(read(at("out/report 2.pdf")), "2");
    EXPECT_EQ(renamed->value["moved"][1]["to"], JSONValue(at("out/report 2.pdf")));
    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(names(at("out")), std::vector<std::string>{});

    make("out/report.pdf", "taken");
    auto skipped = run("files.move", JSONObject{{"items", JSONArray{item(one, at("out/report.pdf"))}}, {"conflict", "skip"}},
                       "task-2");
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->value["skipped"], JSONValue(JSONArray{one}));
    EXPECT_EQ(skipped->summary, "Moved 0 items, skipped 1");
    EXPECT_FALSE(skipped->undo.has_value());
    EXPECT_EQ(read(one), "1");
    EXPECT_EQ(read(at("out/report.pdf")), "taken");
}

TEST_F(MoveTools, AFailureTakesBackEarlierMovesAndTheirFolders)
{
    const std::string a = make("a.txt", "A");
    const std::string b = make("b.txt", "B");
    const std::string c = make("c.txt", "C");
    make("taken/c.txt", "other");
    auto failed = run("files.move", JSONObject{{"items", JSONArray{item(a, at("new/a.txt")), item(b, at("new/deeper/b.txt")),
                                                                   item(c, at("taken/c.txt"))}},
                                               {"conflict", "fail"}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "c.txt already exists");
    EXPECT_EQ(read(a), "A");
    EXPECT_EQ(read(b), "B");
    EXPECT_EQ(read(c), "C");
    EXPECT_FALSE(there(at("new")));
    EXPECT_TRUE(ledger->records("task-1").empty());
}

TEST_F(MoveTools, PlanErrorsStopBeforeAnythingMoves)
{
    const std::string box = folder("box");
    make("box/inner/file.txt");
    const std::string a = make("a.txt");
    auto inside = run("files.move", JSONObject{{"items", JSONArray{item(a, at("a2.txt")), item(box, at("box/inner/box"))}}});
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error().code(), OstrelError::Code::invalidValue);
    EXPECT_EQ(inside.error().text(), "box can't go inside itself");
    EXPECT_TRUE(there(a));

    auto forbidden = run("files.move", JSONObject{{"items", JSONArray{item(a, (storage / "a.txt").string())}}});
    ASSERT_FALSE(forbidden.ok());
    EXPECT_EQ(forbidden.error().code(), OstrelError::Code::forbidden);
    auto relative = run("files.move", JSONObject{{"items", JSONArray{item(a, "a3.txt")}}});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().text(), "a3.txt is not an absolute path");
    EXPECT_TRUE(there(a));
    EXPECT_FALSE(there((storage / "a.txt").string()));
}

TEST_F(MoveTools, ASourceGoneSincePreviewFailsTheRun)
{
    const std::string a = make("a.txt");
    const std::string b = make("b.txt");
    const JSONObject input{{"items", JSONArray{item(a, at("out/a.txt")), item(b, at("out/b.txt"))}}};
    ASSERT_TRUE(preview("files.move", input).ok());
    // Removed between preview and run, after the plan was made: the executor notices.
    const auto context = this->context();
    auto plan = MacFileTools::moves(input.find("items") ? *input.find("items") : JSONValue(), context,
                                    environment.home, true);
    ASSERT_TRUE(plan.ok());
    fs::remove(b);
    auto done = MacFileTools::perform(*plan, MacFileTools::Conflict::rename, "Moved", context);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "b.txt is no longer there");
    EXPECT_TRUE(there(a));
    EXPECT_FALSE(there(at("out")));
}

TEST_F(MoveTools, UndoAfterThePersonChangedThings)
{
    const std::string a = make("a.txt", "A");
    const std::string b = make("b.txt", "B");
    auto moved = run("files.move", JSONObject{{"items", JSONArray{item(a, at("d/a.txt")), item(b, at("d/b.txt"))}}});
    ASSERT_TRUE(moved.ok());
    fs::remove(at("d/b.txt"));          // gone: passed over
    make("a.txt", "new one at the old place"); // taken: comes back beside it
    auto undone = undo();
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_EQ(read(a), "new one at the old place");
    EXPECT_EQ(read(at("a 2.txt")), "A");
    EXPECT_FALSE(there(b));
    EXPECT_FALSE(there(at("d")));
}

TEST_F(MoveTools, TamperedUndoRecordsAreRefused)
{
    const std::string other = make("other.txt", "O");
    auto tool = registry->tool(ToolName("files.move"));
    auto undoOf = [&](const std::string& from, const std::string& to) {
        JSONArray moves;
        moves.push_back(item(from, to));
        JSONObject payload;
        payload.set("moves", std::move(moves));
        return tool->undo(UndoRecord{ToolName("files.move"), std::move(payload), "x"}, context());
    };
    auto relative = undoOf("rel", other);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().code(), OstrelError::Code::invalidValue);
    auto intoStorage = undoOf((storage / "x").string(), other);
    ASSERT_FALSE(intoStorage.ok());
    EXPECT_EQ(intoStorage.error().code(), OstrelError::Code::forbidden);
    EXPECT_EQ(read(other), "O");
    EXPECT_FALSE(there((storage / "x").string()));
}

TEST_F(MoveTools, RenameRules)
{
    const std::string report = make("report.pdf", "R");
    make("other.pdf", "O");
    auto shown = preview("files.rename", JSONObject{{"path", report}, {"newName", "Report.pdf"}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Rename report.pdf to Report.pdf");
    EXPECT_EQ(shown->changes, (std::vector<Change>{{Change::Kind::rename, report, "Report.pdf"}}));

    for (const char* bad : {"a/b", ".", ".."}) {
        auto refused = run("files.rename", JSONObject{{"path", report}, {"newName", bad}});
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().text(), "a name can't contain a slash");
    }
    auto clash = run("files.rename", JSONObject{{"path", report}, {"newName", "other.pdf"}});
    ASSERT_FALSE(clash.ok());
    EXPECT_EQ(clash.error().text(), "other.pdf already exists");
    EXPECT_EQ(read(report), "R");

    auto renamed = run("files.rename", JSONObject{{"path", report}, {"newName", "Report.pdf"}});
    ASSERT_TRUE(renamed.ok()) << renamed.error().description();
    EXPECT_EQ(renamed->summary, "Renamed 1 items");
    EXPECT_EQ(read(at("Report.pdf")), "R");
    EXPECT_FALSE(there(report));
    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(read(report), "R");
    EXPECT_FALSE(there(at("Report.pdf")));
}

TEST_F(MoveTools, ACancelledRunPutsBackWhatItMoved)
{
    std::vector<JSONValue> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(item(make("f" + std::to_string(i) + ".txt"), at("moved/f" + std::to_string(i) + ".txt")));
    std::stop_source stop;
    auto context = this->context("files.move", stop.get_token());
    int reports = 0;
    context.progress = [&](std::optional<double>, std::optional<std::string>) {
        if (++reports == 3)
            stop.request_stop();
    };
    auto result = registry->tool(ToolName("files.move"))->run(JSONObject{{"items", JSONArray(items.begin(), items.end())}}, context);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), OstrelError::Code::cancelled);
    EXPECT_EQ(reports, 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(there(at("f" + std::to_string(i) + ".txt")));
    EXPECT_FALSE(there(at("moved")));
}

TEST_F(MoveTools, LongPlansShowTheFirstHundredAndFiftyAndReportProgress)
{
    JSONArray items;
    for (int i = 0; i < 160; ++i)
        items.push_back(item(make("many/" + std::to_string(i)), at("dest/" + std::to_string(i))));
    auto shown = preview("files.move", JSONObject{{"items", items}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->changes.size(), 150u);
    EXPECT_EQ(shown->omitted, 10);
    EXPECT_EQ(shown->summary, "Move 160 items into 1 folders");
    const auto before = mark();
    ASSERT_TRUE(run("files.move", JSONObject{{"items", items}}).ok());
    std::vector<double> fractions;
    for (const auto& event : eventsAfter(before))
        if (event.topic == Topic::taskProgress)
            fractions.push_back(event.payload["fraction"].numberOr(-1));
    ASSERT_EQ(fractions.size(), 160u);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    auto empty = MacFileTools::movePreview({}, "Move");
    EXPECT_EQ(empty.summary, "Nothing to move");
}

// A second file system the guard allows: /dev/shm, when it is one and the test may use it.
class CrossDeviceMoves : public MoveTools {
protected:
    void SetUp() override
    {
        struct stat shm {}, here {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(work.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
            GTEST_SKIP() << "no second file system";
        std::string pattern = "/dev/shm/filetools-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        other = pattern;
        std::vector<std::string> roots;
        for (const auto& root : ScopedAccessGuard::systemRoots())
            if (root != "/dev")
                roots.push_back(root);
        guard = std::make_shared<ScopedAccessGuard>(URL::fileURL(home.string()), roots,
                                                    std::vector<URL>{URL::fileURL(storage.string())}, clock);
        guard->grant(URL::fileURL(work.string()), true);
        guard->grant(URL::fileURL(other), true);
        rebuild();
    }
    void TearDown() override
    {
        if (!other.empty())
            fs::remove_all(other);
    }
    std::string other;
};

TEST_F(CrossDeviceMoves, AMoveToAnotherFileSystemCopiesRemovesAndIsUndoable)
{
    const std::string tree = make("tree/sub/file.txt", "deep");
    make("tree/top.txt", "top");
    fs::create_symlink("top.txt", work / "tree/link");
    auto moved = run("files.move", JSONObject{{"items", JSONArray{item(at("tree"), other + "/tree")}}});
    ASSERT_TRUE(moved.ok()) << moved.error().description();
    EXPECT_FALSE(there(at("tree")));
    EXPECT_EQ(read(other + "/tree/sub/file.txt"), "deep");
    EXPECT_EQ(fs::read_symlink(other + "/tree/link"), "top.txt");
    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(read(tree), "deep");
    EXPECT_EQ(fs::read_symlink(work / "tree/link"), "top.txt");
    EXPECT_FALSE(there(other + "/tree"));
}

} // namespace
} // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(CrossDeviceMoves, TrashOnAnotherFileSystemUsesTheTrashAtItsTop)
{
    const std::string volumeTrash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    const bool existed = there(volumeTrash);
    const std::string item = other + "/note.txt";
    write(item, "N");
    auto trashed = run("files.trash", JSONObject{{"paths", JSONArray{item}}});
    ASSERT_TRUE(trashed.ok()) << trashed.error().description();
    const std::string where = *trashed->value["trashed"][0]["trash"].asString();
    const std::string name = fs::path(where).filename().string();
    EXPECT_EQ(where, volumeTrash + "/files/" + name);
    const std::string info = read(volumeTrash + "/info/" + name + ".trashinfo");
    // Paths in a volume's Trash are kept relative to the volume's top.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + item.substr(std::string("/dev/shm/").size()) + "\n")) << info;
    EXPECT_TRUE(trash->contains(where).has_value());
    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(read(item), "N");
    EXPECT_FALSE(there(volumeTrash + "/info/" + name + ".trashinfo"));
    if (!existed)
        fs::remove_all(volumeTrash);
}

} // namespace
} // namespace ostrel::testing
