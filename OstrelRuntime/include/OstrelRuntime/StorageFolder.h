// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The engine's private storage folder, made ready once at start. Blocking file work on the
// caller's thread.
struct StorageFolder {
    // The folder to keep files in; absent when it cannot be used, and the engine then keeps
    // everything in memory.
    std::optional<std::filesystem::path> path;
    // Why the engine works in memory, in a sentence for the person; absent when all is well.
    std::optional<std::string> notice;

    // Creates the folder and its missing parents with permissions 0700, or tightens an existing
    // folder to 0700 (its parents are left as they are), then checks that a file can be made
    // in it. Never fails: trouble gives a folder-less result with its notice.
    static StorageFolder prepare(const std::filesystem::path& folder);
};

} // namespace ostrel
