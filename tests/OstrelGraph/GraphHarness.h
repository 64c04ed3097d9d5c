// SPDX-License-Identifier: MIT
#pragma once

// A plan executor over a real secure runtime: function tools that write files in a temporary
// folder or answer as the test scripts them, the scoped access guard, a journal and an undo
// ledger in a storage folder, the event bus, a checkpoint store, virtual time that the test
// moves, and a broker that approves or declines as it is told.

#include <OstrelGraph/CheckpointStore.h>
#include <OstrelGraph/GraphExecutor.h>

#include <OstrelRuntime/Journal.h>
#include <OstrelRuntime/ScopedAccessGuard.h>
#include <OstrelRuntime/SecureRuntime.h>
#include <OstrelRuntime/UndoLedger.h>

#include <OstrelCore/Confirmation.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Sleeper.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {

namespace fs = std::filesystem;

// Virtual time that tells the test which waits have begun, so the test moves the clock only
// once the wait it means is under way.
class TestSleeper final : public Sleeper {
public:
    explicit TestSleeper(base::ManualClock& clock) : m_clock(clock) {}
    const base::Clock& clock() const override { return m_clock; }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override;
    void advance(std::chrono::nanoseconds by);
    // Waits (ten seconds of real time at most) until `count` waits of this length are under way.
    bool waitPending(std::chrono::nanoseconds length, std::size_t count = 1);
    // The lengths of every wait begun, in order.
    std::vector<std::chrono::nanoseconds> lengths() const;

private:
    base::ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::map<std::chrono::nanoseconds, std::size_t> m_pending;
    std::vector<std::chrono::nanoseconds> m_lengths;
};

// Approves or declines every question, and keeps them.
class Broker final : public ConfirmationBroker {
public:
    void approve(bool yes);
    ConfirmationDecision confirm(const ConfirmationRequest& request, std::stop_token stop) override;
    std::vector<ConfirmationRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    bool m_approve = true;
    std::vector<ConfirmationRequest> m_requests;
};

// What the scripted tools saw, and the gates the test opens.
class ToolLog {
public:
    void called(const std::string& callID);
    std::vector<std::string> calls() const;
    // Waits (ten seconds of real time at most) until `count` calls have begun.
    bool waitCalls(std::size_t count);
    void open(const std::string& gate);
    // Blocks until the gate is open (true) or the call is stopped (false).
    bool pass(const std::string& gate, std::stop_token stop);
    // One more failure of the key; returns how many there were before.
    int fail(const std::string& key);

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<std::string> m_calls;
    std::set<std::string> m_open;
    std::map<std::string, int> m_failures;
};

class GraphTest : public ::testing::Test {
protected:
    GraphTest();
    ~GraphTest() override;

    // A new executor (and store, unless `store` is false) over the same runtime.
    void rebuild(int maxParallel = 4, bool store = true);

    static Step step(std::string id, const char* tool, JSONValue arguments = JSONObject{},
                     std::vector<std::string> after = {});
    static ActionGraph plan(std::string id, std::vector<Step> steps);
    static Origin person(std::optional<std::string> task = "task-1");
    static Origin model(std::optional<std::string> task = "task-1");
    std::string path(const std::string& name) const { return (work / name).string(); }
    static std::string read(const fs::path& file);

    std::vector<Pulse::Event> eventsAfter(std::uint64_t mark) const;
    std::vector<std::string> topicsAfter(std::uint64_t mark) const;
    std::uint64_t mark() const;

    fs::path root, home, work, storage;
    base::ManualClock clock;
    TestSleeper sleeper{clock};
    std::shared_ptr<ToolLog> log = std::make_shared<ToolLog>();
    std::shared_ptr<ToolRegistry> registry = std::make_shared<ToolRegistry>();
    std::shared_ptr<ScopedAccessGuard> guard;
    std::shared_ptr<Broker> broker = std::make_shared<Broker>();
    std::shared_ptr<Journal> journal;
    std::shared_ptr<UndoLedger> ledger;
    std::shared_ptr<Pulse> pulse;
    std::shared_ptr<SecureRuntime> runtime;
    std::shared_ptr<CheckpointStore> checkpoints;
    std::shared_ptr<GraphExecutor> executor;
};

// The next event of the topic from the stream, waiting ten seconds of real time at most.
std::optional<Pulse::Event> nextEvent(EventStream<Pulse::Event>& stream, const std::string& topic);

} // namespace ostrel::testing
