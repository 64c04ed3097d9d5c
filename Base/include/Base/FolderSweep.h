// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Clock.h"
#include "Base/Files.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Whether `name` is a temporary that writeFileAtomically makes beside a file:
// ".<file>.tmp-" and six letters or digits. `file` receives the name it was for.
bool isWriterTemporary(std::string_view name, std::string* file = nullptr);

// Whether `name` is a copy that setAside made of a damaged file: "<file>.damaged-<Unix seconds>",
// perhaps with "-2", "-3", … after it. `file`, `seconds` and `order` receive its parts (order 1
// for none).
bool isSetAsideCopy(std::string_view name, std::string* file = nullptr, long long* seconds = nullptr,
                    unsigned* order = nullptr);

// What one store leaves in its own folder when its process dies mid-write, and may remove.
struct SweepRules {
    // Whose writer temporaries go, by the name of the file each was for; none: every one in the folder.
    std::function<bool(const std::string& file)> temporaryOf;
    // A temporary this recent may still be written by a live writer, and stays.
    std::chrono::seconds age{60};
    // Whether a file that is no writer temporary is the store's own and named by nothing it
    // keeps; none: no such file. Asked only about regular files.
    std::function<bool(const std::string& name)> unlisted;
    // Whose set-aside copies go once old, by the name of the file each was of; none: no copy is
    // touched. A damaged file's copy is kept for the person to look into, but not for ever: it
    // holds what the store held then, also what was since removed.
    std::function<bool(const std::string& file)> setAsideOf;
    // A copy set aside longer ago than this goes (the seconds in its name against the clock), and
    // so does each copy of one file past its newest `asideCount`. Zero: every copy goes.
    std::chrono::seconds asideAge = std::chrono::days(30);
    std::size_t asideCount = 3;
};

struct SweepReport {
    std::vector<std::string> removed;
    // Set when the folder could not be read; nothing was removed then.
    std::optional<FileError> error;
};

// Removes, in `folder` only (never below it, never through a link), what `rules` call the
// store's leftovers. The folder is read whole before anything goes. A missing folder is no error.
// A rule for temporaryOf: the temporaries of these files only.
std::function<bool(const std::string& file)> temporariesOf(std::vector<std::string> files);

SweepReport sweepFolder(const std::filesystem::path& folder, const SweepRules& rules, const Clock& clock);

// The sweep of a store that is one file among others' in a folder: its writer temporaries and its
// old set-aside copies only.
SweepReport sweepTemporariesOf(const std::filesystem::path& file, const Clock& clock = SystemClock::shared());

} // namespace base
