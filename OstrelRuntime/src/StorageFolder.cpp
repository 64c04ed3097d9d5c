// SPDX-License-Identifier: MIT
#include <OstrelRuntime/StorageFolder.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ostrel {

namespace {

std::string lastError() { return std::generic_category().message(errno); }

StorageFolder unusable(const std::filesystem::path& folder, const std::string& why)
{
    return {std::nullopt,
            "The engine's storage folder " + folder.string() + " cannot be used (" + why
                + "), so the tool journal, the undo history and the engine's other records are kept in memory only"
                  " and will be lost when the program quits."};
}

} // namespace

StorageFolder StorageFolder::prepare(const std::filesystem::path& folder)
{
    if (!folder.is_absolute())
        return unusable(folder, "it is not an absolute path");
    const auto target = folder.lexically_normal();

    // Each missing level is made owner-only as it is made; levels that exist stay as they are.
    std::filesystem::path level;
    for (const auto& part : target) {
        level /= part;
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return unusable(folder, "it cannot be created: " + lastError());
    }

    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        return unusable(folder, lastError());
    if (!S_ISDIR(info.st_mode))
        return unusable(folder, "it is not a folder");
    // A folder left by an earlier version or made by hand may be open to others.
    if ((info.st_mode & 07777) != 0700 && ::chmod(target.c_str(), 0700) != 0)
        return unusable(folder, "its permissions cannot be limited to its owner: " + lastError());

    std::string probe = (target / ".write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return unusable(folder, "no file can be written in it: " + lastError());
    ::close(fd);
    ::unlink(probe.c_str());
    return {target, std::nullopt};
}

} // namespace ostrel
