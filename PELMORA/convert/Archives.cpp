// SPDX-License-Identifier: MIT
#include "convert/Archives.h"
#include "convert/Media.h"

#include "Base/ChildProcess.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::Archives {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto timeLimit = 1800s;

std::mutex imageMutex;
std::string imageProgram = "xorriso";
UnpackLimits currentUnpackLimits;

// What an unpacking has written so far against what it may.
class UnpackBudget {
public:
    UnpackBudget(const UnpackLimits& limits, std::uint64_t archiveBytes)
        : m_allowed(std::min(limits.totalBytes,
                             std::max(limits.ratioFrom, archiveBytes > UINT64_MAX / std::max<std::uint64_t>(limits.ratio, 1)
                                                            ? UINT64_MAX
                                                            : archiveBytes * limits.ratio)))
    {
    }
    // An entry's data reaches `end` (holes count: they are what the entry says it holds).
    bool reach(std::uint64_t entryEnd)
    {
        m_entry = std::max(m_entry, entryEnd);
        return m_done + m_entry <= m_allowed;
    }
    void nextEntry()
    {
        m_done += m_entry;
        m_entry = 0;
    }

private:
    std::uint64_t m_allowed;
    std::uint64_t m_done = 0;
    std::uint64_t m_entry = 0;
};

ConvertError cantWrite() { return ConvertError::of(FormatPhrases::cantWrite); }

struct WriteArchive {
    void operator()(archive* a) const
    {
        archive_write_free(a);
    }
};
struct ReadArchive {
    void operator()(archive* a) const
    {
        archive_read_free(a);
    }
};

// Adds the path (not following a link) under `name`, and a folder's contents below it.
bool add(archive* out, const fs::path& path, const std::string& name, Clock::time_point deadline)
{
    if (Clock::now() > deadline)
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_stat(entry.get(), &info);
    archive_entry_set_pathname(entry.get(), name.c_str());
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path to = fs::read_symlink(path, error);
        if (error)
            return false;
        archive_entry_set_symlink(entry.get(), to.c_str());
        archive_entry_set_size(entry.get(), 0);
    } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return true; // sockets, devices and pipes have no place in an archive
    if (S_ISDIR(info.st_mode))
        archive_entry_set_size(entry.get(), 0);
    if (archive_write_header(out, entry.get()) != ARCHIVE_OK)
        return false;
    if (S_ISREG(info.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buffer[65536];
        ssize_t got = 0;
        bool ok = true;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            if (archive_write_data(out, buffer, static_cast<size_t>(got)) < 0) {
                ok = false;
                break;
            }
        ::close(fd);
        if (!ok || got < 0)
            return false;
    }
    if (S_ISDIR(info.st_mode)) {
        std::vector<fs::path> children;
        std::error_code error;
        for (const auto& child : fs::directory_iterator(path, error))
            children.push_back(child.path());
        if (error)
            return false;
        std::sort(children.begin(), children.end());
        for (const auto& child : children)
            if (!add(out, child, name + "/" + child.filename().string(), deadline))
                return false;
    }
    return true;
}

std::string relativeName(const fs::path& path)
{
    std::string text = path.lexically_normal().string();
    while (!text.empty() && text.front() == '/')
        text.erase(0, 1);
    return text;
}

