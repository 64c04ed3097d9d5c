// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/FileHandle.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/URL.h>

#include <string_view>
#include <vector>

namespace ostrel {

class JSONValue;

// A place the guard lets tools use: a folder, or one file when `single`.
// Stored form: {"url": text, "writable": bool, "single": bool}; all three required.
struct GrantedRoot {
    URL url;
    bool writable = false;
    bool single = false;

    JSONValue toJSON() const;
    static Result<GrantedRoot> fromJSON(const JSONValue& json);

    bool operator==(const GrantedRoot&) const = default;
    std::size_t hash() const;
};

// The gate through which a tool passes every file path it reads or writes and every host it
// reaches. One guard is shared by every running tool: implementations are thread-safe.
// Refusals are OstrelErrors (outOfScope or forbidden) whose text says why.
class AccessGuard {
public:
    virtual ~AccessGuard() = default;

    // The URL the tool is to use for reading or for writing (the place in canonical form).
    virtual Result<URL> readable(const URL& url) = 0;
    virtual Result<URL> writable(const URL& url) = 0;
    virtual Result<void> reachable(std::string_view host) = 0;
    // The places in force, in the order they were granted.
    virtual std::vector<GrantedRoot> grantedRoots() = 0;
    // Where an undo may write back to; by default wherever writing is allowed.
    virtual Result<URL> restorable(const URL& url) { return writable(url); }

    // Checks the place (for writing when the flags write, create or truncate, else for
    // reading) and opens the checked place so that a symbolic link swapped in after the check
    // cannot lead anywhere else (FileHandle::openBeneath). Tools open files through this.
    virtual Result<FileHandle> open(const URL& url, int flags, mode_t mode = 0600);
    // The same for an undo writing back: checked with restorable().
    virtual Result<FileHandle> openForRestore(const URL& url, int flags, mode_t mode = 0600);

protected:
    // True when the open flags change the file or may create it.
    static bool writes(int flags);
};

} // namespace ostrel

template <> struct std::hash<ostrel::GrantedRoot> {
    std::size_t operator()(const ostrel::GrantedRoot& g) const noexcept { return g.hash(); }
};
