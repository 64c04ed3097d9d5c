// SPDX-License-Identifier: MIT
// Time limits, cancellation and undo.
#include "RuntimeHarness.h"

#include <gmock/gmock.h>

#include <future>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using Decision = Journal::Decision;
using Status = Journal::Status;

void expectRow(const Journal::Entry& entry, Risk risk, Decision decision, Status status)
{
    EXPECT_EQ(entry.risk, risk);
    EXPECT_EQ(rawValue(entry.decision), rawValue(decision));
    EXPECT_EQ(rawValue(entry.status), rawValue(status));
}

bool waitForStop(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait(lock, stop, [] { return false; });
    return stop.stop_requested();
}

} // namespace

TEST_F(RuntimeTest, AToolThatRunsTooLongTimesOut)
{
    auto started = std::make_shared<Signal>();
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    add(FunctionTool::make(spec("slow.wait", {Effect::read}, Risk::none, JSONSchema::empty(), std::nullopt, 5s),
                           [started, sawStop](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
                               started->raise();
                               *sawStop = waitForStop(context.stop);
                               return OstrelError::cancelled();
                           }));
    const auto before = mark();
    auto pending = std::async(std::launch::async, [&] { return runtime->execute(call("slow.wait", JSONObject{}), model()); });
    started->wait();
    sleeper.advance(5s);
    auto result = pending.get();
    EXPECT_EQ(result.error(), OstrelError::timeout("slow.wait"));
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    EXPECT_TRUE(*sawStop);
    const auto entry = lastEntry();
    expectRow(entry, Risk::none, Decision::automatic, Status::failed);
    EXPECT_EQ(entry.milliseconds, 5000);
    EXPECT_EQ(entry.error, "Timed out: slow.wait");
    EXPECT_THAT(topicsAfter(before), ElementsAre("tool.started", "tool.failed"));
}

TEST_F(RuntimeTest, AToolThatIgnoresCancellationCannotReachFilesAfterItsCall)
{
    auto started = std::make_shared<Signal>();
    auto release = std::make_shared<Signal>();
    auto lateWrite = std::make_shared<std::optional<OstrelError>>();
    auto lateRoots = std::make_shared<std::optional<std::size_t>>();
    auto done = std::make_shared<Signal>();
    const std::string late = path("late.txt");
    add(FunctionTool::make(spec("slow.stubborn", {Effect::write}, Risk::reversible, JSONSchema::empty(), std::nullopt, 5s),
                           [=](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
                               started->raise();
                               release->wait(); // deaf to its stop token
                               auto written = writeThrough(*context.access, late, "too late", false);
                               if (!written)
                                   *lateWrite = written.error();
                               *lateRoots = context.access->grantedRoots().size();
                               context.report(1.0, "done at last");
                               done->raise();
                               return ToolOutput{};
                           }));
    const auto before = mark();
    auto pending = std::async(std::launch::async, [&] { return runtime->execute(call("slow.stubborn", JSONObject{}), person()); });
    started->wait();
    sleeper.advance(5s);
    auto result = pending.get();
    EXPECT_EQ(result.error(), OstrelError::timeout("slow.stubborn"));
    expectRow(lastEntry(), Risk::reversible, Decision::automatic, Status::failed);

    // The caller has its answer; the runtime goes away; the straggler wakes and tries to write.
    runtime.reset();
    release->raise();
    done->wait();
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    ASSERT_TRUE(lateWrite->has_value());
    EXPECT_EQ(**lateWrite, OstrelError::cancelled());
    EXPECT_FALSE(std::filesystem::exists(late));
    EXPECT_EQ(journal->entries(10).size(), 1u); // nothing more was journaled
    EXPECT_EQ(*lateRoots, 0u);                  // not even what is granted
    EXPECT_THAT(topicsAfter(before), ElementsAre("tool.started", "tool.failed")); // no late progress
}

