// SPDX-License-Identifier: MIT
#pragma once

// The few file-system steps the file tools and the Trash share. Paths are absolute texts; no
// step follows a symbolic link at the last component, and none replaces an existing item.

#include <OstrelCore/Result.h>
#include <OstrelCore/URL.h>

#include <Base/Clock.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ostrel::files {

struct Info {
    bool isDirectory = false;
    bool isRegular = false;
    bool isLink = false;
    std::uint64_t size = 0;
    std::optional<base::WallTime> modified;
    std::optional<base::WallTime> created; // the birth time where the file system keeps one
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
};

// The item itself (a link is described, not followed), or its target with `follow`.
std::optional<Info> info(const std::string& path, bool follow = false);
// Anything at the path, a link to nothing included.
bool exists(const std::string& path);

std::string parentOf(std::string_view path);
std::string nameOf(std::string_view path);
std::string join(std::string_view folder, std::string_view name);
// "report" and "pdf" of "report.pdf"; a leading dot starts no extension.
std::string baseOf(std::string_view name);
std::string extensionOf(std::string_view name);
bool hidden(std::string_view name);
std::string lowerASCII(std::string_view text);
// Full Unicode lower case.
std::string lowerText(std::string_view text);

// failed(path + ": " + the system's message), not retryable.
OstrelError systemError(const std::string& path, int code);

// Moves the item, also to another file system (a copy, then removal of the original); fails
// when anything is at `to`.
Result<void> move(const std::string& from, const std::string& to);
// Copies a file, link or whole folder to `to`, keeping permission bits and modification times.
// `madeTarget` tells whether the run created `to` itself (so a failed copy may remove it): it
// stays false when something was already there.
Result<void> copy(const std::string& from, const std::string& to, bool& madeTarget);
// Creates what is missing down to `folder`, outermost first, each only after `admit` (when
// given) let it through, and notes each one in `created` the moment it exists.
Result<void> createFolders(const std::string& folder, const std::function<Result<void>(const URL&)>& admit,
                           std::vector<URL>& created);
// Removes the item and everything in it; links are removed, never followed.
Result<void> remove(const std::string& path);
// The folder's entry names in the file system's order, without "." and "..".
Result<std::vector<std::string>> entries(const std::string& folder);

// The time as "yyyy-MM-ddTHH:mm:ssZ" in UTC.
std::string isoUTC(base::WallTime time);
// The time written with strftime's pattern in the machine's time zone.
std::string local(base::WallTime time, const char* pattern);

} // namespace ostrel::files
