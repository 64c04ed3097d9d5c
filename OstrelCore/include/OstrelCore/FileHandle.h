// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <string>
#include <sys/types.h>

namespace ostrel {

// An open file descriptor, closed when the handle goes. Movable, not copyable.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();

    // How openBeneath keeps links out: openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS
    // where the kernel has it, otherwise a walk from "/" one component at a time with
    // O_NOFOLLOW. `best` uses the first and falls back to the second.
    enum class Method { best, openat2, walk };

    // Opens anchor/relative (an absolute folder and a path below it, neither holding "." or
    // ".." components) without following any symbolic link on the way, in the anchor or below
    // it, and without leaving the anchor. Both paths are expected in canonical form (links
    // already resolved), so a link met here was swapped in after that: it fails with
    // forbidden(path + " was replaced by a link"). After opening, the descriptor's real path
    // is read back from /proc and must be the path asked for. Other failures are
    // failed(path + ": " + the system's message). O_CLOEXEC is always added; `mode` applies
    // when a file is created.
    static Result<FileHandle> openBeneath(const std::string& anchor, const std::string& relative, int flags,
                                          mode_t mode = 0600, Method method = Method::best);

private:
    int m_fd = -1;
};

} // namespace ostrel
