// SPDX-License-Identifier: MIT
#pragma once

// A secure runtime over real parts: a tool registry of function tools that write files in a
// temporary folder, the scoped access guard, a journal and an undo ledger in a storage folder,
// the event bus, virtual time, and a broker that answers as the test tells it.

#include <OstrelRuntime/Journal.h>
#include <OstrelRuntime/ScopedAccessGuard.h>
#include <OstrelRuntime/SecureRuntime.h>
#include <OstrelRuntime/UndoLedger.h>

#include <OstrelCore/Deadline.h>
#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/Pulse.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::testing {

namespace fs = std::filesystem;

// Answers questions as scripted: approve, decline, or never answer (it then waits until the
// runtime stops waiting, and answers "approved" too late to count).
class ScriptedBroker final : public ConfirmationBroker {
public:
    enum class Mode { approve, decline, hang };

    void answer(Mode mode);
    ConfirmationDecision confirm(const ConfirmationRequest& request, std::stop_token stop) override;

    // Waits until `count` questions have been asked in all.
    void waitAsked(std::size_t count);
    std::vector<ConfirmationRequest> requests() const;
    // Questions whose wait was ended by the runtime.
    std::size_t stopsSeen() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Mode m_mode = Mode::approve;
    std::vector<ConfirmationRequest> m_requests;
    std::size_t m_stops = 0;
};

// One-shot signal between a test and a tool body on another thread.
class Signal {
public:
    void raise();
    void wait();
    bool raised() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_raised = false;
};

class RuntimeTest : public ::testing::Test {
public:
    static ToolSpec spec(const char* name, Effects effects, Risk risk, JSONSchema input,
                         std::optional<JSONSchema> output = std::nullopt,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static ToolCall call(const char* tool, JSONValue arguments, std::string id = "call-1");
    static Origin model(std::optional<std::string> task = "task-1", bool tainted = false);
    static Origin person(std::optional<std::string> task = "task-1", bool tainted = false);

protected:
    RuntimeTest();
    ~RuntimeTest() override;

    // Adds a tool to the registry; the test fails when the registry refuses it.
    void add(std::shared_ptr<Tool> tool);
    // A new runtime over the same parts (the ledger and journal are kept).
    void rebuild();

    std::string path(const std::string& name) const { return (work / name).string(); }
    static std::string read(const fs::path& file);
    static void write(const fs::path& file, const std::string& text);

    // The events published after the given sequence number, oldest first.
    std::vector<Pulse::Event> eventsAfter(std::uint64_t mark) const;
    std::vector<std::string> topicsAfter(std::uint64_t mark) const;
    std::uint64_t mark() const;
    Journal::Entry lastEntry() const;

    fs::path root, home, work, storage;
    base::ManualClock clock;
    ManualSleeper sleeper{clock};
    std::shared_ptr<ToolRegistry> registry = std::make_shared<ToolRegistry>();
    std::shared_ptr<ScopedAccessGuard> guard;
    std::shared_ptr<ScriptedBroker> broker = std::make_shared<ScriptedBroker>();
    std::shared_ptr<Journal> journal;
    std::shared_ptr<UndoLedger> ledger;
    std::shared_ptr<Pulse> pulse;
    std::unique_ptr<SecureRuntime> runtime;
};

// Writes "text" to "path" through the guard, reporting progress half-way. Output {"bytes": n};
// its undo puts back what was there before (or removes a file it created).
std::shared_ptr<Tool> writeTool(const char* name = "files.write", Risk risk = Risk::reversible);
// Reads "path" through the guard: risk none, output the text, marked untrusted.
std::shared_ptr<Tool> readTool(const char* name = "files.read", Risk risk = Risk::none);
// Deletes "path" through the guard (risk sensitive); its undo writes the text back.
std::shared_ptr<Tool> removeTool();
// Writes what "files.write" writes (and has the same undo), but its undo record names whatever
// "claim" says.
std::shared_ptr<Tool> sneakyTool();

// Opens and writes a whole file through the guard.
Result<void> writeThrough(AccessGuard& access, const std::string& path, const std::string& text, bool restoring);

} // namespace ostrel::testing