Converted<void> writeArchive(const std::vector<fs::path>& items, const fs::path& output, FileFormat format)
{
    std::unique_ptr<archive, WriteArchive> out(archive_write_new());
    if (format == FileFormat::zip)
        archive_write_set_format_zip(out.get());
    else {
        archive_write_add_filter_gzip(out.get());
        archive_write_set_format_pax_restricted(out.get());
    }
    if (archive_write_open_filename(out.get(), output.c_str()) != ARCHIVE_OK)
        return base::Failure{cantWrite()};
    const auto deadline = Clock::now() + timeLimit;
    const fs::path first = items.front().parent_path();
    for (const auto& item : items) {
        const fs::path clean = item.lexically_normal();
        // One zip item keeps its own name; several from the first one's folder go by name,
        // others by their whole path; a tar.gz puts every item at the top.
        std::string name = clean.filename().string();
        if (format == FileFormat::zip && items.size() > 1 && clean.parent_path() != first.lexically_normal())
            name = relativeName(clean);
        if (name.empty() || !add(out.get(), clean, name, deadline))
            return base::Failure{cantWrite()};
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return base::Failure{cantWrite()};
    return {};
}

Converted<void> diskImage(const std::vector<fs::path>& items, const fs::path& output, const std::string& volume)
{
    std::optional<TemporaryFolder> staging;
    fs::path source;
    if (items.size() == 1 && FileKinds::isFolder(items.front()))
        source = items.front();
    else {
        auto made = TemporaryFolder::make();
        if (!made)
            return base::Failure{made.error()};
        staging.emplace(std::move(*made));
        source = staging->path() / volume;
        std::error_code error;
        fs::create_directories(source, error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
        for (const auto& item : items) {
            fs::copy(item, source / item.filename(),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
            if (error)
                return base::Failure{cantWrite()};
        }
    }
    std::string program;
    {
        std::lock_guard lock(imageMutex);
        program = imageProgram;
    }
    // xorriso writes a fresh plain name of its own; the image then takes the staging file's place.
    auto written = ProgramOutput::make("dmg");
    if (!written)
        return base::Failure{written.error()};
    base::ChildProcess child;
    child.arguments = {program, "-as", "mkisofs", "-quiet", "-V", volume.substr(0, 32), "-J", "-R", "-o",
                       written->path().string(), source.string()};
    child.timeLimit = timeLimit;
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, "xorriso")};
        return base::Failure{cantWrite()};
    }
    if (!ran->succeeded())
        return base::Failure{cantWrite()};
    return written->moveTo(output);
}

// Inside the destination, whatever the entry says.
std::optional<fs::path> inside(const fs::path& destination, const char* name)
{
    if (!name || !*name)
        return std::nullopt;
    const fs::path entry(name);
    if (entry.is_absolute())
        return std::nullopt;
    for (const auto& part : entry)
        if (part == "..")
            return std::nullopt;
    const fs::path joined = (destination / entry).lexically_normal();
    const std::string root = destination.lexically_normal().string();
    if (joined.string().compare(0, root.size(), root) != 0)
        return std::nullopt;
    return joined;
}

