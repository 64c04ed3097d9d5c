// SPDX-License-Identifier: MIT
#include <OstrelRuntime/Journal.h>

#include <OstrelCore/Redactor.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

constexpr std::string_view fileName = "journal.jsonl";
constexpr std::string_view olderName = "journal.1.jsonl";

void makeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path level;
    for (const auto& part : folder.lexically_normal()) {
        level /= part;
        ::mkdir(level.c_str(), 0700); // an existing level stays as it is; other trouble shows later
    }
}

// Everything written, or false.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the file is empty or its last byte is a line feed.
bool endsWithLineFeed(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0)
        return true;
    char last = '\n';
    ssize_t n;
    do {
        n = ::pread(fd, &last, 1, info.st_size - 1);
    } while (n < 0 && errno == EINTR);
    return n != 1 || last == '\n';
}

} // namespace

Journal::Journal(std::optional<std::filesystem::path> directory, std::int64_t maxBytes) : m_maxBytes(maxBytes)
{
    if (!directory)
        return;
    makeFolders(*directory);
    m_file = *directory / fileName;
}

void Journal::record(Entry entry)
{
    if (entry.summary)
        entry.summary = Redactor::redact(std::string_view(*entry.summary));
    if (entry.error)
        entry.error = Redactor::redact(std::string_view(*entry.error));
    auto done = m_serial.submit([this, &entry] {
        m_recent.push_back(entry);
        while (m_recent.size() > keptInMemory)
            m_recent.pop_front();
        append(entry);
    });
    if (done.valid())
        done.get();
}

void Journal::append(const Entry& entry)
{
    if (!m_file)
        return;
    std::string line = entry.toJSON().text();
    line += '\n';
    rotateIfNeeded(line.size());

    int fd = ::open(m_file->c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(m_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::fchmod(fd, 0600); // the umask may have taken more than it should
    } else if (!endsWithLineFeed(fd)) {
        // A crash tore the last line: end it, or this entry would be glued to it and lost.
        line.insert(line.begin(), '\n');
    }
    writeAll(fd, line);
    ::close(fd);
}

void Journal::rotateIfNeeded(std::size_t adding)
{
    if (!m_file)
        return;
    std::error_code error;
    const auto size = std::filesystem::file_size(*m_file, error);
    if (error)
        return;
    if (static_cast<std::int64_t>(size) + static_cast<std::int64_t>(adding) <= m_maxBytes)
        return;
    const auto older = m_file->parent_path() / olderName;
    std::filesystem::remove(older, error);
    std::filesystem::rename(*m_file, older, error);
}

std::vector<Journal::Entry> Journal::entries(std::size_t limit, const std::optional<std::string>& taskID) const
{
    auto found = m_serial.submit([this, limit, &taskID] {
        std::vector<Entry> newestFirst;
        for (auto it = m_recent.rbegin(); it != m_recent.rend() && newestFirst.size() < limit; ++it) {
            if (!taskID || it->taskID == taskID)
                newestFirst.push_back(*it);
        }
        return std::vector<Entry>(newestFirst.rbegin(), newestFirst.rend());
    });
    return found.valid() ? found.get() : std::vector<Entry>{};
}

std::vector<Journal::Entry> Journal::load(std::size_t limit) const
{
    auto found = m_serial.submit([this, limit] {
        std::vector<Entry> loaded;
        if (!m_file)
            return loaded;
        std::ifstream in(*m_file, std::ios::binary);
        if (!in)
            return loaded;
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return loaded;

        std::vector<std::string_view> lines;
        std::string_view rest(content);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const auto line = rest.substr(0, end);
            if (!line.empty())
                lines.push_back(line);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        const auto first = lines.size() > limit ? lines.end() - static_cast<std::ptrdiff_t>(limit) : lines.begin();
        for (auto it = first; it != lines.end(); ++it) {
            auto json = JSONValue::parse(*it);
            if (!json)
                continue;
            if (auto entry = Entry::fromJSON(*json))
                loaded.push_back(std::move(*entry));
        }
        return loaded;
    });
    return found.valid() ? found.get() : std::vector<Entry>{};
}

} // namespace ostrel
