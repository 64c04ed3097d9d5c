// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct FileState {
    std::uint64_t size = 0;
    AgentDate modified = kDistantPast;
    // The file's identity; a replaced file has another one.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // Size and modification time of the file at path; none when it cannot be read.
    static std::optional<FileState> now(const std::string& path);
};

// Follows one append-only file of lines: hands out each complete line once, keeps an
// unfinished last line until its end arrives, and starts over when the file shrinks or is
// replaced by another file. Not thread-safe; used by the one reader that owns it.
class LogTail {
public:
    using LineCallback = std::function<void(std::string_view line)>;
    static constexpr std::int64_t kDefaultLimit = 2'147'483'648;
    static constexpr std::int64_t kDefaultChunk = 8'388'608;

    explicit LogTail(std::string path);

    const std::string& path() const { return m_path; }
    std::uint64_t offset() const { return m_offset; }
    void setOffset(std::uint64_t offset) { m_offset = offset; }
    // Bytes of an unfinished last line held since the last read; offset() plus this is
    // how far the file has been read.
    std::uint64_t carried() const { return m_carry.size(); }
    AgentDate modified() const { return m_modified; }
    void setModified(AgentDate modified) { m_modified = modified; }

    // True when a read would find something new.
    bool changed() const;
    // Calls back once per complete, non-empty line appended since the last call, in order.
    // The line excludes its line feed; a carriage return before it is kept.
    void forEachLine(const LineCallback& callback, std::int64_t limit = kDefaultLimit,
                     std::int64_t chunk = kDefaultChunk);
    std::vector<std::string> read(std::int64_t limit = kDefaultLimit);
    // The last bytes of the file as UTF-8 text (invalid sequences replaced); none when unreadable.
    std::optional<std::string> tail(std::int64_t bytes = 24'000);

private:
    std::string m_path;
    std::uint64_t m_offset = 0;
    AgentDate m_modified = kDistantPast;
    std::string m_carry;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    bool m_known = false; // device and inode are those of the file read so far
};

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string validUTF8(std::string_view bytes);

} // namespace pelmora
