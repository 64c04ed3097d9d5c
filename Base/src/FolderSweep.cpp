// SPDX-License-Identifier: MIT
#include "Base/FolderSweep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

constexpr std::string_view kMarker = ".tmp-";
constexpr std::size_t kRandomLength = 6; // mkostemp's "XXXXXX"

bool alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool isWriterTemporary(std::string_view name, std::string* file) {
    if (name.size() < 1 + 1 + kMarker.size() + kRandomLength || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - kRandomLength);
    if (!std::all_of(random.begin(), random.end(), alphanumeric))
        return false;
    const std::string_view head = name.substr(0, name.size() - kRandomLength);
    if (!head.ends_with(kMarker))
        return false;
    const std::string_view target = head.substr(1, head.size() - 1 - kMarker.size());
    if (target.empty())
        return false;
    if (file)
        *file = std::string(target);
    return true;
}

bool isSetAsideCopy(std::string_view name, std::string* file, long long* seconds, unsigned* order) {
    constexpr std::string_view marker = ".damaged-";
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0)
        return false;
    std::string_view rest = name.substr(at + marker.size());
    auto number = [](std::string_view digits, unsigned long long& value) {
        if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0'))
            return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned long long>(c - '0');
        }
        return true;
    };
    unsigned long long when = 0, n = 1;
    const auto dash = rest.find('-');
    if (!number(rest.substr(0, dash), when))
        return false;
    if (dash != std::string_view::npos && (!number(rest.substr(dash + 1), n) || n < 2 || n > 100000))
        return false;
    if (file)
        *file = std::string(name.substr(0, at));
    if (seconds)
        *seconds = static_cast<long long>(when);
    if (order)
        *order = static_cast<unsigned>(n);
    return true;
}

std::function<bool(const std::string& file)> temporariesOf(std::vector<std::string> files) {
    return [files = std::move(files)](const std::string& file) {
        return std::find(files.begin(), files.end(), file) != files.end();
    };
}

SweepReport sweepFolder(const std::filesystem::path& folder, const SweepRules& rules, const Clock& clock) {
    SweepReport report;
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno != ENOENT)
            report.error = FileError{errno, "Cannot read the folder " + folder.string() + ": " + std::strerror(errno) + "."};
        return report;
    }
    DIR* listing = ::fdopendir(dirFd);
    if (!listing) {
        const int code = errno;
        ::close(dirFd);
        report.error = FileError{code, "Cannot read the folder " + folder.string() + ": " + std::strerror(code) + "."};
        return report;
    }
    // The whole listing first: a read that fails half-way removes nothing.
    std::vector<std::string> names;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            failure = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (failure != 0) {
        ::closedir(listing);
        report.error = FileError{failure, "Cannot read the folder " + folder.string() + ": " + std::strerror(failure) + "."};
        return report;
    }
    const auto now = std::chrono::system_clock::to_time_t(clock.now());
    struct Copy {
        std::string name;
        long long seconds = 0;
        unsigned order = 1;
    };
    std::map<std::string, std::vector<Copy>> copies; // by the file each is of
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        std::string target;
        Copy copy;
        bool remove = false;
        if (isWriterTemporary(name, &target)) {
            const bool ours = !rules.temporaryOf || rules.temporaryOf(target);
            remove = ours && now - info.st_mtime > rules.age.count();
        } else if (rules.setAsideOf && isSetAsideCopy(name, &target, &copy.seconds, &copy.order) &&
                   rules.setAsideOf(target)) {
            copy.name = name;
            copies[target].push_back(std::move(copy));
        } else {
            remove = rules.unlisted && rules.unlisted(name);
        }
        if (remove && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            report.removed.push_back(name);
    }
    for (auto& [file, list] : copies) {
        std::sort(list.begin(), list.end(), [](const Copy& a, const Copy& b) {
            return a.seconds != b.seconds ? a.seconds > b.seconds : a.order > b.order;
        });
        for (std::size_t i = 0; i < list.size(); ++i) {
            const bool old = rules.asideAge.count() <= 0 || now - list[i].seconds > rules.asideAge.count();
            if ((i >= rules.asideCount || old) && ::unlinkat(dirFd, list[i].name.c_str(), 0) == 0)
                report.removed.push_back(list[i].name);
        }
    }
    ::closedir(listing);
    return report;
}

SweepReport sweepTemporariesOf(const std::filesystem::path& file, const Clock& clock) {
    SweepRules rules;
    rules.temporaryOf = temporariesOf({file.filename().string()});
    rules.setAsideOf = rules.temporaryOf;
    return sweepFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."), rules, clock);
}

} // namespace base
