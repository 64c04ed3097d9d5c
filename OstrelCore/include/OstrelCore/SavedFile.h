// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <type_traits>

namespace ostrel {

// The loader of the engine's small JSON files. Blocking file input and output on the caller's
// thread; two services never share a file.
class SavedFile {
public:
    // The stored record (T::fromJSON, or the JSON value itself for T = JSONValue), or nothing.
    // A missing or unreadable file (or a folder) is left alone; the temporaries an earlier writer
    // of the file left when it was killed are removed once a minute old, and its set-aside copies
    // once older than the sweep's bound (base::SweepRules). A file that was read but does
    // not decode is set aside under a dated name, so the service starts clean and its next save
    // cannot overwrite the damaged copy.
    template <typename T>
    static std::optional<T> load(const std::optional<std::filesystem::path>& file,
                                 const base::Clock& clock = base::SystemClock::shared())
    {
        if (!file)
            return std::nullopt;
        const auto bytes = read(*file, clock);
        if (!bytes)
            return std::nullopt;
        if (auto json = JSONValue::parse(*bytes)) {
            if constexpr (std::is_same_v<T, JSONValue>) {
                return std::move(*json);
            } else if (auto value = T::fromJSON(*json)) {
                return std::move(*value);
            }
        }
        setAside(*file, clock);
        return std::nullopt;
    }

    // Moves the file to "<name>.damaged-<Unix seconds>" in its folder ("-2", "-3", … added when
    // that name is taken, so no earlier copy is replaced) and gives the new location; nothing
    // when the move fails, in which case the file stays where it was.
    static std::optional<std::filesystem::path> setAside(const std::filesystem::path& file,
                                                         const base::Clock& clock = base::SystemClock::shared());

    // Writes the value's compact JSON whole and atomically with the given permissions; the old
    // file stays untouched when writing fails (storage error).
    static Result<void> save(const std::filesystem::path& file, const JSONValue& value, mode_t mode = 0600);

private:
    // The whole content of a regular file, or nothing; sweeps what killed writers left beside it
    // and its old set-aside copies first.
    static std::optional<std::string> read(const std::filesystem::path& file, const base::Clock& clock);
};

} // namespace ostrel
