// SPDX-License-Identifier: MIT
#pragma once

#include "host/ImageClassifier.h"
#include "host/PhotoLibrary.h"
#include "photos/PhotoRecord.h"

#include <QImage>

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class PhotoMeaning;

// Looks at pictures: lists those that may be indexed, under the chosen folders and in the photo
// library, and analyses one into a record (labels, the text in it, the screenshot mark, the
// capture date, the meaning vector). Stateless; every call blocks while it reads files, and
// several may run at once on any threads. Nothing fails: a picture that cannot be read gives
// the record made from its item alone.
struct PhotoIndexer {
    // One picture to index. A plain value.
    struct Item {
        PhotoRecord::Source source = PhotoRecord::Source::file;
        // A file's absolute, normalised path; a library asset's identifier.
        std::string location;
        // A file's name as found on disk; empty for a library asset.
        std::string name;
        // A library asset's creation date; none for a file (read from the file when looked at).
        std::optional<PhotoTime> taken;
        // Compared with the stored record's to tell whether the picture changed.
        PhotoTime changed = PhotoRecord::distantPast();
        bool screenshot = false;

        // The same key as the record's in the index.
        std::string id() const;
        bool operator==(const Item&) const = default;
    };

    // What the analysis asks of the system besides the files.
    struct Senses {
        const ImageClassifier& classifier;
        const PhotoLibrary& library;
    };

    static constexpr std::size_t limit = 40000;
    static constexpr std::uintmax_t smallest = 8000; // bytes of a file listed without a look at its pixels
    static constexpr int smallestSide = 320;          // pixels of the longer side of a smaller file that is listed
    static constexpr int analysisSide = 512;
    static constexpr int textSide = 1600;
    static constexpr int tiniest = 48;            // pixels of either side of an analysed picture
    static constexpr std::size_t considered = 24; // classifier results
    static constexpr float least = 0.1f;          // confidence of a label
    static constexpr float textLike = 0.2f;       // stored value of a text-like label that starts reading
    static constexpr std::size_t longestText = 600;

    static const std::array<std::string_view, 10>& extensions();
    static const std::array<std::string_view, 5>& skipped();
    static const std::array<std::string_view, 15>& textLabels();
    // As Tesseract names them, in this order.
    static const std::array<std::string_view, 3>& textLanguages();

    // The picture files under the folders, folder by folder, each walked depth first in name
    // order: regular files (never links) of a picture extension and at least 8000 bytes, or
    // fewer bytes but at least 320 pixels on the longer side as the file's header says, no
    // hidden file or folder, nothing under a folder met on the way whose name is skipped, each
    // path once; at most `limit`.
    static std::vector<Item> files(const std::vector<std::filesystem::path>& folders);
    // The library's newest images, at most `limit`; empty without full access.
    static std::vector<Item> library(const PhotoLibrary& library);
    // The item analysed; without an encoder the record has no meaning.
    static PhotoRecord look(const Item& item, const PhotoMeaning* meaning, const Senses& senses);
    // The record with only its meaning made anew: empty, not absent, when it cannot be made.
    static PhotoRecord mean(PhotoRecord record, const PhotoMeaning& meaning, const PhotoLibrary& library);

    // Whether a file name reads as a screenshot's, in English, Russian or Ukrainian.
    static bool isScreenshotName(std::string_view name);
    // The capture date a picture file stores: its EXIF original date, else its TIFF date, read
    // in the local time zone; none when neither is there or the one found does not parse.
    static std::optional<PhotoTime> taken(const std::filesystem::path& file);
    // "yyyy:MM:dd HH:mm:ss" in the local time zone; none for anything else.
    static std::optional<PhotoTime> exifDate(std::string_view text);
    // The file decoded at most `side` pixels on its longer side, its stored orientation applied;
    // null when it cannot be read.
    static QImage thumbnail(const std::filesystem::path& file, int side);
    // The classifier's answer as labels: the 24 most confident, of those each of at least 0.1,
    // brought to hundredths.
    static std::map<std::string, float> labels(std::vector<ImageClassifier::Observation> observations);
    static bool texty(const std::map<std::string, float>& labels);
    // The text in the picture, its lines joined by spaces, at most 600 characters.
    static std::string read(const QImage& picture);
};

} // namespace pelmora
