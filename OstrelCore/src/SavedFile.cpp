// SPDX-License-Identifier: MIT
#include <OstrelCore/SavedFile.h>

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

std::optional<std::string> SavedFile::read(const std::filesystem::path& file, const base::Clock& clock)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const auto mine = base::temporariesOf({file.filename().string()});
    // What a writer killed mid-save left beside the file goes first, once nobody could still be
    // writing it (its age is the file system's, so the wall clock judges it).
    base::SweepRules temporaries;
    temporaries.temporaryOf = mine;
    (void)base::sweepFolder(folder, temporaries, base::SystemClock::shared());
    // Old copies of it set aside go too; their names were dated by the clock they are judged by.
    base::SweepRules copies;
    copies.temporaryOf = [](const std::string&) { return false; };
    copies.setAsideOf = mine;
    (void)base::sweepFolder(folder, copies, clock);
    return base::readRegularFile(file);
}

std::optional<std::filesystem::path> SavedFile::setAside(const std::filesystem::path& file, const base::Clock& clock)
{
    auto moved = base::setAside(file, clock);
    if (!moved)
        return std::nullopt;
    return *moved;
}

Result<void> SavedFile::save(const std::filesystem::path& file, const JSONValue& value, mode_t mode)
{
    auto written = base::writeFileAtomically(file, value.text(), mode);
    if (!written)
        return OstrelError::storage(file.filename().string() + ": " + written.error().description);
    return {};
}

} // namespace ostrel
