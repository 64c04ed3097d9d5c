// SPDX-License-Identifier: MIT
#include "Base/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

Failure<FileError> fail(int code, const std::string& what, const fs::path& path) {
    return Failure{FileError{code, what + " " + path.string() + ": " + std::strerror(code) + "."}};
}

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t wrote = ::write(fd, contents.data(), contents.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        contents.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the rename is done either way; some file systems cannot flush a folder
    ::close(fd);
}

bool taken(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Read where the kernel reports it, as umask() cannot be asked without changing it for every
// thread; the two calls remain for a kernel without the line.
mode_t currentUmask() {
    if (auto status = readRegularFile("/proc/self/status")) {
        const auto at = status->find("\nUmask:");
        if (at != std::string::npos) {
            const char* digits = status->c_str() + at + 7;
            char* end = nullptr;
            const unsigned long value = std::strtoul(digits, &end, 8);
            if (end != digits)
                return static_cast<mode_t>(value & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask & 0777;
}

} // namespace

mode_t personsFileMode() { return 0666 & ~currentUmask(); }

mode_t personsFolderMode() { return 0777 & ~currentUmask(); }

Result<void, FileError> writeFileAtomically(const fs::path& file, std::string_view contents,
                                            mode_t mode) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno, "Cannot create a temporary file beside", file);
    const fs::path temporary(name.data());

    int error = 0;
    errno = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, contents) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fail(error, "Cannot write", file);
    }
    syncFolder(folder);
    return {};
}

Result<void, FileError> renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(errno, "Cannot move " + from.string() + " to", to);
    // No atomic form here: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return fail(errno, "Cannot move " + from.string() + " to", to);
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        return fail(error, "Cannot move " + from.string() + " to", to);
    }
    return {};
}

fs::path freeName(const fs::path& folder, std::string_view name) {
    std::string_view stem = name, extension;
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    fs::path candidate = folder / std::string(name);
    for (unsigned n = 2; taken(candidate); ++n)
        candidate = folder / (std::string(stem) + " " + std::to_string(n) + std::string(extension));
    return candidate;
}

Result<fs::path, FileError> setAside(const fs::path& file, const Clock& clock) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    const std::string base = file.filename().string() + ".damaged-" + std::to_string(seconds);
    fs::path target = file.parent_path() / base;
    for (unsigned n = 2;; ++n) {
        auto moved = renameNoReplace(file, target);
        if (moved.ok())
            return target;
        if (moved.error().code != EEXIST || n > 10'000)
            return Failure{moved.error()};
        target = file.parent_path() / (base + "-" + std::to_string(n));
    }
}

std::optional<std::string> readRegularFile(const fs::path& file, bool followLinks) {
    // Not blocking: a FIFO would hold the open until something writes to it. A regular file reads
    // the same either way.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                content->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                content.reset();
                break;
            }
        }
    }
    ::close(fd);
    return content;
}

void makePrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        ::mkdir(it->c_str(), 0700);
}

namespace {

// Takes group and other permissions off one entry of ours; a link is never followed.
void makePrivate(const fs::path& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) == 0)
        return;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return;
    const int fd = ::open(entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Through /proc so the name cannot be swapped for a link between the look and the change.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    struct stat again {};
    if (::fstat(fd, &again) == 0 && again.st_ino == info.st_ino && again.st_dev == info.st_dev)
        (void)::chmod(self.c_str(), again.st_mode & 07700);
    ::close(fd);
}

} // namespace

void makePrivateTree(const fs::path& root) {
    makePrivateFolders(root);
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    makePrivate(root);
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        makePrivate(it->path());
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::vector<fs::path> shippedProgramPlaces(std::string_view name) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const fs::path folder = program.parent_path();
    return {folder / name, folder.parent_path() / "libexec" / "pelmora" / name};
}

fs::path shippedProgram(std::string_view name) {
    for (const fs::path& candidate : shippedProgramPlaces(name))
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

} // namespace base