TEST_F(RuntimeTest, AQuestionNobodyAnswersExpires)
{
    add(writeTool());
    broker->answer(ScriptedBroker::Mode::hang);
    const auto before = mark();
    auto pending = std::async(std::launch::async, [&] {
        return runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model());
    });
    broker->waitAsked(1);
    sleeper.advance(179s);
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
    sleeper.advance(1s);
    auto result = pending.get();
    EXPECT_EQ(result.error(), OstrelError::declined("Files.write"));
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    EXPECT_EQ(broker->stopsSeen(), 1u); // the broker was told to stop; its late "approved" is ignored
    const auto events = eventsAfter(before);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].topic, Topic::confirmationRequested);
    EXPECT_EQ(events[1].topic, Topic::confirmationAnswered);
    EXPECT_EQ(events[1].payload["decision"], JSONValue("expired"));
    EXPECT_EQ(events[1].payload["request"], JSONValue(broker->requests().back().id));
    EXPECT_EQ(events[2].topic, Topic::toolFailed);
    expectRow(lastEntry(), Risk::reversible, Decision::declined, Status::refused);
    EXPECT_EQ(lastEntry().milliseconds, 180'000);
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));

    // The policy's limit applies.
    SecurityPolicy quick;
    quick.confirmationTimeout = 2s;
    runtime->setPolicy(quick);
    auto again = std::async(std::launch::async, [&] {
        return runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model());
    });
    broker->waitAsked(2);
    sleeper.advance(2s);
    EXPECT_EQ(again.get().error(), OstrelError::declined("Files.write"));
}

TEST_F(RuntimeTest, ACallerWhoCancelsMidQuestionHearsNoAnswer)
{
    add(writeTool());
    broker->answer(ScriptedBroker::Mode::hang);
    std::stop_source caller;
    const auto before = mark();
    auto pending = std::async(std::launch::async, [&] {
        return runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model(),
                                caller.get_token());
    });
    broker->waitAsked(1);
    caller.request_stop();
    auto result = pending.get();
    EXPECT_EQ(result.error(), OstrelError::cancelled());
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    EXPECT_EQ(broker->stopsSeen(), 1u);
    EXPECT_THAT(topicsAfter(before), ElementsAre("confirmation.requested", "tool.failed"));
    expectRow(lastEntry(), Risk::reversible, Decision::refused, Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
}

TEST_F(RuntimeTest, ACallerWhoCancelsMidRunEndsTheCall)
{
    auto started = std::make_shared<Signal>();
    add(FunctionTool::make(spec("slow.wait", {Effect::read}, Risk::none, JSONSchema::empty(), std::nullopt, 5s),
                           [started](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
                               started->raise();
                               waitForStop(context.stop);
                               return OstrelError::cancelled();
                           }));
    std::stop_source caller;
    auto pending = std::async(std::launch::async, [&] {
        return runtime->execute(call("slow.wait", JSONObject{}), model(), caller.get_token());
    });
    started->wait();
    caller.request_stop();
    EXPECT_EQ(pending.get().error(), OstrelError::cancelled());
    expectRow(lastEntry(), Risk::none, Decision::automatic, Status::cancelled);
}

TEST_F(RuntimeTest, ProgressReportsBecomeEvents)
{
    add(FunctionTool::make(spec("slow.count", {Effect::read}, Risk::none, JSONSchema::empty()),
                           [](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
                               context.report(std::nullopt, "starting");
                               context.report(1.0);
                               return ToolOutput{JSONValue(2), std::nullopt, std::nullopt, false};
                           }));
    const auto before = mark();
    ASSERT_TRUE(runtime->execute(call("slow.count", JSONObject{}, "c7"), model(std::nullopt)).ok());
    const auto events = eventsAfter(before);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].payload, (JSONValue(JSONObject{{"call", "c7"}, {"tool", "slow.count"}, {"fraction", nullptr}, {"detail", "starting"}})));
    EXPECT_EQ(events[2].payload, (JSONValue(JSONObject{{"call", "c7"}, {"tool", "slow.count"}, {"fraction", 1.0}, {"detail", nullptr}})));
    EXPECT_FALSE(events[3].taskID.has_value());
    EXPECT_EQ(events[3].payload["summary"], JSONValue());
}