Converted<void> extract(const fs::path& archivePath, const fs::path& destination)
{
    const std::string ext = lowerExtension(archivePath);
    const std::string name = lowered(archivePath.filename().string());
    if (ext == "aar")
        return base::Failure{cantWrite()}; // no reader of Apple Archive here
    const auto deadline = Clock::now() + timeLimit;
    std::unique_ptr<archive, ReadArchive> in(archive_read_new());
    const bool single = ext == "gz" && !name.ends_with(".tar.gz");
    archive_read_support_filter_all(in.get());
    if (single)
        archive_read_support_format_raw(in.get());
    else {
        archive_read_support_format_zip(in.get());
        archive_read_support_format_tar(in.get());
        archive_read_support_format_gnutar(in.get());
    }
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 65536) != ARCHIVE_OK)
        return base::Failure{cantWrite()};
    std::error_code sizeError;
    const auto archiveBytes = fs::file_size(archivePath, sizeError);
    UnpackLimits limits;
    {
        std::lock_guard lock(imageMutex);
        limits = currentUnpackLimits;
    }
    UnpackBudget budget(limits, sizeError ? 0 : static_cast<std::uint64_t>(archiveBytes));

    if (single) {
        archive_entry* entry = nullptr;
        if (archive_read_next_header(in.get(), &entry) != ARCHIVE_OK)
            return base::Failure{cantWrite()};
        const fs::path output = destination / archivePath.stem();
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        if (!out)
            return base::Failure{ConvertError::system("cannot open " + output.string())};
        char buffer[65536];
        la_ssize_t got = 0;
        std::uint64_t written = 0;
        while ((got = archive_read_data(in.get(), buffer, sizeof buffer)) > 0) {
            written += static_cast<std::uint64_t>(got);
            if (!budget.reach(written))
                return base::Failure{ConvertError::of(tooMuch)};
            out.write(buffer, got);
            if (Clock::now() > deadline)
                return base::Failure{cantWrite()};
        }
        out.close();
        if (got < 0 || !out)
            return base::Failure{cantWrite()};
        return {};
    }

    // Names are checked by inside() and rewritten to absolute paths under the destination, so
    // libarchive's own refusal of absolute names would refuse them all.
    std::unique_ptr<archive, WriteArchive> disk(archive_write_disk_new());
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                   | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                   | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_write_disk_set_standard_lookup(disk.get());
    for (;;) {
        if (Clock::now() > deadline)
            return base::Failure{cantWrite()};
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return base::Failure{cantWrite()};
        auto place = inside(destination, archive_entry_pathname(entry));
        if (!place)
            return base::Failure{cantWrite()};
        archive_entry_set_pathname(entry, place->c_str());
        if (const char* link = archive_entry_hardlink(entry)) {
            auto target = inside(destination, link);
            if (!target)
                return base::Failure{cantWrite()};
            archive_entry_set_hardlink(entry, target->c_str());
        }
        // No set-id bits from outside.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        // The size an entry states is what the file on disk grows to, data or not.
        budget.nextEntry();
        if (archive_entry_size_is_set(entry) &&
            (archive_entry_size(entry) < 0 || !budget.reach(static_cast<std::uint64_t>(archive_entry_size(entry)))))
            return base::Failure{ConvertError::of(tooMuch)};
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return base::Failure{cantWrite()};
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0 || !budget.reach(static_cast<std::uint64_t>(offset) + size))
                return base::Failure{ConvertError::of(tooMuch)};
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                return base::Failure{cantWrite()};
            if (Clock::now() > deadline)
                return base::Failure{cantWrite()};
        }
        if (read != ARCHIVE_EOF)
            return base::Failure{cantWrite()};
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return base::Failure{cantWrite()};
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return base::Failure{cantWrite()};
    return {};
}

} // namespace

void setImageProgram(std::string program)
{
    std::lock_guard lock(imageMutex);
    imageProgram = std::move(program);
}

void setUnpackLimits(UnpackLimits limits)
{
    std::lock_guard lock(imageMutex);
    currentUnpackLimits = limits;
}

Converted<void> pack(const std::vector<fs::path>& items, const fs::path& output, FileFormat format,
                     std::optional<std::string> volume)
{
    if (items.empty())
        return base::Failure{cantWrite()};
    Converted<void> done;
    switch (format.value()) {
    case FileFormat::zip:
    case FileFormat::tgz: done = writeArchive(items, output, format); break;
    case FileFormat::dmg: {
        std::string name = volume.value_or(output.stem().string());
        if (items.size() == 1 && FileKinds::isFolder(items.front()))
            name = items.front().filename().string();
        done = diskImage(items, output, name);
        break;
    }
    default: return base::Failure{cantWrite()};
    }
    if (!done)
        return done;
    std::error_code error;
    if (!fs::exists(output, error))
        return base::Failure{cantWrite()};
    return {};
}

Converted<fs::path> unpack(const fs::path& archivePath, const fs::path& into)
{
    std::error_code error;
    fs::create_directories(into, error);
    if (error)
        return base::Failure{ConvertError::system(error.message())};
    if (auto done = extract(archivePath, into); !done) {
        fs::remove_all(into, error);
        return base::Failure{done.error()};
    }
    return into;
}

Converted<void> repack(const fs::path& archivePath, const fs::path& output, FileFormat format,
                       std::optional<std::string> volume)
{
    auto work = TemporaryFolder::make();
    if (!work)
        return base::Failure{work.error()};
    const fs::path folder = work->path() / "unpacked";
    if (auto unpacked = unpack(archivePath, folder); !unpacked)
        return base::Failure{unpacked.error()};
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (!entry.path().filename().string().starts_with("."))
            entries.push_back(entry.path());
    if (error)
        return base::Failure{ConvertError::system(error.message())};
    if (entries.empty())
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    std::sort(entries.begin(), entries.end());
    return pack(entries, output, format, std::move(volume));
}

} // namespace pelmora::Archives
