// SPDX-License-Identifier: MIT
#include <OstrelMac/Trash.h>

#include "FileOperations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

std::optional<dev_t> deviceOf(const std::string& path)
{
    struct stat values {};
    if (::stat(path.c_str(), &values) != 0)
        return std::nullopt;
    return values.st_dev;
}

std::optional<std::string> realPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The top of the file system that holds `path`.
bool mountTop(const std::string& folder)
{
    if (folder == "/")
        return true;
    const auto here = deviceOf(folder);
    const auto above = deviceOf(files::parentOf(folder));
    return here && above && *here != *above;
}

std::string topOf(const std::string& folder)
{
    std::string top = folder;
    while (!mountTop(top))
        top = files::parentOf(top);
    return top;
}

// A folder of ours: made 0700 when missing; never a link, and owned by us.
bool ownFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat values {};
    return ::lstat(path.c_str(), &values) == 0 && S_ISDIR(values.st_mode) && values.st_uid == ::geteuid();
}

// Percent-encoding of a path as the info files keep it: letters, digits, "-_.~/" stay.
std::string encoded(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string uidText() { return std::to_string(::geteuid()); }

} // namespace

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, const base::Clock& clock)
    : m_homeTrash(std::move(homeTrash)), m_clock(clock)
{
}

std::string FreedesktopTrash::homeTrashFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return files::join(data, "Trash");
    const char* home = std::getenv("HOME");
    return files::join(home && home[0] == '/' ? home : "/", ".local/share/Trash");
}

Result<FreedesktopTrash::Place> FreedesktopTrash::placeFor(const std::string& path) const
{
    const auto item = files::info(path);
    if (!item)
        return files::systemError(path, errno);
    std::string existing = m_homeTrash;
    while (!files::exists(existing) && existing != "/")
        existing = files::parentOf(existing);
    if (deviceOf(existing) == item->device) {
        std::error_code ignored;
        std::filesystem::create_directories(m_homeTrash, ignored);
        ::chmod(m_homeTrash.c_str(), 0700);
        if (auto folder = realPath(m_homeTrash))
            return Place{*folder, {}};
        return files::systemError(m_homeTrash, errno);
    }
    const std::string top = topOf(files::parentOf(path));
    // An administrator's shared ".Trash" counts only when it is a sticky folder, not a link.
    const std::string shared = files::join(top, ".Trash");
    struct stat values {};
    if (::lstat(shared.c_str(), &values) == 0 && S_ISDIR(values.st_mode) && (values.st_mode & S_ISVTX)) {
        const std::string own = files::join(shared, uidText());
        if (ownFolder(own))
            return Place{own, top};
    }
    const std::string own = files::join(top, ".Trash-" + uidText());
    if (ownFolder(own))
        return Place{own, top};
    return OstrelError::failed(files::nameOf(path) + " can't be moved to the Trash of its volume", false);
}

Result<std::string> FreedesktopTrash::trash(const std::string& path)
{
    auto place = placeFor(path);
    if (!place)
        return place.error();
    const std::string name = files::nameOf(path);
    if (place->folder == path || place->folder.starts_with(path + "/"))
        return OstrelError::failed(name + " holds the Trash", false);
    const std::string filesFolder = files::join(place->folder, "files");
    const std::string infoFolder = files::join(place->folder, "info");
    if (!ownFolder(filesFolder) || !ownFolder(infoFolder))
        return OstrelError::failed(place->folder + " can't be used as a Trash", false);

    const std::string base = files::baseOf(name);
    const std::string extension = files::extensionOf(name);
    const std::string where = place->topdir.empty()   ? path
                              : place->topdir == "/" ? path.substr(1)
                                                     : path.substr(place->topdir.size() + 1);
    for (int n = 1; n < 100000; ++n) {
        const std::string candidate =
            n == 1 ? name : base + " " + std::to_string(n) + (extension.empty() ? "" : "." + extension);
        const std::string infoFile = files::join(infoFolder, candidate + ".trashinfo");
        const std::string target = files::join(filesFolder, candidate);
        // The info file is made first and exclusively: it reserves the name.
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return files::systemError(infoFile, errno);
        }
        if (files::exists(target)) {
            ::close(fd);
            ::unlink(infoFile.c_str());
            continue;
        }
        const std::string record = "[Trash Info]\nPath=" + encoded(where)
                                   + "\nDeletionDate=" + files::local(m_clock.now(), "%Y-%m-%dT%H:%M:%S") + "\n";
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            return files::systemError(infoFile, writeError);
        }
        if (auto moved = files::move(path, target); !moved) {
            ::unlink(infoFile.c_str());
            return moved.error();
        }
        return target;
    }
    return OstrelError::failed(name + " can't be moved to the Trash", false);
}

std::optional<std::string> FreedesktopTrash::contains(const std::string& path) const
{
    if (path.empty() || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string name = files::nameOf(path);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const auto folder = realPath(files::parentOf(path));
    if (!folder)
        return std::nullopt;
    const auto home = realPath(m_homeTrash);
    if (home && *folder == files::join(*home, "files"))
        return files::join(*folder, name);
    if (files::nameOf(*folder) != "files")
        return std::nullopt;
    const std::string trashFolder = files::parentOf(*folder);
    std::string top;
    if (files::nameOf(trashFolder) == ".Trash-" + uidText())
        top = files::parentOf(trashFolder);
    else if (files::nameOf(trashFolder) == uidText() && files::nameOf(files::parentOf(trashFolder)) == ".Trash")
        top = files::parentOf(files::parentOf(trashFolder));
    else
        return std::nullopt;
    if (!mountTop(top))
        return std::nullopt;
    return files::join(*folder, name);
}

Result<void> FreedesktopTrash::putBack(const std::string& trashed, const std::string& target)
{
    if (auto moved = files::move(trashed, target); !moved)
        return moved.error();
    const std::string trashFolder = files::parentOf(files::parentOf(trashed));
    ::unlink(files::join(files::join(trashFolder, "info"), files::nameOf(trashed) + ".trashinfo").c_str());
    return {};
}

} // namespace ostrel