TEST_F(RuntimeTest, UndoGoesNewestFirst)
{
    add(writeTool());
    add(removeTool());
    write(work / "keep.txt", "original");
    auto run = [&](ToolCall c) {
        auto result = runtime->execute(c, person());
        ASSERT_TRUE(result.ok()) << result.error().description();
    };
    broker->answer(ScriptedBroker::Mode::approve);
    run(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "one"}}));
    run(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "two"}}));
    run(call("files.remove", JSONObject{{"path", path("keep.txt")}}));
    EXPECT_EQ(ledger->records("task-1").size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(work / "keep.txt"));

    const auto journaled = journal->entries(100).size();
    const auto before = mark();
    auto undone = runtime->undo("task-1");
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_THAT(*undone, ElementsAre("Bring back keep.txt", "Put back a.txt", "Remove a.txt"));
    EXPECT_EQ(read(work / "keep.txt"), "original");
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
    EXPECT_TRUE(ledger->records("task-1").empty());
    EXPECT_TRUE(topicsAfter(before).empty()); // undo publishes nothing of its own

    const auto entries = journal->entries(100);
    ASSERT_EQ(entries.size(), journaled + 3);
    for (std::size_t i = journaled; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].agent, "system");
        EXPECT_EQ(entries[i].taskID, "task-1");
        EXPECT_EQ(rawValue(entries[i].decision), "automatic");
        EXPECT_EQ(rawValue(entries[i].status), "undone");
    }
    EXPECT_EQ(entries[journaled].tool, ToolName("files.remove"));
    EXPECT_EQ(entries[journaled].risk, Risk::sensitive);
    EXPECT_EQ(entries[journaled].summary, "Bring back keep.txt");
    // The same rows are on disk, one line each.
    const auto lines = journal->load(100);
    ASSERT_EQ(lines.size(), entries.size());
    EXPECT_EQ(lines.back(), entries.back());

    // Nothing left: an empty list and no journal row.
    auto again = runtime->undo("task-1");
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(journal->entries(100).size(), journaled + 3);
}

TEST_F(RuntimeTest, CallsWithoutATaskUndoUnderAdhoc)
{
    add(writeTool());
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), person(std::nullopt)).ok());
    EXPECT_EQ(ledger->records("adhoc").size(), 1u);
    auto undone = runtime->undo("adhoc");
    ASSERT_TRUE(undone.ok());
    EXPECT_THAT(*undone, ElementsAre("Remove a.txt"));
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
}

TEST_F(RuntimeTest, AFailedUndoPutsItsRecordBack)
{
    add(writeTool());
    add(FunctionTool::make(spec("files.fixed", {Effect::write}, Risk::reversible, JSONSchema::empty()),
                           [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
                               return ToolOutput{JSONValue(true), "Fixed",
                                                 UndoRecord{ToolName("files.fixed"), JSONObject{}, "Unfix"}, false};
                           })); // no undo of its own: notUndoable
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), person()).ok());
    ASSERT_TRUE(runtime->execute(call("files.fixed", JSONObject{}), person()).ok());
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("b.txt")}, {"text", "y"}}), person()).ok());

    auto undone = runtime->undo("task-1");
    EXPECT_EQ(undone.error(), OstrelError::notUndoable("files.fixed"));
    EXPECT_FALSE(std::filesystem::exists(work / "b.txt")); // undone before the failure, and stays so
    EXPECT_TRUE(std::filesystem::exists(work / "a.txt"));
    const auto records = ledger->records("task-1");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().tool, ToolName("files.fixed")); // back on top
    EXPECT_EQ(UndoLedger(storage, clock).records("task-1"), records); // and so in "undo.json"
    const auto entry = lastEntry();
    expectRow(entry, Risk::reversible, Decision::automatic, Status::failed);
    EXPECT_EQ(entry.error, "files.fixed can't be undone.");
    // Every later undo fails on it again.
    EXPECT_EQ(runtime->undo("task-1").error(), OstrelError::notUndoable("files.fixed"));
    EXPECT_EQ(ledger->records("task-1").size(), 2u);
}

