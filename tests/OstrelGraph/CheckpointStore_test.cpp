// SPDX-License-Identifier: MIT
#include <OstrelGraph/CheckpointStore.h>
#include <OstrelGraph/TextOrder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class CheckpointStoreTest : public ::testing::Test {
protected:
    CheckpointStoreTest()
    {
        std::string pattern = (fs::temp_directory_path() / "checkpoints-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        folder = root / "storage" / "checkpoints";
    }
    ~CheckpointStoreTest() override { fs::remove_all(root); }

    static GraphCheckpoint checkpoint(std::string id, base::WallTime updated = base::WallTime{std::chrono::seconds(1'800'000'000)})
    {
        Step step;
        step.id = "a";
        step.tool = ToolName("files.list");
        Approval approval{"request-1", {ToolName("files.list")}, Risk::low};
        return GraphCheckpoint{ActionGraph{std::move(id), "Plan", {step}},
                               JSONObject{{"dir", "/tmp"}},
                               Origin{Origin::Agent::model("m1"), "task-1", true, approval},
                               {{"a", StepOutcome::succeeded(JSONArray{1, 2}, "listed")}},
                               updated};
    }
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static int mode(const fs::path& file)
    {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

    fs::path root, folder;
};

TEST_F(CheckpointStoreTest, StemsReplaceWhatIsNotALetterMarkNumberOrHyphen)
{
    EXPECT_EQ(CheckpointStore::stem("fetch-2"), "fetch-2");
    EXPECT_EQ(CheckpointStore::stem("plan.7"), "plan_7");
    EXPECT_EQ(CheckpointStore::stem("a/b c"), "a_b_c");
    EXPECT_EQ(CheckpointStore::stem("café"), "café");
    EXPECT_EQ(CheckpointStore::stem("e\u0301\U0001F600"), "e\u0301_");
    EXPECT_EQ(CheckpointStore::stem("../x"), "___x");
}

TEST_F(CheckpointStoreTest, SaveWritesTheCheckpointAndClearsTheLog)
{
    CheckpointStore store(folder);
    EXPECT_EQ(mode(folder), 0700);
    write(folder / "plan_7.steps.jsonl", "stale\n");
    const auto saved = checkpoint("plan.7");
    store.save(saved);
    EXPECT_FALSE(fs::exists(folder / "plan_7.steps.jsonl"));
    const std::string text = read(folder / "plan_7.json");
    EXPECT_TRUE(text.starts_with(R"({"graph":{)")) << text;
    EXPECT_NE(text.find(R"(,"inputs":{"dir":"/tmp"},"origin":{)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(,"updated":821692800})"), std::string::npos) << text;
    EXPECT_EQ(mode(folder / "plan_7.json"), 0600);
    // Both spellings of the id reach the same file.
    EXPECT_EQ(store.load("plan.7"), saved);
    EXPECT_EQ(store.load("plan_7"), saved);
}

TEST_F(CheckpointStoreTest, RecordAppendsAndReplayKeepsTheLastSuccessOfEachStep)
{
    CheckpointStore store(folder);
    auto saved = checkpoint("p");
    saved.done.clear();
    store.save(saved);
    store.record("p", "a", StepOutcome::succeeded(1));
    EXPECT_EQ(mode(folder / "p.steps.jsonl"), 0600);
    EXPECT_EQ(read(folder / "p.steps.jsonl"), "{\"step\":\"a\",\"outcome\":{\"succeeded\":{\"output\":1}}}\n");
    store.record("p", "b", StepOutcome::failed("no", false));
    store.record("p", "c", StepOutcome::succeeded("c"));
    store.record("p", "a", StepOutcome::succeeded(2));
    auto loaded = store.load("p");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->done, (std::map<std::string, StepOutcome>{{"a", StepOutcome::succeeded(2)},
                                                                 {"c", StepOutcome::succeeded("c")}}));
}

TEST_F(CheckpointStoreTest, ATornLastLineLosesOnlyItself)
{
    CheckpointStore store(folder);
    auto saved = checkpoint("p");
    saved.done.clear();
    store.save(saved);
    store.record("p", "a", StepOutcome::succeeded(1));
    // An append cut off in the middle, then the next step recorded after it.
    std::ofstream(folder / "p.steps.jsonl", std::ios::app) << R"({"step":"b","outcome":{"succ)";
    EXPECT_EQ(store.load("p")->done.size(), 1u);
    store.record("p", "c", StepOutcome::succeeded(3));
    store.record("p", "d", StepOutcome::succeeded(4));
    EXPECT_EQ(store.load("p")->done, (std::map<std::string, StepOutcome>{{"a", StepOutcome::succeeded(1)},
                                                                          {"c", StepOutcome::succeeded(3)},
                                                                          {"d", StepOutcome::succeeded(4)}}));
    // Blank lines and stray text are skipped too.
    std::ofstream(folder / "p.steps.jsonl", std::ios::app) << "\n\nnot json\n[1]\n";
    EXPECT_EQ(store.load("p")->done.size(), 3u);
}

TEST_F(CheckpointStoreTest, DamagedCheckpointsAreSkippedAndLeftInPlace)
{
    CheckpointStore store(folder);
    write(folder / "bad.json", "{not json");
    auto text = checkpoint("nodate").toJSON();
    text.asObject()->erase("updated");
    write(folder / "nodate.json", text.text());
    EXPECT_FALSE(store.load("bad"));
    EXPECT_FALSE(store.load("nodate"));
    EXPECT_TRUE(store.pending().empty());
    EXPECT_TRUE(fs::exists(folder / "bad.json"));
    store.save(checkpoint("bad"));
    EXPECT_TRUE(store.load("bad"));
}

TEST_F(CheckpointStoreTest, PendingListsCheckpointsNewestFirst)
{
    CheckpointStore store(folder);
    const base::WallTime ten{std::chrono::seconds(1'800'000'000)};
    store.save(checkpoint("a", ten));
    store.save(checkpoint("b", ten + std::chrono::hours(1)));
    store.record("b", "z", StepOutcome::succeeded(true));
    write(folder / "notes.txt", "hello");
    auto found = store.pending();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].graph.id, "b");
    EXPECT_EQ(found[1].graph.id, "a");
    EXPECT_TRUE(found[0].done.contains("z"));
}

TEST_F(CheckpointStoreTest, RemoveDeletesBothFilesAndMissingOnesAreNoFailure)
{
    CheckpointStore store(folder);
    store.remove("nothing");
    store.save(checkpoint("p"));
    store.record("p", "a", StepOutcome::succeeded(1));
    store.remove("p");
    EXPECT_FALSE(fs::exists(folder / "p.json"));
    EXPECT_FALSE(fs::exists(folder / "p.steps.jsonl"));
    EXPECT_FALSE(store.load("p"));
}

// A writer killed mid-save leaves its temporary in the folder: the next store there removes the
// checkpoints' own once old and leaves a fresh one and what is not a checkpoint's.
TEST_F(CheckpointStoreTest, AStartRemovesTheOldTemporariesAKilledWriterLeft)
{
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".plan-1.json.tmp-Kil1ed", ".plan-2.json.tmp-Fresh1", ".notes.txt.tmp-Kil1ed"})
        write(folder / name, "{");
    fs::last_write_time(folder / ".plan-1.json.tmp-Kil1ed", old);
    fs::last_write_time(folder / ".notes.txt.tmp-Kil1ed", old);
    CheckpointStore store(folder);
    EXPECT_FALSE(fs::exists(folder / ".plan-1.json.tmp-Kil1ed"));
    EXPECT_TRUE(fs::exists(folder / ".plan-2.json.tmp-Fresh1"));
    EXPECT_TRUE(fs::exists(folder / ".notes.txt.tmp-Kil1ed"));
}

TEST_F(CheckpointStoreTest, AFolderThatCannotBeMadeGivesAStoreThatKeepsNothing)
{
    write(root / "file", "x");
    CheckpointStore store(root / "file" / "checkpoints");
    store.save(checkpoint("p"));
    store.record("p", "a", StepOutcome::succeeded(1));
    EXPECT_FALSE(store.load("p"));
    EXPECT_TRUE(store.pending().empty());
    store.remove("p");
}

TEST(ReferenceTime, WholeSecondsComeBackExactly)
{
    const base::WallTime minute = base::WallTime{std::chrono::seconds(978'307'260)};
    EXPECT_EQ(referenceSeconds(minute), 60);
    EXPECT_EQ(fromReferenceSeconds(60), minute);
    EXPECT_FALSE(fromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(fromReferenceSeconds(1e300));
    const base::WallTime fraction = minute + std::chrono::milliseconds(250);
    EXPECT_EQ(fromReferenceSeconds(referenceSeconds(fraction)), fraction);
}

} // namespace
} // namespace ostrel
