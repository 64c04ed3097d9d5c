// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace pelmora {

struct FileState {
    std::uint64_t size = 0;
    AgentDate modified = kDistantPast;
    // The file's identity; a replaced file has another one.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // A plain file: pipes, devices and sockets are never read.
    bool regular = false;

    // Size and modification time of the file at path; none when it cannot be read.
    static std::optional<FileState> now(const std::string& path);
    static FileState of(const struct ::stat& info);
};

// A read buffer lent to LogTail reads, so that files read one after another on one thread reuse
// one buffer instead of each allocating (and the system zero-filling) a fresh one. A buffer that
// grew for a very long line is let go after the read rather than kept.
class LineBuffer {
public:
    explicit LineBuffer(std::size_t mostKept = 1u << 20) : m_mostKept(mostKept) {}
    std::size_t room() const { return m_room; }

private:
    friend class LogTail;
    std::unique_ptr<char[]> m_data;
    std::size_t m_room = 0;
    std::size_t m_mostKept;
};

// Follows one append-only file of lines: hands out each complete line once, keeps an
// unfinished last line until its end arrives, and starts over when the file shrinks or is
// replaced by another file or rewritten in place. Only regular files are read, and never with a blocking open. A line
// longer than the line cap is passed over to its end and counted as skipped (whatever the chunk
// size), so one file never holds more than the cap (and a chunk) in memory. Not thread-safe:
// one thread at a time reads it.
class LogTail {
public:
    using LineCallback = std::function<void(std::string_view line)>;
    static constexpr std::int64_t kDefaultLimit = 2'147'483'648;
    static constexpr std::int64_t kDefaultChunk = 8'388'608;
    static constexpr std::int64_t kDefaultLineCap = 16'777'216;
    static constexpr std::size_t kMarkReach = 64;

    explicit LogTail(std::string path, std::int64_t lineCap = kDefaultLineCap);

    const std::string& path() const { return m_path; }
    std::uint64_t offset() const { return m_offset; }
    void setOffset(std::uint64_t offset) {
        m_offset = offset;
        m_feedAt.reset();
    }
    // Bytes of an unfinished last line held since the last read; offset() plus this is
    // how far the file has been read.
    std::uint64_t carried() const { return m_kept; }
    // Lines passed over because they grew beyond the line cap.
    std::uint64_t skipped() const { return m_skipped; }
    // The last read dropped what it had followed, the file having shrunk, been replaced or been
    // rewritten in place (no line end left where the last line read ended), and read it again
    // from its start.
    bool restarted() const { return m_restarted; }
    AgentDate modified() const { return m_modified; }
    void setModified(AgentDate modified) { m_modified = modified; }

    // True when a read would find something new.
    bool changed() const;
    // The same, from a state of the file just taken.
    bool changed(const FileState& state) const;
    // The first spot in [begin, end) where a mark starts that makes a line worth handing out, or
    // null; a mark holds no line feed, so it lies within one line, and is at most kMarkReach
    // bytes long.
    using MarkFinder = const char* (*)(const char* begin, const char* end);
    // Calls back once per complete, non-empty line appended since the last call, in order.
    // The line excludes its line feed; a carriage return before it is kept. Reads go into the
    // lent buffer when one is given and no unfinished line is held. With a finder only the lines
    // holding a mark are handed out: each read is searched for marks as a whole, and only the
    // lines around them are cut out, so the lines between are never looked at one by one. All
    // else (offsets, lines skipped for their length) is as without.
    void forEachLine(const LineCallback& callback, std::int64_t limit = kDefaultLimit,
                     std::int64_t chunk = kDefaultChunk, LineBuffer* lent = nullptr, MarkFinder finder = nullptr);
    std::vector<std::string> read(std::int64_t limit = kDefaultLimit);
    // The last bytes of the file as UTF-8 text (invalid sequences replaced); none when unreadable.
    std::optional<std::string> tail(std::int64_t bytes = 24'000);

private:
    // Room in buffer for at least `needed` bytes, the held ones kept at the front.
    void reserve(std::unique_ptr<char[]>& buffer, std::size_t& room, std::size_t needed, std::size_t most) const;
    void drop();

    std::string m_path;
    std::uint64_t m_lineCap;
    std::uint64_t m_offset = 0;
    AgentDate m_modified = kDistantPast;
    // The unfinished last line sits at the front of this buffer between reads, so it is not
    // copied again for each read.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_room = 0;
    std::size_t m_kept = 0;
    // Within a read with a finder: the bytes of the unfinished line let go before the held ones
    // (it held no mark so far), and whether a mark was seen in it since.
    std::uint64_t m_dropped = 0;
    bool m_heldMarked = false;
    std::string m_line; // such a line, read again whole
    bool m_skipping = false; // inside a line beyond the cap: bytes are dropped up to its end
    std::uint64_t m_skipped = 0;
    bool m_restarted = false;
    std::optional<std::uint64_t> m_feedAt; // where the last line read ended with its line feed
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    bool m_known = false; // device and inode are those of the file read so far
};

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string validUTF8(std::string_view bytes);

} // namespace pelmora
