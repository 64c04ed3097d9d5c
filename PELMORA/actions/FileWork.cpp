// SPDX-License-Identifier: MIT
#include "actions/FileWork.h"

#include "actions/ActionFiles.h"
#include "actions/ContextPhrases.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;

bool addEntry(archive* zip, const fs::path& source, const std::string& name) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return false;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_copy_stat(entry.get(), &info);
    if (S_ISLNK(info.st_mode)) {
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0)
            return false;
        target.resize(static_cast<std::size_t>(length));
        archive_entry_set_symlink(entry.get(), target.c_str());
        archive_entry_set_size(entry.get(), 0);
    } else if (!S_ISREG(info.st_mode)) {
        archive_entry_set_size(entry.get(), 0);
    }
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK)
        return false;
    if (S_ISREG(info.st_mode)) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buffer[1 << 16];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            if (archive_write_data(zip, buffer, static_cast<std::size_t>(got)) < 0) {
                ::close(fd);
                return false;
            }
        ::close(fd);
        if (got < 0)
            return false;
    }
    if (S_ISDIR(info.st_mode)) {
        std::error_code error;
        std::vector<fs::path> children;
        for (const auto& child : fs::directory_iterator(source, error))
            children.push_back(child.path());
        if (error)
            return false;
        std::sort(children.begin(), children.end());
        for (const auto& child : children)
            if (!addEntry(zip, child, name + "/" + child.filename().string()))
                return false;
    }
    return true;
}

base::Failure<ActionError> cantWrite() { return base::Failure{ActionError::phrase(ContextPhrases::cantWrite)}; }

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\n\r\v\f");
    return std::string(text.substr(first, last - first + 1));
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ActionError systemError(int code, const std::string& what) { return ActionError::other(what + ": " + std::strerror(code)); }

} // namespace

base::Result<fs::path, ActionError> Archive::zip(const std::vector<fs::path>& items) {
    if (items.empty())
        return base::Failure{ActionError::phrase(ContextPhrases::nothing)};
    const fs::path folder = items.front().parent_path();
    const std::string base = items.size() == 1 ? items.front().filename().string() : std::string("Archive");
    // Written under a temporary name, then put in place without replacing anything.
    auto reserved = ActionFiles::reserve(folder / (".pelmora-zip-" + base + ".part"));
    if (!reserved)
        return cantWrite();
    const fs::path temporary = *reserved;
    bool written = false;
    {
        ArchivePtr zip(archive_write_new(), &archive_write_free);
        written = zip && archive_write_set_format_zip(zip.get()) == ARCHIVE_OK &&
                  archive_write_open_filename(zip.get(), temporary.c_str()) == ARCHIVE_OK;
        for (const auto& item : items) {
            if (!written)
                break;
            const std::string name = item.parent_path() == folder ? item.filename().string() : item.relative_path().string();
            written = addEntry(zip.get(), item, name);
        }
        if (written)
            written = archive_write_close(zip.get()) == ARCHIVE_OK;
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return cantWrite();
    }
    auto placed = ActionFiles::place(temporary, folder / (base + ".zip"));
    if (!placed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return cantWrite();
    }
    return *placed;
}

base::Result<std::vector<fs::path>, ActionError> FileWork::rename(const std::vector<fs::path>& items, const std::string& name) {
    std::string base = trimmed(name);
    std::replace(base.begin(), base.end(), '/', '-');
    // "." and ".." would name the folder itself or its parent; a NUL would cut the name.
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos)
        return base::Failure{ActionError::phrase(ContextPhrases::nameNeeded)};
    std::vector<fs::path> result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const fs::path& item = items[i];
        std::string extension = item.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        std::string newName = base;
        if (items.size() == 1) {
            if (!extension.empty() && lowered(newName).ends_with("." + lowered(extension)) &&
                newName.size() > extension.size() + 1)
                newName.erase(newName.size() - extension.size() - 1);
        } else {
            newName += " " + std::to_string(i + 1);
        }
        if (!extension.empty() && !ActionFiles::isFolder(item))
            newName += "." + extension;
        const fs::path target = item.parent_path() / newName;
        if (target == item) {
            result.push_back(item);
            continue;
        }
        auto moved = ActionFiles::place(item, target);
        if (!moved)
            return base::Failure{systemError(moved.error().code, "cannot rename " + item.string())};
        result.push_back(*moved);
    }
    return result;
}

base::Result<std::vector<fs::path>, ActionError> FileWork::move(const std::vector<fs::path>& items, const fs::path& folder) {
    std::vector<fs::path> result;
    for (const auto& item : items) {
        auto moved = ActionFiles::place(item, folder / item.filename());
        if (!moved) {
            if (moved.error().code != EXDEV)
                return base::Failure{systemError(moved.error().code, "cannot move " + item.string())};
            // Another file system: copy whole into a reserved name, then remove the original.
            const fs::path target = ActionFiles::free(folder / item.filename());
            std::error_code error;
            fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
            if (error)
                return base::Failure{systemError(error.value(), "cannot move " + item.string())};
            fs::remove_all(item, error);
            result.push_back(target);
            continue;
        }
        result.push_back(*moved);
    }
    return result;
}

} // namespace pelmora
