// SPDX-License-Identifier: MIT
#include "phonelink/BeamSaving.h"

#include <Base/Files.h>

#include <cstring>
#include <ctime>

namespace pelmora {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

} // namespace

std::optional<BeamSaving::Format> BeamSaving::sniff(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, "\xFF\xD8\xFF"))
        return Format{".jpg", "image/jpeg"};
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1A\n"))
        return Format{".png", "image/png"};
    if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a"))
        return Format{".gif", "image/gif"};
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        return Format{".webp", "image/webp"};
    if (startsWith(bytes, 4, "ftyp")) {
        for (std::string_view brand : {"heic", "heix", "heim", "heis", "mif1", "msf1"})
            if (startsWith(bytes, 8, brand))
                return Format{".heic", "image/heic"};
    }
    return std::nullopt;
}

std::string BeamSaving::baseName(base::WallTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(now));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "iPhone %Y-%m-%d %H-%M-%S", &local);
    return text;
}

std::optional<std::filesystem::path> BeamSaving::save(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& folder, base::WallTime now) {
    const auto format = sniff(bytes);
    std::error_code error;
    if (!format || folder.empty() || !std::filesystem::is_directory(folder, error))
        return std::nullopt;
    const std::string name = baseName(now) + format->extension;
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The free name is checked just before the write; a name taken meanwhile is tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path target = base::freeName(folder, name);
        const std::filesystem::path staging = folder / ("." + target.filename().string() + ".part");
        if (!base::writeFileAtomically(staging, contents))
            return std::nullopt;
        const auto moved = base::renameNoReplace(staging, target);
        if (moved)
            return target;
        std::filesystem::remove(staging, error);
        if (moved.error().code != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pelmora
