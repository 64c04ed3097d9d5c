// SPDX-License-Identifier: MIT
#include "agents/LogTail.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

class File {
public:
    // Non-blocking: opening a pipe put where a log was expected returns at once.
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~File() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

ssize_t readAt(int fd, char* into, std::size_t count, std::uint64_t at) {
    ssize_t n;
    do {
        n = ::pread(fd, into, count, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

std::optional<FileState> FileState::now(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return of(info);
}

FileState FileState::of(const struct ::stat& info) {
    FileState state;
    state.size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
    state.modified = AgentDate{std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::microseconds{info.st_mtim.tv_nsec / 1000}};
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    state.regular = S_ISREG(info.st_mode);
    return state;
}

LogTail::LogTail(std::string path, std::int64_t lineCap)
    : m_path(std::move(path)), m_lineCap(static_cast<std::uint64_t>(lineCap < 1 ? 1 : lineCap)) {}

bool LogTail::changed() const {
    auto state = FileState::now(m_path);
    return state && changed(*state);
}

bool LogTail::changed(const FileState& state) const {
    if (!state.regular)
        return false;
    if (state.modified != m_modified)
        return true;
    if (m_known && (state.device != m_device || state.inode != m_inode))
        return true;
    return state.size != m_offset + m_kept;
}

void LogTail::drop() {
    m_buffer.reset();
    m_room = 0;
    m_kept = 0;
    m_dropped = 0;
    m_heldMarked = false;
    m_skipping = false;
}

void LogTail::reserve(std::unique_ptr<char[]>& buffer, std::size_t& room, std::size_t needed, std::size_t most) const {
    if (needed <= room)
        return;
    // The room at least doubles (never beyond what can be needed), so a long line is not
    // copied again for every chunk.
    const std::size_t grownRoom = std::max(needed, std::min(room * 2, most));
    std::unique_ptr<char[]> grown(new char[grownRoom]);
    if (m_kept > 0)
        std::memcpy(grown.get(), buffer.get(), m_kept);
    buffer = std::move(grown);
    room = grownRoom;
}

void LogTail::forEachLine(const LineCallback& callback, std::int64_t limit, std::int64_t chunk, LineBuffer* lent,
                          MarkFinder finder) {
    m_restarted = false;
    auto state = FileState::now(m_path);
    if (!state || !state->regular)
        return;
    const std::uint64_t size = state->size;
    m_modified = state->modified;
    const bool replaced = m_known && (state->device != m_device || state->inode != m_inode);
    auto startOver = [&] {
        m_restarted = m_known;
        m_offset = 0;
        m_feedAt.reset();
        drop();
    };
    if (replaced || size < m_offset + m_kept)
        startOver();
    m_device = state->device;
    m_inode = state->inode;
    m_known = true;
    if (m_offset + m_kept >= size)
        return;
    File file(m_path);
    struct stat opened {};
    // What was opened may not be what was looked at: read only a regular file.
    if (file.fd() < 0 || ::fstat(file.fd(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (m_feedAt) {
        char byte = 0;
        if (readAt(file.fd(), &byte, 1, *m_feedAt) != 1 || byte != '\n')
            startOver();
    }
    std::uint64_t position = m_offset + m_kept;
    const auto cap = static_cast<std::uint64_t>(limit < 0 ? 0 : limit);
    if (size - position > cap) {
        drop();
        position = size - cap;
    }
    const auto chunkSize = static_cast<std::size_t>(chunk < 1 ? 1 : chunk);
    // An unfinished line held from the last read stays in this tail's own buffer; otherwise the
    // lent one is read into.
    const bool borrowed = lent && m_kept == 0;
    if (borrowed) {
        m_buffer.reset();
        m_room = 0;
    }
    std::unique_ptr<char[]>& buffer = borrowed ? lent->m_data : m_buffer;
    std::size_t& room = borrowed ? lent->m_room : m_room;
    while (position < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - position, chunkSize));
        const std::uint64_t left = m_kept + (size - position);
        reserve(buffer, room, m_kept + want, static_cast<std::size_t>(std::min<std::uint64_t>(left, m_lineCap + chunkSize)));
        const ssize_t got = readAt(file.fd(), buffer.get() + m_kept, want, position);
        if (got <= 0)
            break;
        const std::uint64_t base = position - m_kept; // the file offset of the buffer's front
        position += static_cast<std::uint64_t>(got);
        char* begin = buffer.get();
        const char* end = begin + m_kept + static_cast<std::size_t>(got);
        const char* cut = begin;
        // The held bytes hold no line feed, so the search starts at the new ones.
        const char* search = begin + m_kept;
        if (m_skipping) {
            const char* feed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search)));
            if (!feed) {
                m_kept = 0;
                continue;
            }
            m_skipping = false;
            cut = feed + 1;
            search = cut;
        }
        const auto lineTo = [&](const char* feed) {
            // A line beyond the cap is passed over even when its end came in the same read, so
            // what is read does not depend on the chunk size.
            if (static_cast<std::uint64_t>(feed - cut) > m_lineCap)
                ++m_skipped;
            else if (feed > cut && (!finder || finder(cut, feed)))
                callback(std::string_view(cut, static_cast<std::size_t>(feed - cut)));
            cut = feed + 1;
            search = cut;
        };
        if (!finder) {
            while (const char* feed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search))))
                lineTo(feed);
        } else if (m_kept > 0 || m_dropped > 0) {
            // The line held from the last read may have grown beyond the cap.
            if (const char* feed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search)))) {
                if (m_dropped == 0) {
                    m_heldMarked = false;
                    lineTo(feed);
                } else {
                    const std::uint64_t length = m_dropped + static_cast<std::uint64_t>(feed - begin);
                    if (length > m_lineCap) {
                        ++m_skipped;
                    } else if (m_heldMarked || finder(begin, feed)) {
                        // Its front was let go while it seemed worth nothing: read it again.
                        m_line.resize(static_cast<std::size_t>(length));
                        if (readAt(file.fd(), m_line.data(), m_line.size(), base - m_dropped) == static_cast<ssize_t>(length))
                            callback(m_line);
                    }
                    m_dropped = 0;
                    m_heldMarked = false;
                    cut = feed + 1;
                    search = cut;
                }
            }
        }
        bool unmarked = false; // the unfinished line was searched and holds no mark
        if (finder && (cut != begin || (m_kept == 0 && m_dropped == 0))) {
            // Every line from here lies within this read's bytes, so none is beyond the cap
            // when a read is within it.
            if (static_cast<std::uint64_t>(got) <= m_lineCap) {
                while (true) {
                    const char* mark = finder(cut, end);
                    if (!mark) {
                        unmarked = true;
                        break;
                    }
                    const char* feed = static_cast<const char*>(std::memchr(mark, '\n', static_cast<std::size_t>(end - mark)));
                    if (!feed) {
                        m_heldMarked = true; // the unfinished line is worth handing out
                        break;
                    }
                    const char* before = static_cast<const char*>(::memrchr(cut, '\n', static_cast<std::size_t>(mark - cut)));
                    const char* start = before ? before + 1 : cut;
                    callback(std::string_view(start, static_cast<std::size_t>(feed - start)));
                    cut = feed + 1;
                }
                if (const char* lastFeed = static_cast<const char*>(::memrchr(cut, '\n', static_cast<std::size_t>(end - cut))))
                    cut = lastFeed + 1;
            } else {
                while (const char* feed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search))))
                    lineTo(feed);
            }
        }
        if (cut != begin)
            m_feedAt = base + static_cast<std::uint64_t>(cut - begin) - 1;
        m_kept = static_cast<std::size_t>(end - cut);
        if (m_dropped + m_kept > m_lineCap) {
            // Too long to be a line worth reading: pass over the rest of it.
            m_kept = 0;
            m_dropped = 0;
            m_heldMarked = false;
            m_skipping = true;
            ++m_skipped;
            continue;
        }
        if (finder && m_kept > kMarkReach && position < size && !m_heldMarked) {
            if (!unmarked && finder(cut, end)) {
                m_heldMarked = true;
            } else {
                // Nothing in the unfinished line so far is worth handing out: hold only its last
                // bytes, where a mark the next read completes may begin, rather than move it all
                // to the front for every read it spans.
                m_dropped += m_kept - kMarkReach;
                cut = end - kMarkReach;
                m_kept = kMarkReach;
            }
        }
        if (cut != begin && m_kept > 0)
            std::memmove(begin, cut, m_kept);
    }
    if (m_dropped > 0) {
        // Between reads the unfinished line is held whole.
        const std::uint64_t start = position - m_kept - m_dropped;
        const std::size_t whole = m_kept + static_cast<std::size_t>(m_dropped);
        reserve(buffer, room, whole, whole);
        if (readAt(file.fd(), buffer.get(), whole, start) == static_cast<ssize_t>(whole))
            m_kept = whole;
        else
            m_kept = 0; // cut short meanwhile: the next read starts over
        m_dropped = 0;
    }
    m_heldMarked = false;
    m_offset = position - m_kept;
    if (borrowed) {
        if (m_kept > 0) {
            m_buffer.reset(new char[m_kept]);
            std::memcpy(m_buffer.get(), buffer.get(), m_kept);
            m_room = m_kept;
        }
        if (room > lent->m_mostKept) {
            buffer.reset();
            room = 0;
        }
    } else if (m_kept == 0) {
        const bool skipping = m_skipping;
        drop();
        m_skipping = skipping;
    } else if (m_room > 4 * m_kept + 65'536) {
        // A short unfinished line need not hold a chunk's room until its end arrives.
        std::unique_ptr<char[]> fitted(new char[m_kept]);
        std::memcpy(fitted.get(), m_buffer.get(), m_kept);
        m_buffer = std::move(fitted);
        m_room = m_kept;
    }
}

std::vector<std::string> LogTail::read(std::int64_t limit) {
    std::vector<std::string> lines;
    forEachLine([&](std::string_view line) { lines.emplace_back(line); }, limit, kDefaultChunk);
    return lines;
}

std::optional<std::string> LogTail::tail(std::int64_t bytes) {
    File file(m_path);
    if (file.fd() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const std::uint64_t end = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const auto want = static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes);
    std::uint64_t position = end < want ? 0 : end - want;
    std::string data;
    data.resize(static_cast<std::size_t>(end - position));
    std::size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t got = readAt(file.fd(), data.data() + filled, data.size() - filled, position + filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    if (data.empty())
        return std::nullopt;
    auto state = FileState::now(m_path);
    m_modified = state ? state->modified : agentDate(std::chrono::system_clock::now());
    m_offset = end;
    return validUTF8(data);
}

std::string validUTF8(std::string_view bytes) {
    // ICU's conversion from UTF-8 replaces each ill-formed sequence by U+FFFD.
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
    return out;
}

} // namespace pelmora
