// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/SerialExecutor.h>
#include <OstrelCore/ToolName.h>

#include <Base/Clock.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The engine's log of tool calls: one compact JSON line per call appended to "journal.jsonl"
// in its folder, one older generation kept as "journal.1.jsonl", and the newest entries of this
// run in memory. It never fails its callers: file trouble is swallowed and the entry stays in
// memory. Thread-safe; operations run one at a time, in call order, and each has finished when
// it returns.
class Journal {
public:
    // How consent was reached.
    enum class Decision : std::uint8_t { automatic, plan, approved, declined, refused };
    // How the call ended.
    enum class Status : std::uint8_t { succeeded, failed, cancelled, refused, undone };

    struct Entry {
        base::WallTime time; // written to the whole second, UTC
        std::optional<std::string> taskID;
        std::string callID;
        ToolName tool;
        std::string agent; // "model:<name>", "flow:<id>", "person" or "system"
        bool tainted = false;
        Risk risk = Risk::none;
        Decision decision = Decision::automatic;
        Status status = Status::succeeded;
        std::int64_t milliseconds = 0; // from the start of the call to the entry
        std::string arguments;         // made by describe()
        std::optional<std::string> summary;
        std::optional<std::string> error;

        // One object; optional members are left out when absent.
        JSONValue toJSON() const;
        // taskID, summary and error may be missing (or null); every other key is required
        // with its own kind. Unknown keys are ignored.
        static Result<Entry> fromJSON(const JSONValue& json);

        bool operator==(const Entry&) const = default;
        std::size_t hash() const;
    };

    static constexpr std::size_t keptInMemory = 500;
    // The limit the engine gives its journal.
    static constexpr std::int64_t engineMaxBytes = 4'194'304;

    // With a folder, creates it and its missing parents as 0700 (trouble ignored, an existing
    // folder left as it is) and writes to "journal.jsonl" in it; without one, memory only.
    explicit Journal(std::optional<std::filesystem::path> directory, std::int64_t maxBytes = engineMaxBytes);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Keeps the entry in memory and appends its line, moving a file that the line would carry
    // past the limit to the older generation first. Summary and error are masked again on
    // the way in, so nothing unmasked reaches memory or disk whoever filled them.
    void record(Entry entry);

    // The newest `limit` entries held in memory, oldest first; only the task's when given.
    std::vector<Entry> entries(std::size_t limit, const std::optional<std::string>& taskID = std::nullopt) const;

    // The entries of the file's last `limit` lines, oldest first; lines that do not decode
    // count towards the limit and are skipped. Empty without a file.
    std::vector<Entry> load(std::size_t limit) const;

    // The argument text of an entry: secrets masked, strings over 300 characters and arrays
    // over 20 elements shortened with a marker that gives the full count, and the compact JSON
    // text cut at 2,000 characters. Characters are grapheme clusters.
    static std::string describe(const JSONValue& arguments);

private:
    void append(const Entry& entry);
    void rotateIfNeeded(std::size_t adding);

    std::optional<std::filesystem::path> m_file;
    std::int64_t m_maxBytes;
    std::deque<Entry> m_recent; // oldest first; touched only by jobs of m_serial
    // Declared last: it finishes its jobs before the members they use go away.
    mutable SerialExecutor m_serial{"ostrel-journal"};
};

std::string_view rawValue(Journal::Decision decision);
std::string_view rawValue(Journal::Status status);
// Nothing for an unknown raw text.
std::optional<Journal::Decision> journalDecisionFromRawValue(std::string_view raw);
std::optional<Journal::Status> journalStatusFromRawValue(std::string_view raw);

} // namespace ostrel

template <> struct std::hash<ostrel::Journal::Entry> {
    std::size_t operator()(const ostrel::Journal::Entry& e) const noexcept { return e.hash(); }
};
