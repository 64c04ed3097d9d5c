// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Files.h"
#include "photos/PhotoRecord.h"
#include "photos/PhotoWords.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One found picture.
struct PhotoMatch {
    PhotoRecord record;
    // The chosen label of each concept, then each written word found, then each loose word
    // found; words between “ and ”.
    std::vector<std::string> matched;
    // The ranking value; its scale depends on how the search ranked.
    double score = 0;
    // A sure match; false for a near match shown only because nothing sure was found.
    bool certain = true;

    bool operator==(const PhotoMatch&) const = default;
};

// Every indexed picture, kept in one binary property list. A plain value: the search service
// owns the one in use, loads and saves it off the main thread, and searches copies anywhere.
struct PhotoIndex {
    std::int64_t version = 2;
    // Keyed by each record's id.
    std::map<std::string, PhotoRecord> records;
    // When the last refresh finished.
    std::optional<PhotoTime> updated;

    // "PELMORA/Photos/index.plist" in the application's data folder.
    static std::filesystem::path location();

    // Never fails: a missing, unreadable, damaged or unsupported file gives a new empty index.
    // Versions 1 and 2 load, as version 2. A file that was there but not taken in is set aside
    // under a dated name by the first save over it, so it is never silently replaced; a copy
    // of the index saving later finds a new file there and leaves it be.
    static PhotoIndex load(const std::filesystem::path& file);
    // Writes the index whole and atomically as version 2, the file 0600 in folders made 0700
    // (it holds text read from the person's screenshots). On failure the old file stays.
    base::Result<void, base::FileError> save(const std::filesystem::path& file);
    // A date as the file keeps it: to the millisecond, and no earlier or later than the
    // file's range (PhotoRecord::distantPast() to early 2069).
    static PhotoTime kept(PhotoTime time);

    // The pictures the query asks for, best first; `now` anchors the request's relative dates.
    // Never fails; no match gives an empty list.
    std::vector<PhotoMatch> search(const PhotoQuery& query, PhotoTime now,
                                   const PhotoWords::Vocabulary& vocabulary) const;

    bool operator==(const PhotoIndex& other) const {
        return version == other.version && records == other.records && updated == other.updated;
    }

private:
    // The file load found but could not take in, known by its identity rather than its path:
    // once any copy of this index has saved, the path names a new file.
    struct UnreadFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const UnreadFile&) const = default;
    };
    static std::optional<UnreadFile> identity(const std::filesystem::path& file);
    std::optional<UnreadFile> m_unreadFile;
};

} // namespace pelmora
