// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pelmora {

// The pictures beyond the main panel's panes that --dump-panels writes: each feature with a
// window of its own (the island, the assistant, the format wheel, ...) registers one writer
// at start-up, and the dump runs them in registration order after the panes. Main thread only.
struct PanelDumps {
    // Writes the feature's pictures into the folder (it exists and is writable); false when
    // one of them could not be written (the writer has said why on stderr).
    using Writer = std::function<bool(const std::filesystem::path& folder)>;

    // A second writer under the same name replaces the first.
    static void add(std::string name, Writer writer);
    static bool has(const std::string& name);
    // Runs every writer; false when any failed (all still run).
    static bool writeAll(const std::filesystem::path& folder);
};

} // namespace pelmora
