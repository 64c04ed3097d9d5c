// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

using PhotoTime = std::chrono::system_clock::time_point;

// Everything photo search knows about one picture. A plain value.
struct PhotoRecord {
    enum class Source { file, library };

    Source source = Source::file;
    // For a file its absolute path; for a library asset its identifier in the library.
    std::string location;
    // For a file the last component of its path; for an asset its original file name, or empty.
    std::string name;
    // When the picture was taken, where known.
    std::optional<PhotoTime> taken;
    // For a file its content modification date; for an asset its modification or creation
    // date; `distantPast()` when there is none.
    PhotoTime changed = distantPast();
    // Classification identifiers with their confidence, 0 to 1.
    std::map<std::string, float> labels;
    // The text read in the picture.
    std::string text;
    bool screenshot = false;
    // The meaning vector as little-endian half floats (PhotoMeaning::pack). Absent: not looked
    // at yet; present and empty: tried and failed, not to be tried again.
    std::optional<std::vector<std::uint8_t>> meaning;

    // The source's stored text, a colon and the location: the key of the record in the index.
    std::string id() const;
    // `taken` when known, else `changed`: what every date filter and date order uses.
    PhotoTime date() const { return taken.value_or(changed); }

    // "file" and "library"; nothing for any other text.
    static std::optional<Source> sourceNamed(std::string_view stored);
    static std::string_view storedName(Source source);
    // Earlier than every date a picture can have, and the earliest the index file holds.
    static PhotoTime distantPast();

    bool operator==(const PhotoRecord&) const = default;
};

// A search request as the assistant's photo tool and the search service build it.
struct PhotoQuery {
    // The person's request as given.
    std::string words;
    // What the wanted pictures show, for the meaning vector.
    std::string scene;
    // The meaning model's vector of the scene, when the model is loaded.
    std::optional<std::vector<float>> vector;
    // Label keywords from the caller, short English nouns.
    std::vector<std::string> keywords;
    // Words that should be written in the picture.
    std::string text;
    // The wanted dates: `after` inclusive, `before` exclusive.
    std::optional<PhotoTime> after;
    std::optional<PhotoTime> before;
    // How many sure matches the caller wants; 0 or less counts as 1.
    std::int64_t limit = 24;

    bool operator==(const PhotoQuery&) const = default;
};

} // namespace pelmora
