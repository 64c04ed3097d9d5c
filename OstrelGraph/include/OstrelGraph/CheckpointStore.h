// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/GraphCheckpoint.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The progress of plan runs on disk, one folder ("checkpoints" in the engine's storage folder):
// per plan a checkpoint "<stem>.json" written whole when a run starts, and a step log
// "<stem>.steps.jsonl" that gains one line per succeeded step. Loading merges the log in.
//
// Thread-safe; operations run one at a time. Nothing fails: file problems are absorbed, a
// checkpoint that does not decode is skipped (and overwritten by the next save of its plan),
// and log lines that do not decode are skipped.
class CheckpointStore {
public:
    // Creates the folder and its parents (0700); a folder that cannot be made is no failure.
    explicit CheckpointStore(std::filesystem::path folder);
    CheckpointStore(const CheckpointStore&) = delete;
    CheckpointStore& operator=(const CheckpointStore&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

    // Replaces the plan's checkpoint atomically (0600), then deletes its step log.
    void save(const GraphCheckpoint& checkpoint);
    // Appends one line to the plan's step log (created 0600). A log whose last line was torn
    // by an interrupted append gets its line feed first, so the torn piece stays on its own.
    void record(const std::string& graphID, const std::string& step, const StepOutcome& outcome);
    // The checkpoint with its step log merged in; nothing when it is missing or does not decode.
    std::optional<GraphCheckpoint> load(const std::string& graphID);
    void remove(const std::string& graphID);
    // Every readable checkpoint, its log merged in, newest `updated` first.
    std::vector<GraphCheckpoint> pending();

    // The id with every scalar that is neither a letter, mark or number nor "-" made "_".
    static std::string stem(std::string_view graphID);

private:
    std::filesystem::path checkpointFile(std::string_view graphID) const;
    std::filesystem::path logFile(std::string_view graphID) const;
    std::optional<GraphCheckpoint> read(const std::filesystem::path& file) const;
    void replay(GraphCheckpoint& checkpoint) const;

    const std::filesystem::path m_folder;
    std::mutex m_mutex;
};

} // namespace ostrel
