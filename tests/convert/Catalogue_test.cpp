// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/FileFormat.h"

namespace pelmora::testing {
namespace {

std::string offered(const std::vector<fs::path>& files)
{
    std::string out;
    for (const auto& [group, formats] : FileFormat::groups(files)) {
        out += (out.empty() ? "" : "|") + std::string(group.rawValue()) + ":";
        for (std::size_t i = 0; i < formats.size(); ++i)
            out += (i ? "," : "") + std::string(formats[i].rawValue());
    }
    return out;
}

class CatalogueTest : public ConvertTest {};

TEST_F(CatalogueTest, TheOfferFollowsTheKindsAndHidesWhatTheFilesAre)
{
    for (const char* name : {"photo.jpg", "x.JPG", "y.jpe", "a.png", "movie.mp4", "report.pdf", "song.mp3",
                             "logs.tar.gz", "thing.key", "notes.md", "people.json"})
        write(work() / name, "bytes");
    write(work() / "deck.key", "PK\x03\x04");
    fs::create_directories(work() / "kit");
    fs::create_directories(work() / "Tool.app");
    auto at = [&](std::initializer_list<const char*> names) {
        std::vector<fs::path> out;
        for (const char* name : names)
            out.push_back(work() / name);
        return out;
    };
    const std::string jpegOffer = "photo:heic,avif|lossless:png,tiff,bmp|page:pdf|icon:icns,ico|motion:gif|"
                                  "pro:psd,jp2,tga,exr";
    const std::string archive = "archive:zip,tgz,dmg";
    const std::vector<std::pair<std::vector<fs::path>, std::string>> cases{
        {at({"photo.jpg"}), jpegOffer},
        {at({"x.JPG"}), jpegOffer},
        {at({"y.jpe"}), jpegOffer},
        {at({"logs.tar.gz"}), "unpack:folder|archive:zip,dmg"},
        {at({"thing.key"}), archive},
        {at({"deck.key"}), "presentation:pptx,pdf|still:slides|video:m4v"},
        {at({"kit"}), archive},
        {at({"Tool.app"}), archive},
        {at({"movie.mp4"}), "video:hevc,mov,prores,m4v,p720|still:gif,jpeg|sound:m4a,aac,wav,aiff,flac"},
        {at({"report.pdf"}), "pictures:png,jpeg,tiff,heic|text:docx,rtf,odt,html,md,txt|tools:pdfSmall,pdfOCR"},
        {at({"notes.md"}), "documents:pdf,docx,doc,odt,rtf|web:html,epub|plain:txt"},
        {at({"people.json"}), "data:yaml,plist|table:csv,tsv"},
        {at({"a.png", "movie.mp4"}), "photo:jpeg|motion:gif"},
        {at({"movie.mp4", "a.png"}), "still:gif,jpeg"},
        {at({"photo.jpg", "a.png"}), "photo:heic,avif|lossless:tiff,bmp|page:pdf|icon:icns,ico|motion:gif|pro:psd,jp2,tga,exr"},
        {at({"song.mp3", "report.pdf"}), archive},
        {{}, ""},
    };
    for (const auto& [files, expected] : cases)
        EXPECT_EQ(offered(files), expected) << (files.empty() ? "nothing" : files.front().filename().string());
    EXPECT_TRUE(FileFormat::choices({}).empty());
    EXPECT_EQ(FileFormat::choices(at({"kit"})),
              (std::vector<FileFormat>{FileFormat::zip, FileFormat::tgz, FileFormat::dmg}));
    EXPECT_EQ(FileKinds::of(work() / "thing.key"), FileKind::other);
    EXPECT_EQ(FileKinds::of(work() / "deck.key"), FileKind::keynote);
}

TEST_F(CatalogueTest, NamesLabelsAndNotesFollowTheLanguage)
{
    EXPECT_EQ(FileFormat::allCases().size(), 50U);
    EXPECT_EQ(FormatGroup::allCases().size(), 22U);
    EXPECT_EQ(FileFormat::named("pdfSmall"), FileFormat(FileFormat::pdfSmall));
    EXPECT_FALSE(FileFormat::named("PDFSMALL"));
    EXPECT_EQ(FormatGroup::named("presentation"), FormatGroup(FormatGroup::presentation));
    for (FileFormat format : FileFormat::allCases())
        EXPECT_EQ(FileFormat::named(format.rawValue()), format);

    const std::vector<std::tuple<FileFormat, std::string, std::string>> labels{
        {FileFormat::jpeg, "JPEG", "jpg"},   {FileFormat::hevc, "HEVC", "mp4"}, {FileFormat::prores, "ProRes", "mov"},
        {FileFormat::p720, "720p", "mp4"},   {FileFormat::pdfOCR, "OCR", "pdf"}, {FileFormat::tgz, "TAR.GZ", "tar.gz"},
        {FileFormat::m4a, "M4A", "m4a"},     {FileFormat::slides, "Slides", ""}, {FileFormat::folder, "Folder", ""},
        {FileFormat::pdfSmall, "Smaller", "pdf"},
    };
    for (const auto& [format, label, ext] : labels) {
        EXPECT_EQ(format.label(), label);
        EXPECT_EQ(format.ext(), ext);
    }
    EXPECT_EQ(FileFormat(FileFormat::pdfSmall).suffix(), "compressed");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(FileFormat(FileFormat::slides).label(), "Слайды");
    EXPECT_EQ(FileFormat(FileFormat::pdfSmall).label(), "Легче");
    EXPECT_EQ(FileFormat(FileFormat::pdfSmall).suffix(), "сжато");
    EXPECT_EQ(FileFormat(FileFormat::folder).label(), "Папка");
    EXPECT_EQ(FileFormat(FileFormat::docx).label(), "DOCX");
    EXPECT_EQ(FormatPhrases::cantBecome("GIF").description(), "Не получилось сделать GIF");
    setCurrentLanguage(Language::en);

    EXPECT_EQ(FileFormat(FileFormat::pdf).note(FileKind::numbers).en(), "Exactly as it looks, fonts and pictures in");
    EXPECT_EQ(FileFormat(FileFormat::m4v).note(FileKind::keynote).en(), "The slides played as a video");
    EXPECT_EQ(FileFormat(FileFormat::m4v).note(FileKind::video).en(), "For the TV app and Apple TV");
    EXPECT_EQ(FormatGroup(FormatGroup::studio).title().en(), "Lossless");
    EXPECT_EQ(FormatGroup(FormatGroup::pictures).title().fr(), "Pages");
    EXPECT_EQ(FormatGroup(FormatGroup::unpack).tint(), (FormatGroup::Tint{0.95, 0.74, 0.48}));
    EXPECT_TRUE(FileFormat(FileFormat::dmg).gathers());
    EXPECT_FALSE(FileFormat(FileFormat::pdf).gathers());
    EXPECT_EQ(FormatPhrases::needs("Pages").description(),
              "Only Pages converts its documents without losing anything, and it doesn’t run on Linux");
}

} // namespace
} // namespace pelmora::testing
