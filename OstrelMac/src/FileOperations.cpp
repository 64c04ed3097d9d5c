// SPDX-License-Identifier: MIT
#include "FileOperations.h"

#include <Base/Files.h>

#include <unicode/unistr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ostrel::files {

namespace {

base::WallTime wallTime(const struct statx_timestamp& stamp)
{
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Result<void> copyContents(int from, int to, const std::string& path)
{
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return {};
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return systemError(path, errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return systemError(path, errno);
            }
            done += put;
        }
    }
}

Result<void> copyTree(const std::string& from, const std::string& to, bool& madeTarget, bool top)
{
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0)
        return systemError(from, errno);
    const timespec times[2] = {source.st_atim, source.st_mtim};

    if (S_ISLNK(source.st_mode)) {
        std::string target(static_cast<std::size_t>(source.st_size) + 1, '\0');
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0)
            return systemError(from, errno);
        target.resize(static_cast<std::size_t>(length));
        if (::symlink(target.c_str(), to.c_str()) != 0)
            return systemError(to, errno);
        if (top)
            madeTarget = true;
        return {};
    }
    if (S_ISREG(source.st_mode)) {
        Descriptor in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (in.fd < 0)
            return systemError(from, errno);
        Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (out.fd < 0)
            return systemError(to, errno);
        if (top)
            madeTarget = true;
        if (auto copied = copyContents(in.fd, out.fd, to); !copied)
            return copied;
        ::fchmod(out.fd, source.st_mode & 07777);
        ::futimens(out.fd, times);
        return {};
    }
    if (S_ISDIR(source.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0)
            return systemError(to, errno);
        if (top)
            madeTarget = true;
        auto names = entries(from);
        if (!names)
            return names.error();
        for (const auto& name : *names)
            if (auto copied = copyTree(join(from, name), join(to, name), madeTarget, false); !copied)
                return copied;
        ::chmod(to.c_str(), source.st_mode & 07777);
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    // A device, socket or pipe: reading one could block or never end.
    return OstrelError::failed(from + " can't be copied: it isn't a file, folder or link", false);
}

} // namespace

std::optional<Info> info(const std::string& path, bool follow)
{
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    struct statx values {};
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &values) != 0)
        return std::nullopt;
    Info out;
    out.isDirectory = S_ISDIR(values.stx_mode);
    out.isRegular = S_ISREG(values.stx_mode);
    out.isLink = S_ISLNK(values.stx_mode);
    out.size = values.stx_size;
    out.mode = values.stx_mode;
    if (values.stx_mask & STATX_MTIME)
        out.modified = wallTime(values.stx_mtime);
    if (values.stx_mask & STATX_BTIME)
        out.created = wallTime(values.stx_btime);
    out.device = makedev(values.stx_dev_major, values.stx_dev_minor);
    out.inode = values.stx_ino;
    return out;
}

bool exists(const std::string& path)
{
    struct stat values {};
    return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &values) == 0;
}

std::string parentOf(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string nameOf(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string baseOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string extensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return std::string(name.substr(dot + 1));
}

bool hidden(std::string_view name) { return name.starts_with('.'); }

std::string lowerASCII(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lowerText(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

OstrelError systemError(const std::string& path, int code)
{
    return OstrelError::failed(path + ": " + std::strerror(code), false);
}

Result<void> move(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int code = errno;
    if (code == EXDEV) {
        bool made = false;
        if (auto copied = copy(from, to, made); !copied) {
            if (made)
                (void)remove(to);
            return copied;
        }
        // Nothing is lost if this fails part-way: the whole item is at `to`.
        return remove(from);
    }
    if (code == EINVAL && exists(from) && !info(from).value_or(Info{}).isDirectory) {
        // A file system without the no-replace flag: a link and an unlink never replace either.
        if (auto moved = base::renameNoReplace(from, to); !moved)
            return systemError(to, moved.error().code);
        return {};
    }
    return systemError(code == EEXIST || code == ENOTEMPTY ? to : from, code);
}

Result<void> copy(const std::string& from, const std::string& to, bool& madeTarget)
{
    madeTarget = false;
    return copyTree(from, to, madeTarget, true);
}

Result<void> createFolders(const std::string& folder, const std::function<Result<void>(const URL&)>& admit,
                           std::vector<URL>& created)
{
    std::vector<std::string> missing;
    for (std::string current = folder; !exists(current) && current != "/"; current = parentOf(current))
        missing.insert(missing.begin(), current);
    for (const std::string& path : missing) {
        if (admit)
            if (auto admitted = admit(URL::fileURL(path)); !admitted)
                return admitted.error();
        if (::mkdir(path.c_str(), 0777) != 0)
            return systemError(path, errno);
        created.push_back(URL::fileURL(path));
    }
    return {};
}

Result<void> remove(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        return OstrelError::failed(path + ": " + error.message(), false);
    return {};
}

Result<std::vector<std::string>> entries(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return systemError(folder, errno);
    std::unique_ptr<DIR, Closer> dir(::fdopendir(fd));
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return systemError(folder, code);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

std::string isoUTC(base::WallTime time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string local(base::WallTime time, const char* pattern)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, pattern, &parts);
    return text;
}

} // namespace ostrel::files
