// SPDX-License-Identifier: MIT
#include "photos/PhotoRecord.h"

#include <cstdint>
#include <limits>

namespace pelmora {

std::string PhotoRecord::id() const {
    return std::string(storedName(source)) + ":" + location;
}

std::optional<PhotoRecord::Source> PhotoRecord::sourceNamed(std::string_view stored) {
    if (stored == "file")
        return Source::file;
    if (stored == "library")
        return Source::library;
    return std::nullopt;
}

std::string_view PhotoRecord::storedName(Source source) {
    return source == Source::library ? "library" : "file";
}

PhotoTime PhotoRecord::distantPast() {
    // The index file counts whole seconds from 2001 in 32 bits.
    constexpr std::int64_t since1970Of2001 = 978307200;
    return PhotoTime{std::chrono::seconds{since1970Of2001 + std::numeric_limits<std::int32_t>::min()}};
}

} // namespace pelmora
