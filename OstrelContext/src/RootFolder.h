// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/FileHandle.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel {

// Whether a path handed in by a caller may name something below a root: not empty, not
// absolute, and without a ".." component.
bool isPlainRelativePath(std::string_view path);

// A project folder, held open, below which files are opened and folders walked without any
// symbolic link leading out of it. Opening goes through openat2 with RESOLVE_BENEATH (links
// that stay inside are followed unless told otherwise); where the kernel lacks it, a walk that
// follows no link at all. Cheap to make; not copyable.
class RootFolder {
public:
    // Links in the root's own path are resolved; a root that does not exist gives an invalid
    // folder whose reads fail and whose walks find nothing.
    explicit RootFolder(const std::filesystem::path& root);

    bool valid() const { return m_handle.valid(); }
    // The root's resolved path.
    const std::string& path() const { return m_path; }

    // An invalid handle on any failure, and for paths that isPlainRelativePath refuses.
    FileHandle open(std::string_view relative, int flags, bool followLinks) const;

    struct Bytes {
        enum class Status { ok, unreadable, tooLarge };
        Status status = Status::unreadable;
        std::string data;
    };
    // Reads a regular file of at most `limit` bytes. A larger one is tooLarge with no data, or,
    // with `keepPrefix`, tooLarge with its first `limit` bytes. Anything that is not a regular
    // file (folders, pipes, devices) is unreadable and never blocks.
    Bytes read(std::string_view relative, std::size_t limit, bool followLinks, bool keepPrefix = false) const;

    enum class EntryKind { file, folder, other };
    // Called for each entry with its path relative to the walked folder, its name and kind (a
    // symbolic link is `other`); returning false keeps the walk out of a folder.
    using Visit = std::function<bool(const std::string& relative, std::string_view name, EntryKind kind)>;
    // Visits everything below `folder` ("" for the root) depth first, the entries of one folder
    // in byte order of their names. Links are never followed. A folder that cannot be read is
    // passed over; no descriptor stays open between folders, so depth costs no descriptors.
    void walk(std::string_view folder, const Visit& visit) const;

private:
    std::string m_path;
    FileHandle m_handle;
};

} // namespace ostrel
