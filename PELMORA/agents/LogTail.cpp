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
    FileState state;
    state.size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
    state.modified = AgentDate{std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::microseconds{info.st_mtim.tv_nsec / 1000}};
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    return state;
}

LogTail::LogTail(std::string path) : m_path(std::move(path)) {}

bool LogTail::changed() const {
    auto state = FileState::now(m_path);
    if (!state)
        return false;
    if (state->modified != m_modified)
        return true;
    if (m_known && (state->device != m_device || state->inode != m_inode))
        return true;
    return state->size != m_offset + m_carry.size();
}

void LogTail::forEachLine(const LineCallback& callback, std::int64_t limit, std::int64_t chunk) {
    auto state = FileState::now(m_path);
    if (!state)
        return;
    const std::uint64_t size = state->size;
    m_modified = state->modified;
    const bool replaced = m_known && (state->device != m_device || state->inode != m_inode);
    if (replaced || size < m_offset + m_carry.size()) {
        m_offset = 0;
        m_carry.clear();
    }
    m_device = state->device;
    m_inode = state->inode;
    m_known = true;
    if (m_offset + m_carry.size() >= size)
        return;
    File file(m_path);
    if (file.fd() < 0)
        return;
    std::uint64_t position = m_offset + m_carry.size();
    const auto cap = static_cast<std::uint64_t>(limit < 0 ? 0 : limit);
    if (size - position > cap) {
        m_carry.clear();
        position = size - cap;
    }
    const auto chunkSize = static_cast<std::size_t>(chunk < 1 ? 1 : chunk);
    // One uninitialised buffer for the whole call: the carried bytes sit at its front,
    // each chunk is read in after them and complete lines are cut in place.
    const std::size_t capacity = m_carry.size() + static_cast<std::size_t>(std::min<std::uint64_t>(size - position, chunkSize));
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t kept = m_carry.size();
    std::memcpy(buffer.get(), m_carry.data(), kept);
    m_carry.clear();
    std::unique_ptr<char[]> grown;
    std::size_t room = capacity;
    while (position < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - position, chunkSize));
        if (kept + want > room) {
            // A line longer than a chunk: make room for it and the next chunk. The room at least
            // doubles (never beyond what is left to read), so a long line is not copied again
            // for every chunk.
            const std::size_t left = kept + static_cast<std::size_t>(size - position);
            room = std::max(kept + want, std::min(room * 2, left));
            grown.reset(new char[room]);
            std::memcpy(grown.get(), buffer.get(), kept);
            buffer.swap(grown);
            grown.reset();
        }
        const ssize_t got = readAt(file.fd(), buffer.get() + kept, want, position);
        if (got <= 0)
            break;
        position += static_cast<std::uint64_t>(got);
        const char* begin = buffer.get();
        const char* end = begin + kept + static_cast<std::size_t>(got);
        const char* cut = begin;
        // The carried bytes hold no line feed, so the search starts at the new ones.
        const char* search = begin + kept;
        while (const char* feed = static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search)))) {
            if (feed > cut)
                callback(std::string_view(cut, static_cast<std::size_t>(feed - cut)));
            cut = feed + 1;
            search = cut;
        }
        kept = static_cast<std::size_t>(end - cut);
        std::memmove(buffer.get(), cut, kept);
    }
    m_carry.assign(buffer.get(), kept);
    m_offset = position - m_carry.size();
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
    const std::uint64_t end = ::fstat(file.fd(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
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