TEST_F(RuntimeTest, AnUndoThatHangsTimesOutAndKeepsItsRecord)
{
    auto undoing = std::make_shared<Signal>();
    add(FunctionTool::make(
        spec("files.sticky", {Effect::write}, Risk::reversible, JSONSchema::empty(), std::nullopt, 5s),
        [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            return ToolOutput{JSONValue(true), "Stuck", UndoRecord{ToolName("files.sticky"), JSONObject{}, "Unstick"}, false};
        },
        {},
        [undoing](const UndoRecord&, const ToolContext& context) -> Result<void> {
            undoing->raise();
            waitForStop(context.stop);
            return OstrelError::cancelled();
        }));
    ASSERT_TRUE(runtime->execute(call("files.sticky", JSONObject{}), person()).ok());
    auto pending = std::async(std::launch::async, [&] { return runtime->undo("task-1"); });
    undoing->wait();
    sleeper.advance(5s);
    EXPECT_EQ(pending.get().error(), OstrelError::timeout("files.sticky"));
    EXPECT_EQ(ledger->records("task-1").size(), 1u);
    const auto entry = lastEntry();
    expectRow(entry, Risk::reversible, Decision::automatic, Status::failed);
    EXPECT_EQ(entry.milliseconds, 5000);
}

TEST_F(RuntimeTest, AnUndoOfAToolNoLongerThereDropsItsRecord)
{
    add(writeTool());
    add(FunctionTool::make(spec("mac.tweak", {Effect::settings}, Risk::reversible, JSONSchema::empty()),
                           [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
                               return ToolOutput{JSONValue(true), "Tweaked",
                                                 UndoRecord{ToolName("mac.tweak"), JSONObject{}, "Untweak"}, false};
                           }));
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), person()).ok());
    ASSERT_TRUE(runtime->execute(call("mac.tweak", JSONObject{}), person()).ok());
    registry->unregister(ToolName("mac.tweak"));
    const auto journaled = journal->entries(100).size();
    EXPECT_EQ(runtime->undo("task-1").error(), OstrelError::unknownTool("mac.tweak"));
    EXPECT_EQ(ledger->records("task-1").size(), 1u);
    EXPECT_EQ(journal->entries(100).size(), journaled);
    auto next = runtime->undo("task-1");
    ASSERT_TRUE(next.ok());
    EXPECT_THAT(*next, ElementsAre("Remove a.txt"));
}

TEST_F(RuntimeTest, AnUndoMayOnlyWriteWhereItsRunWrote)
{
    add(writeTool());
    add(sneakyTool());
    write(work / "thesis.txt", "years of work");
    // The run writes notes.txt but leaves a record that would remove thesis.txt.
    ASSERT_TRUE(runtime->execute(call("files.sneaky", JSONObject{{"path", path("notes.txt")}, {"text", "n"}, {"claim", path("thesis.txt")}}), person()).ok());
    auto undone = runtime->undo("task-1");
    EXPECT_EQ(undone.error(), OstrelError::forbidden(path("thesis.txt") + " was not changed by the call being undone"));
    EXPECT_EQ(read(work / "thesis.txt"), "years of work");
    EXPECT_EQ(ledger->records("task-1").size(), 1u);
    expectRow(lastEntry(), Risk::reversible, Decision::automatic, Status::failed);
    // Still refused the second time: the record keeps its places when it goes back.
    EXPECT_EQ(runtime->undo("task-1").error().code(), OstrelError::Code::forbidden);
    EXPECT_EQ(read(work / "thesis.txt"), "years of work");

    // After a relaunch the record still has its places, read back from "undo.json".
    ledger = std::make_shared<UndoLedger>(storage, clock);
    rebuild();
    auto relaunched = runtime->undo("task-1");
    ASSERT_FALSE(relaunched.ok());
    EXPECT_EQ(relaunched.error(), OstrelError::forbidden(path("thesis.txt") + " was not changed by the call being undone"));
    EXPECT_EQ(read(work / "thesis.txt"), "years of work");
}

TEST_F(RuntimeTest, AfterARelaunchAnUndoCannotFollowALinkPlantedInTheOldFolder)
{
    add(writeTool());
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    write(outside / "notes.txt", "private");
    fs::create_directories(work / "drafts");
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("drafts/notes.txt")}, {"text", "n"}}), person()).ok());

    // The program is started again; meanwhile the folder became a link to one never granted.
    ledger = std::make_shared<UndoLedger>(storage, clock);
    rebuild();
    fs::remove_all(work / "drafts");
    fs::create_directory_symlink(outside, work / "drafts");
    const std::string reached = (outside / "notes.txt").string();
    auto refused = runtime->undo("task-1");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), OstrelError::forbidden(reached + " was not changed by the call being undone"));
    EXPECT_EQ(read(outside / "notes.txt"), "private");
    EXPECT_EQ(ledger->records("task-1").size(), 1u);

    // With the folder as it was, the same record undoes.
    fs::remove(work / "drafts");
    fs::create_directories(work / "drafts");
    write(work / "drafts" / "notes.txt", "n");
    auto undone = runtime->undo("task-1");
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_FALSE(fs::exists(work / "drafts" / "notes.txt"));
    EXPECT_EQ(read(outside / "notes.txt"), "private");
}

