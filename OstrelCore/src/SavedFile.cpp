// SPDX-License-Identifier: MIT
#include <OstrelCore/SavedFile.h>

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

std::optional<std::string> SavedFile::read(const std::filesystem::path& file)
{
    // What a writer killed mid-save left beside the file goes first, once nobody could still be
    // writing it (its age is the file system's, so the wall clock judges it).
    (void)base::sweepTemporariesOf(file, base::SystemClock::shared());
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
