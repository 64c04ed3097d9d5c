// SPDX-License-Identifier: MIT
// files.trash over a freedesktop Trash in the test's home, read back by trash-cli.
#include "FileToolsHarness.h"

#include "TempFolder.h"

#include <Base/ChildProcess.h>

#include <OstrelCore/Deadline.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

class TrashTool : public FileToolsTest {
protected:
    // An undo record of one trashed item.
    static UndoRecord trashRecord(const std::string& from, const std::string& inTrash)
    {
        JSONObject entry;
        entry.set("from", from);
        entry.set("trash", inTrash);
        JSONArray list;
        list.push_back(std::move(entry));
        JSONObject payload;
        payload.set("trashed", std::move(list));
        return UndoRecord{ToolName("files.trash"), std::move(payload), "x"};
    }

    std::string trashFiles() const { return (data / "Trash/files").string(); }
    std::string trashInfo() const { return (data / "Trash/info").string(); }
};

TEST_F(TrashTool, TrashAndPutBack)
{
    const std::string a = make("a.txt", "A");
    const std::string box = make("box/inner.txt", "I");
    auto shown = preview("files.trash", JSONObject{{"paths", JSONArray{a, at("box")}}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Move 2 items to the Trash");
    EXPECT_EQ(shown->changes[0], (Change{Change::Kind::delete_, a, std::nullopt}));

    auto trashed = run("files.trash", JSONObject{{"paths", JSONArray{a, at("box")}}});
    ASSERT_TRUE(trashed.ok()) << trashed.error().description();
    EXPECT_EQ(trashed->summary, "Moved 2 items to the Trash");
    const std::string canonicalFiles = fs::canonical(trashFiles()).string();
    EXPECT_EQ(trashed->value["trashed"][0], JSONValue(JSONObject{{"from", a}, {"trash", canonicalFiles + "/a.txt"}}));
    ASSERT_TRUE(trashed->undo.has_value());
    EXPECT_EQ(trashed->undo->payload, trashed->value);
    EXPECT_EQ(trashed->undo->summary, "Put back 2 items from the Trash");
    EXPECT_FALSE(there(a));
    EXPECT_EQ(read(trashFiles() + "/box/inner.txt"), "I");
    const std::string info = read(trashInfo() + "/a.txt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + a + "\nDeletionDate=")) << info;
    EXPECT_EQ(modeOf(trashFiles()), 0700);

    auto undone = undo();
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_EQ(read(a), "A");
    EXPECT_EQ(read(box), "I");
    EXPECT_EQ(names(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(names(trashInfo()), std::vector<std::string>{});
}

TEST_F(TrashTool, TrashListSeesWhatWasTrashed)
{
    if (std::system("command -v trash-list >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "trash-cli is not installed";
    const std::string odd = make("odd name ü%.txt", "x");
    ASSERT_TRUE(run("files.trash", JSONObject{{"paths", JSONArray{odd}}}).ok());
    base::ChildProcess list({"trash-list"});
    list.environment = std::vector<std::string>{"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string(),
                                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    list.timeLimit = 20s;
    auto listed = list.run();
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->succeeded()) << listed->standardError;
    EXPECT_NE(listed->standardOutput.find(odd), std::string::npos) << listed->standardOutput;
}

TEST_F(TrashTool, NamesTakenInTheTrashAndAtTheFormerPlace)
{
    const std::string a = make("a.txt", "first");
    ASSERT_TRUE(run("files.trash", JSONObject{{"paths", JSONArray{a}}}, "task-1").ok());
    make("a.txt", "second");
    auto second = run("files.trash", JSONObject{{"paths", JSONArray{a}}}, "task-2");
    ASSERT_TRUE(second.ok());
    const std::string where = *second->value["trashed"][0]["trash"].asString();
    EXPECT_EQ(fs::path(where).filename(), "a 2.txt");
    EXPECT_EQ(read(where), "second");

    make("a.txt", "third, made meanwhile");
    ASSERT_TRUE(undo("task-2").ok());
    EXPECT_EQ(read(a), "third, made meanwhile");
    EXPECT_EQ(read(at("a 2.txt")), "second");
    EXPECT_EQ(names(trashInfo()), std::vector<std::string>{"a.txt.trashinfo"});
}

TEST_F(TrashTool, UndoAfterTheTrashWasEmptied)
{
    const std::string a = make("a.txt", "A");
    const std::string b = make("b.txt", "B");
    ASSERT_TRUE(run("files.trash", JSONObject{{"paths", JSONArray{a, b}}}).ok());
    fs::remove(trashFiles() + "/a.txt");
    auto undone = undo();
    ASSERT_FALSE(undone.ok());
    EXPECT_NE(undone.error().text().find("No such file or directory"), std::string::npos) << undone.error().text();
    EXPECT_EQ(read(b), "B"); // handled before the failure, stays put back
    EXPECT_FALSE(there(a));
}

TEST_F(TrashTool, ForgedTrashPathsAreRefused)
{
    const std::string secret = make("secret.txt", "S");
    folder(".Trash");
    folder(".Trash-0/files");
    make(".Trash-0/files/decoy", "D");
    fs::create_directories(data / "Trash/files");
    const std::string canonicalFiles = fs::canonical(trashFiles()).string();
    const std::vector<std::string> forged{
        secret,
        at(".Trash/../secret.txt"),
        canonicalFiles + "/../../../home/work/secret.txt",
        canonicalFiles + "/..",
        at(".Trash-0/files/decoy"), // named like a volume's Trash, but not at the top of one
        "relative/.Trash/x",
    };
    auto tool = registry->tool(ToolName("files.trash"));
    for (const std::string& path : forged) {
        const std::string target = at("restored");
        auto undone = tool->undo(trashRecord(target, path), context("files.trash"));
        ASSERT_FALSE(undone.ok()) << path;
        EXPECT_EQ(undone.error().code(), OstrelError::Code::forbidden) << path;
        EXPECT_EQ(undone.error().text(), path + " isn't in the Trash");
        EXPECT_FALSE(there(target));
    }
    EXPECT_EQ(read(secret), "S");
    // A link into the real Trash folder resolves to it and is taken.
    const std::string item = make("item.txt", "I");
    auto trashed = run("files.trash", JSONObject{{"paths", JSONArray{item}}});
    ASSERT_TRUE(trashed.ok());
    fs::create_directory_symlink(trashFiles(), work / "shortcut");
    ASSERT_TRUE(tool->undo(trashRecord(item, at("shortcut/item.txt")), context("files.trash")).ok());
    EXPECT_EQ(read(item), "I");
}

TEST_F(TrashTool, AFailureMidwayPutsBackWhatWasTrashed)
{
    const std::string a = make("a.txt", "A");
    const std::string b = make("b.txt", "B");
    auto failed = run("files.trash", JSONObject{{"paths", JSONArray{a, b, at("gone.txt")}}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(read(a), "A");
    EXPECT_EQ(read(b), "B");
    EXPECT_EQ(names(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(names(trashInfo()), std::vector<std::string>{});
    EXPECT_TRUE(ledger->records("task-1").empty());

    auto refused = run("files.trash", JSONObject{{"paths", JSONArray{a, (storage / "undo.json").string()}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), OstrelError::Code::forbidden);
    EXPECT_TRUE(there(a));
}

// Stops the call after a number of items, as a person cancelling mid-run would.
class StoppingTrash final : public Trash {
public:
    StoppingTrash(std::shared_ptr<Trash> inner, std::stop_source stop, int after)
        : m_inner(std::move(inner)), m_stop(std::move(stop)), m_after(after)
    {
    }
    Result<std::string> trash(const std::string& path) override
    {
        auto done = m_inner->trash(path);
        if (++m_count == m_after)
            m_stop.request_stop();
        return done;
    }
    std::optional<std::string> contains(const std::string& path) const override { return m_inner->contains(path); }
    Result<void> putBack(const std::string& trashed, const std::string& target) override
    {
        return m_inner->putBack(trashed, target);
    }

private:
    std::shared_ptr<Trash> m_inner;
    std::stop_source m_stop;
    int m_after;
    std::atomic<int> m_count{0};
};

TEST_F(TrashTool, ACancelledRunPutsBackTheItemsItTrashed)
{
    std::stop_source stop;
    useTrash(std::make_shared<StoppingTrash>(trash, stop, 3));
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(make("f" + std::to_string(i) + ".txt", std::to_string(i)));
    const JSONArray paths(made.begin(), made.end());
    auto cancelled = runtime->execute(call("files.trash", JSONObject{{"paths", paths}}), person(), stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code(), OstrelError::Code::cancelled);
    ASSERT_TRUE(Deadline::waitForStragglers(10s)); // the run puts things back after the answer
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read(at("f" + std::to_string(i) + ".txt")), std::to_string(i));
    EXPECT_EQ(names(trashFiles()), std::vector<std::string>{});
}

TEST_F(TrashTool, LongListsShowAHundred)
{
    JSONArray paths;
    for (int i = 0; i < 150; ++i)
        paths.push_back(at("f" + std::to_string(i)));
    auto shown = preview("files.trash", JSONObject{{"paths", paths}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->changes.size(), 100u);
    EXPECT_EQ(shown->omitted, 50);
    EXPECT_EQ(shown->summary, "Move 150 items to the Trash");
}

} // namespace
} // namespace ostrel::testing
