// SPDX-License-Identifier: MIT
#include "RootFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

std::string resolved(const std::filesystem::path& root)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Entry {
    std::string name;
    RootFolder::EntryKind kind;
};

RootFolder::EntryKind kindOf(int dir, const dirent& entry)
{
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(dir, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return RootFolder::EntryKind::other;
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG)
        return RootFolder::EntryKind::file;
    if (type == DT_DIR)
        return RootFolder::EntryKind::folder;
    return RootFolder::EntryKind::other;
}

// The entries of one folder, read whole and closed again.
std::vector<Entry> entriesOf(FileHandle folder)
{
    std::vector<Entry> out;
    if (!folder.valid())
        return out;
    const int fd = folder.release();
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        out.push_back({std::string(name), kindOf(::dirfd(dir.get()), *entry)});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

} // namespace

bool isPlainRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (path.substr(start, slash - start) == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

RootFolder::RootFolder(const std::filesystem::path& root) : m_path(resolved(root))
{
    if (!m_path.empty())
        m_handle = FileHandle(::open(m_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

FileHandle RootFolder::open(std::string_view relative, int flags, bool followLinks) const
{
    if (!valid() || (!relative.empty() && !isPlainRelativePath(relative)))
        return {};
    const std::string path(relative.empty() ? "." : relative);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (followLinks ? 0 : RESOLVE_NO_SYMLINKS);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, m_handle.fd(), path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return FileHandle(static_cast<int>(fd));
        if (errno == EAGAIN)
            continue; // a rename raced the lookup
        if (errno != ENOSYS && errno != EPERM)
            return {};
        // No openat2 here (or a filter refuses it): open with no link followed at all.
        auto walked = FileHandle::openBeneath(m_path, relative.empty() ? std::string() : path, flags, 0,
                                              FileHandle::Method::walk);
        return walked ? std::move(walked.value()) : FileHandle();
    }
    return {};
}

RootFolder::Bytes RootFolder::read(std::string_view relative, std::size_t limit, bool followLinks, bool keepPrefix) const
{
    Bytes out;
    FileHandle file = open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, followLinks);
    struct stat info {};
    if (!file.valid() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return out;
    if (static_cast<std::uint64_t>(info.st_size) > limit && !keepPrefix) {
        out.status = Bytes::Status::tooLarge;
        return out;
    }
    // The file may have grown since fstat: read one byte past the limit to notice.
    const std::size_t wanted = limit + 1;
    out.data.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, wanted));
    std::size_t filled = 0;
    while (true) {
        if (filled == out.data.size()) {
            if (out.data.size() >= wanted)
                break;
            out.data.resize(std::min(wanted, out.data.size() * 2 + 4096));
        }
        const ssize_t got = ::read(file.fd(), out.data.data() + filled, out.data.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            out.data.clear();
            return out;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    out.data.resize(filled);
    if (filled > limit) {
        out.status = Bytes::Status::tooLarge;
        if (keepPrefix)
            out.data.resize(limit);
        else
            out.data.clear();
        return out;
    }
    out.status = Bytes::Status::ok;
    return out;
}

void RootFolder::walk(std::string_view folder, const Visit& visit) const
{
    struct Frame {
        std::string relative; // of this folder, below the walked one; "" for the walked one
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    const std::string base(folder);
    auto openFolder = [&](const std::string& relative) {
        std::string path = base;
        if (!relative.empty())
            path += path.empty() ? relative : "/" + relative;
        return open(path, O_RDONLY | O_DIRECTORY, false);
    };

    std::vector<Frame> stack;
    stack.push_back({std::string(), entriesOf(openFolder(std::string())), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        Entry& entry = top.entries[top.next++];
        std::string relative = top.relative.empty() ? entry.name : top.relative + "/" + entry.name;
        const bool enter = visit(relative, entry.name, entry.kind);
        if (entry.kind == EntryKind::folder && enter) {
            std::vector<Entry> entries = entriesOf(openFolder(relative));
            stack.push_back({std::move(relative), std::move(entries), 0});
        }
    }
}

} // namespace ostrel
