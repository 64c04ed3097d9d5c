// SPDX-License-Identifier: MIT
#include <OstrelCore/FileHandle.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrel {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileHandle::release() { return std::exchange(m_fd, -1); }

namespace {

std::vector<std::string> components(const std::string& path);

// The absolute path of anchor/relative, without empty components.
std::string joined(const std::string& anchor, const std::string& relative)
{
    std::string out;
    for (const auto& part : components(anchor + "/" + relative))
        out += "/" + part;
    return out.empty() ? "/" : out;
}

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            out.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return out;
}

OstrelError linkFailure(const std::string& path) { return OstrelError::forbidden(path + " was replaced by a link"); }

OstrelError systemFailure(const std::string& path, int error)
{
    return OstrelError::failed(path + ": " + std::strerror(error), false);
}

bool isLink(int dir, const std::string& name)
{
    struct stat info {};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// -1 with errno set on failure. EAGAIN means a rename raced the lookup; the kernel asks for a retry.
int openat2Retrying(int dir, const char* path, const open_how& how)
{
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN || attempt == 8)
            return static_cast<int>(fd);
    }
}

// Nothing in the result when the kernel lacks openat2.
std::optional<Result<FileHandle>> viaOpenat2(const std::string& anchor, const std::string& relative, int flags,
                                             mode_t mode)
{
    const std::string path = joined(anchor, relative);
    open_how root{};
    root.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    root.resolve = RESOLVE_NO_SYMLINKS;
    FileHandle dir(openat2Retrying(AT_FDCWD, anchor.c_str(), root));
    if (!dir.valid()) {
        const int error = errno;
        // Older kernels lack the call; some container filters refuse it with EPERM, which an
        // O_PATH open of a folder never gives otherwise.
        if (error == ENOSYS || error == EPERM)
            return std::nullopt;
        return Result<FileHandle>(error == ELOOP ? linkFailure(path) : systemFailure(path, error));
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a mode unless a file may be created; O_TMPFILE holds O_DIRECTORY's bit.
    how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    FileHandle file(openat2Retrying(dir.fd(), relative.empty() ? "." : relative.c_str(), how));
    if (!file.valid()) {
        const int error = errno;
        return Result<FileHandle>(error == ELOOP || error == EXDEV ? linkFailure(path) : systemFailure(path, error));
    }
    return Result<FileHandle>(std::move(file));
}

Result<FileHandle> viaWalk(const std::string& anchor, const std::string& relative, int flags, mode_t mode)
{
    const std::string path = joined(anchor, relative);
    std::vector<std::string> parts = components(path);
    FileHandle dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return systemFailure(path, errno);
    if (parts.empty()) {
        FileHandle file(::openat(dir.fd(), ".", flags | O_CLOEXEC, mode));
        if (!file.valid())
            return systemFailure(path, errno);
        return file;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        FileHandle next(::openat(dir.fd(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            const int error = errno;
            return error == ELOOP || isLink(dir.fd(), parts[i]) ? linkFailure(path) : systemFailure(path, error);
        }
        dir = std::move(next);
    }
    FileHandle file(::openat(dir.fd(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) {
        const int error = errno;
        return error == ELOOP || isLink(dir.fd(), parts.back()) ? linkFailure(path) : systemFailure(path, error);
    }
    return file;
}

// The place the descriptor really refers to must be the one asked for. Without /proc the
// link-free open alone has to do.
Result<void> recheck(const FileHandle& file, const std::string& path)
{
    char buffer[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
    const ssize_t length = ::readlink(self.c_str(), buffer, PATH_MAX);
    if (length < 0)
        return {};
    if (std::string_view(buffer, static_cast<std::size_t>(length)) != path)
        return OstrelError::forbidden(path + " changed while it was being opened");
    return {};
}

bool canonicalShape(const std::string& anchor, const std::string& relative)
{
    if (!anchor.starts_with('/') || relative.starts_with('/'))
        return false;
    for (const auto& part : components(anchor + "/" + relative))
        if (part == "." || part == "..")
            return false;
    return true;
}

} // namespace

Result<FileHandle> FileHandle::openBeneath(const std::string& anchor, const std::string& relative, int flags,
                                           mode_t mode, Method method)
{
    const std::string path = joined(anchor, relative);
    if (!canonicalShape(anchor, relative) || path.find('\0') != std::string::npos)
        return OstrelError::invalidValue(path + " is not in canonical form");

    std::optional<Result<FileHandle>> opened;
    if (method != Method::walk)
        opened = viaOpenat2(anchor, relative, flags, mode);
    if (!opened) {
        if (method == Method::openat2)
            return systemFailure(path, ENOSYS);
        opened = viaWalk(anchor, relative, flags, mode);
    }
    if (!opened->ok())
        return std::move(*opened);
    // An unnamed temporary file has no path to compare.
    if ((flags & O_TMPFILE) != O_TMPFILE) {
        if (auto checked = recheck(opened->value(), path); !checked)
            return checked.error();
    }
    return std::move(*opened);
}

} // namespace ostrel
