// SPDX-License-Identifier: MIT
#include <OstrelCore/SavedFile.h>

#include <Base/Files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

std::optional<std::string> SavedFile::read(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                content->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                content.reset();
                break;
            }
        }
    }
    ::close(fd);
    return content;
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