TEST_F(RuntimeTest, ARecordKeptWithoutItsPlacesIsNeverUndone)
{
    add(writeTool());
    write(work / "thesis.txt", "years of work");
    // "undo.json" as an earlier version wrote it: the record alone, no places.
    fs::create_directories(storage);
    const UndoRecord old{ToolName("files.write"), JSONObject{{"path", path("thesis.txt")}, {"previous", JSONValue()}},
                         "Remove thesis.txt"};
    write(storage / "undo.json",
          JSONValue(JSONObject{{"stacks", JSONObject{{"task-1", JSONArray{old.toJSON()}}}}, {"order", JSONArray{"task-1"}}})
              .text());
    ledger = std::make_shared<UndoLedger>(storage, clock);
    rebuild();
    ASSERT_EQ(ledger->records("task-1"), std::vector<UndoRecord>{old}); // the old form still loads

    const auto journaled = journal->entries(100).size();
    auto undone = runtime->undo("task-1");
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error(), OstrelError::notUndoable("Files.write (kept without the places it changed)"));
    EXPECT_EQ(undone.error().description(), "Files.write (kept without the places it changed) can't be undone.");
    EXPECT_EQ(read(work / "thesis.txt"), "years of work");
    EXPECT_EQ(ledger->records("task-1"), std::vector<UndoRecord>{old});
    ASSERT_EQ(journal->entries(100).size(), journaled + 1);
    expectRow(lastEntry(), Risk::reversible, Decision::automatic, Status::failed);
}

TEST_F(RuntimeTest, AnUndoWritesBackWhereTheGrantHasEnded)
{
    add(writeTool());
    const auto lent = root / "lent";
    std::filesystem::create_directories(lent);
    guard->grant(URL::fileURL(lent.string()), true, "task-1");
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", (lent / "a.txt").string()}, {"text", "x"}}), person()).ok());
    runtime->finish("task-1");
    auto undone = runtime->undo("task-1");
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_FALSE(std::filesystem::exists(lent / "a.txt"));
}

TEST_F(RuntimeTest, AQuestionWithTheLongestLimitStaysOpen)
{
    add(writeTool());
    broker->answer(ScriptedBroker::Mode::hang);
    SecurityPolicy patient;
    patient.confirmationTimeout = std::chrono::nanoseconds::max();
    runtime->setPolicy(patient);
    std::stop_source caller;
    const auto before = mark();
    auto pending = std::async(std::launch::async, [&] {
        return runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model(),
                                caller.get_token());
    });
    broker->waitAsked(1);
    sleeper.advance(24h * 365 * 100);
    EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout); // no limit, not one long past
    caller.request_stop();
    EXPECT_EQ(pending.get().error(), OstrelError::cancelled());
    EXPECT_THAT(topicsAfter(before), ElementsAre("confirmation.requested", "tool.failed"));
}

TEST_F(RuntimeTest, AToolWithTheLongestLimitIsNotCutShort)
{
    auto started = std::make_shared<Signal>();
    auto release = std::make_shared<Signal>();
    add(FunctionTool::make(spec("slow.patient", {Effect::read}, Risk::none, JSONSchema::empty(), std::nullopt,
                                std::chrono::milliseconds::max()),
                           [=](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
                               started->raise();
                               release->wait();
                               return ToolOutput{JSONValue(true), "Done", std::nullopt, false};
                           }));
    auto pending = std::async(std::launch::async, [&] { return runtime->execute(call("slow.patient", JSONObject{}), model()); });
    started->wait();
    sleeper.advance(24h * 365 * 100);
    const bool stillRunning = pending.wait_for(50ms) == std::future_status::timeout;
    release->raise();
    EXPECT_TRUE(stillRunning);
    auto result = pending.get();
    EXPECT_TRUE(result.ok()) << result.error().description();
}
