// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include "spine/Phrase.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// The clipboard feature's texts in the four languages.
namespace ClipPhrases {
extern const Phrase search;
extern const Phrase empty;
extern const Phrase hint;
extern const Phrase paste;
extern const Phrase plain;
extern const Phrase pin;
extern const Phrase unpin;
extern const Phrase moved;
extern const Phrase cutReady;
extern const Phrase pastedImage;
extern const Phrase savedAsFile;
// The picture paste's option while no file manager publishes the folders of its windows.
extern const Phrase noFolderShown;
extern const Phrase keptBeginning;
extern const Phrase notKept;
// A history file that did not read whole, written anew from what did.
extern const Phrase mended;
// The mended history's file had no list of entries at all.
extern const Phrase nothingRead;
// "Entries that could not be read: %d", the number in the current language's locale.
std::string entriesLost(long long count);
std::string entriesLostPinned(long long count, long long pinned);
// "It is %d MB; the history takes copies up to %d MB", the numbers in the language's locale.
std::string tooLarge(long long size, long long limit);
// "The first %d MB", the number in the current language's locale.
std::string megabytes(long long count);
// "%d characters", the number in the current language's locale.
std::string characters(long long count);
} // namespace ClipPhrases

// The fixed sample history the panel's picture is drawn with, instead of the person's own.
struct ClipSamples {
    // A folder of this run only (0700) with the sample file in it; removed with the last owner.
    class Folder {
    public:
        explicit Folder(std::filesystem::path path) : m_path(std::move(path)) {}
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        const std::filesystem::path& path() const { return m_path; }

    private:
        std::filesystem::path m_path;
    };
    struct Set {
        std::shared_ptr<Folder> folder; // null when no folder could be made
        std::vector<ClipItem> items;
    };
    // The nine entries, the pinned one first, then newest to oldest, dated back from `now`. A
    // folder that cannot be made leaves the files entry pointing at a missing file.
    static Set make(ClipItem::Date now);
    static Set make();
};

} // namespace pelmora
