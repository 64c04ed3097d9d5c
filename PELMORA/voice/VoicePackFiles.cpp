// SPDX-License-Identifier: MIT
// The voice's package as it is downloaded: a zip archive whose entries are unpacked only as plain
// files and folders under the voice's own folder, and the folder it is installed in.
#include "voice/VoicePack.h"

#include <Base/Crypto.h>

#include <archive.h>
#include <archive_entry.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

struct ReadArchive {
    void operator()(archive* a) const { archive_read_free(a); }
};

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A relative entry name of plain parts, under the voice's own folder.
std::optional<fs::path> entryPlace(const char* raw) {
    if (!raw || !*raw)
        return std::nullopt;
    const fs::path name(raw);
    if (name.is_absolute() || name.has_root_name())
        return std::nullopt;
    fs::path out;
    for (const fs::path& part : name) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        if (text == "..")
            return std::nullopt;
        out /= part;
    }
    if (out.empty() || *out.begin() != fs::path(VoicePack::name))
        return std::nullopt;
    return out;
}

// Writes regular files and folders only, none executable, at most `largest` bytes in all.
bool extractVoice(const fs::path& archivePath, const fs::path& staging, std::uint64_t largest) {
    std::unique_ptr<archive, ReadArchive> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    archive_read_support_filter_none(in.get());
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return false;
    std::uint64_t written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status != ARCHIVE_OK)
            return false;
        const auto place = entryPlace(archive_entry_pathname(entry));
        if (!place || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return false;
        const fs::path target = staging / *place;
        std::error_code error;
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            fs::create_directories(target, error);
            if (error)
                return false;
            continue;
        }
        if (type != AE_IFREG)
            return false;
        fs::create_directories(target.parent_path(), error);
        if (error)
            return false;
        // O_NOFOLLOW and O_EXCL: nothing the archive wrote before can redirect this file.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        bool good = true;
        while (good && (read = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0 || std::uint64_t(offset) + size > largest || written + size > largest) {
                good = false;
                break;
            }
            written += size;
            const char* bytes = static_cast<const char*>(block);
            for (size_t done = 0; good && done < size;) {
                const ssize_t put = ::pwrite(fd, bytes + done, size - done, off_t(offset) + off_t(done));
                if (put <= 0)
                    good = false;
                else
                    done += size_t(put);
            }
        }
        // On disk before the folder takes the voice's name: a power cut never leaves a torn model.
        good = good && ::fsync(fd) == 0;
        good = ::close(fd) == 0 && good && read == ARCHIVE_EOF;
        if (!good)
            return false;
    }
}

bool voiceFolderName(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(u"^Voice-[0-9]+$", 0, status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    matcher.reset(text);
    return bool(matcher.matches(status)) && U_SUCCESS(status);
}

} // namespace

const std::vector<std::string>& VoicePack::files() {
    static const std::vector<std::string> list = {
        "DurationPredictor_v2.mlmodelc", "TextEncoder_v2.mlmodelc", "VectorEstimator_v2.mlmodelc", "Vocoder.mlmodelc",
        "unicode_indexer.json", "voices/M1.json", "LICENSE"};
    return list;
}

bool VoicePack::isInstalled(const fs::path& folder) {
    return std::all_of(files().begin(), files().end(), [&](const std::string& file) { return present(folder / file); });
}

bool VoicePack::unpack(const fs::path& archive, const fs::path& folder, std::uint64_t largest) {
    const fs::path parent = folder.parent_path();
    const fs::path staging = parent / (".unpacking-" + base::crypto::randomUUID());
    std::error_code error;
    fs::create_directories(staging, error);
    if (error)
        return false;
    const auto finish = [&](bool outcome) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return outcome;
    };
    const fs::path unpacked = staging / std::string(name);
    if (!extractVoice(archive, staging, largest) || !fs::is_directory(fs::symlink_status(unpacked, error)) ||
        !isInstalled(unpacked))
        return finish(false);
    // The installed voice is set aside, not deleted, until the new one is in its place.
    const fs::path aside = staging / "previous";
    const bool hadOne = present(folder);
    if (hadOne) {
        fs::rename(folder, aside, error);
        if (error)
            return finish(false);
    }
    fs::rename(unpacked, folder, error);
    if (error) {
        if (hadOne) {
            std::error_code restoring;
            fs::rename(aside, folder, restoring);
        }
        return finish(false);
    }
    if (const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd); // the rename is done either way; some file systems cannot flush a folder
        ::close(fd);
    }
    return finish(true);
}

void VoicePack::removeOthers(const fs::path& folder) {
    const std::string own = folder.filename().string();
    std::error_code error;
    fs::directory_iterator entries(folder.parent_path(), error);
    if (error)
        return;
    std::vector<fs::path> older;
    for (const fs::directory_entry& entry : entries) {
        const std::string entryName = entry.path().filename().string();
        std::error_code kind;
        if (entryName != own && voiceFolderName(entryName) && entry.is_directory(kind) && !entry.is_symlink(kind))
            older.push_back(entry.path());
    }
    for (const fs::path& path : older) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

} // namespace pelmora
