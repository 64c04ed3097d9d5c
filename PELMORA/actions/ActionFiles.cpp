// SPDX-License-Identifier: MIT
#include "actions/ActionFiles.h"

#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;

constexpr int kLastNumber = 999;

// Folder extensions that make a folder a package, shown and handled as one file.
constexpr std::string_view kBundleExtensions[] = {
    ".app",   ".bundle", ".framework", ".plugin", ".kext",       ".xpc",         ".appex",   ".pkg",
    ".mpkg",  ".rtfd",   ".photoslibrary", ".xcodeproj", ".xcworkspace", ".playground", ".scptd", ".key",
    ".pages", ".numbers", ".band", ".logicx", ".qlgenerator"};

bool occupied(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The name for a number: "base N.ext"; 1 gives the wanted name itself.
fs::path candidate(const fs::path& wanted, int number) {
    if (number == 1)
        return wanted;
    const fs::path folder = wanted.parent_path();
    const std::string base = wanted.stem().string();
    const std::string extension = wanted.extension().string(); // with its dot, or empty
    return folder / (base + " " + std::to_string(number) + extension);
}

fs::path uuidName(const fs::path& wanted) {
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return wanted.parent_path() / (uuid + wanted.extension().string());
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file's content type and the ones it counts as; none when the file cannot be read.
std::optional<QStringList> contentTypes(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error) || error)
        return std::nullopt;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(file.string()));
    if (!type.isValid())
        return std::nullopt;
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    return names;
}

base::FileError fileError(int code, std::string what) {
    return base::FileError{code, what + ": " + std::strerror(code)};
}

} // namespace

fs::path ActionFiles::free(const fs::path& wanted) {
    for (int number = 1; number <= kLastNumber; ++number) {
        const fs::path name = candidate(wanted, number);
        if (!occupied(name))
            return name;
    }
    return uuidName(wanted);
}

base::Result<fs::path, base::FileError> ActionFiles::reserve(const fs::path& wanted) {
    for (int number = 1; number <= kLastNumber + 1; ++number) {
        const fs::path name = number > kLastNumber ? uuidName(wanted) : candidate(wanted, number);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return base::Failure{fileError(errno, "cannot create " + name.string())};
    }
    return base::Failure{fileError(EEXIST, "no free name for " + wanted.string())};
}

base::Result<fs::path, base::FileError> ActionFiles::place(const fs::path& made, const fs::path& wanted) {
    for (int number = 1; number <= kLastNumber + 1; ++number) {
        const fs::path name = number > kLastNumber ? uuidName(wanted) : candidate(wanted, number);
        if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace rename: link and unlink (files only).
            auto moved = base::renameNoReplace(made, name);
            if (moved)
                return name;
            if (moved.error().code == EEXIST)
                continue;
            return base::Failure{moved.error()};
        }
        return base::Failure{fileError(errno, "cannot move " + made.string() + " to " + name.string())};
    }
    return base::Failure{fileError(EEXIST, "no free name for " + wanted.string())};
}

bool ActionFiles::isImage(const fs::path& file) {
    const auto types = contentTypes(file);
    if (!types)
        return false;
    return std::any_of(types->begin(), types->end(), [](const QString& name) { return name.startsWith("image/"); });
}

bool ActionFiles::isPackage(const fs::path& file) {
    std::error_code error;
    if (!fs::is_directory(file, error) || error)
        return false;
    const std::string extension = lowered(file.extension().string());
    return std::find(std::begin(kBundleExtensions), std::end(kBundleExtensions), extension) != std::end(kBundleExtensions);
}

bool ActionFiles::isFolder(const fs::path& file) {
    std::error_code error;
    if (!fs::is_directory(file, error) || error)
        return false;
    return !isPackage(file);
}

bool ActionFiles::isText(const fs::path& file) {
    std::error_code error;
    if (fs::is_directory(file, error))
        return false;
    const auto types = contentTypes(file);
    if (!types)
        return false;
    return std::any_of(types->begin(), types->end(), [](const QString& name) {
        return name == "text/plain" || name.startsWith("text/") || name == "application/json" ||
               name == "application/xml" || name.endsWith("+xml") || name.endsWith("+json");
    });
}

} // namespace pelmora
