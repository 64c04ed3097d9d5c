// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// What an input file is.
enum class FileKind { image, video, audio, pdf, document, data, archive, folder, other, pages, numbers, keynote };

// A group of targets on the format wheel.
class FormatGroup {
public:
    enum Case : std::uint8_t {
        photo, lossless, page, icon, motion, pro, video, still, sound, compact, studio,
        pictures, text, tools, documents, web, plain, data, table, archive, unpack, presentation
    };
    struct Tint {
        double red = 0, green = 0, blue = 0;
        bool operator==(const Tint&) const = default;
    };

    constexpr FormatGroup() = default;
    constexpr FormatGroup(Case value) : m_value(value) {}
    constexpr Case value() const { return m_value; }
    static const std::array<FormatGroup, 22>& allCases();
    static std::optional<FormatGroup> named(std::string_view raw);

    std::string_view rawValue() const;
    Phrase title() const;
    std::string_view symbol() const;
    Tint tint() const;

    constexpr bool operator==(const FormatGroup&) const = default;
    constexpr auto operator<=>(const FormatGroup&) const = default;

private:
    Case m_value{};
};

struct FormatOffer;

// A target a file can be converted into.
class FileFormat {
public:
    enum Case : std::uint8_t {
        jpeg, heic, avif, png, tiff, bmp, pdf, icns, ico, gif, psd, jp2, tga, exr,
        mp4, hevc, mov, prores, m4v, p720, m4a, aac, m4r, m4b, wav, aiff, flac, alac,
        docx, doc, odt, rtf, html, epub, md, txt, xlsx, pptx, slides, pdfSmall, pdfOCR,
        json, yaml, plist, csv, tsv, zip, tgz, dmg, folder
    };

    constexpr FileFormat() = default;
    constexpr FileFormat(Case value) : m_value(value) {}
    constexpr Case value() const { return m_value; }
    static const std::array<FileFormat, 50>& allCases();
    // Exactly a raw value, case-sensitive.
    static std::optional<FileFormat> named(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // Empty for the targets whose output is a folder.
    std::string_view ext() const;
    // In the current language.
    std::string label() const;
    std::string suffix() const;
    std::string_view symbol() const;
    // The picture type the image writer is asked for; pictures only.
    std::optional<std::string_view> imageType() const;
    // Every target but a picture the build cannot save.
    bool writable() const;
    // Several inputs make one output.
    bool gathers() const;
    Phrase note() const;
    Phrase note(FileKind from) const;

    // Whether the file already is in this format (by its extension).
    bool isFormat(const std::filesystem::path& file) const;

    // The offer for one file, and for a selection (the first file's groups and order, kept
    // to what every file is offered; the archive group when nothing is shared).
    static std::vector<FormatOffer> groups(const std::filesystem::path& file);
    static std::vector<FormatOffer> groups(const std::vector<std::filesystem::path>& files);
    static std::vector<FileFormat> choices(const std::vector<std::filesystem::path>& files);

    constexpr bool operator==(const FileFormat&) const = default;
    constexpr auto operator<=>(const FileFormat&) const = default;

private:
    Case m_value{};
};

struct FormatOffer {
    FormatGroup group;
    std::vector<FileFormat> formats;
    bool operator==(const FormatOffer&) const = default;
};

namespace FileKinds {
// Classifies an input by its name (and, for ".key", its first bytes).
FileKind of(const std::filesystem::path& file);
std::string_view name(FileKind kind);
// A directory that is not a package (a bundle that shows as one document).
bool isFolder(const std::filesystem::path& path);
} // namespace FileKinds

// The extension sets behind the classification, lower case and without the dot.
namespace Markdown {
const std::set<std::string>& extensions();
}
namespace DataFile {
const std::set<std::string>& extensions();
// By the extension alone; the file is never opened.
std::vector<FormatOffer> groups(const std::filesystem::path& file);
} // namespace DataFile
namespace Archives {
const std::set<std::string>& extensions();
}
namespace IWork {
// A package, or a file that starts with the two bytes of a ZIP container.
bool isKeynote(const std::filesystem::path& file);
} // namespace IWork

// The path's extension in lower case, without the dot.
std::string lowerExtension(const std::filesystem::path& file);
std::string lowered(std::string_view text);

} // namespace pelmora
