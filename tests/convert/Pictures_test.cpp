// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Pictures.h"

namespace pelmora::testing {
namespace {

class PicturesTest : public ConvertTest {};

std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_F(PicturesTest, EveryPictureTargetIsWrittenAndReadsBack)
{
    // A red disc on transparency, 60 × 40.
    const fs::path badge = picture("badge.png", {"-size", "60x40", "xc:none", "-fill", "red", "-draw", "ellipse 30,20 25,15 0,360"});
    const std::vector<std::pair<FileFormat, std::string>> cases{
        {FileFormat::jpeg, "JPEG"}, {FileFormat::heic, "HEIC"}, {FileFormat::avif, "HEIC"}, {FileFormat::tiff, "TIFF"},
        {FileFormat::bmp, "BMP3"},  {FileFormat::gif, "GIF"},   {FileFormat::psd, "PSD"},   {FileFormat::jp2, "JP2"},
        {FileFormat::tga, "TGA"},   {FileFormat::exr, "EXR"},   {FileFormat::pdf, "PDF"},
    };
    for (const auto& [format, magick] : cases) {
        ASSERT_TRUE(format.writable()) << format.rawValue();
        auto made = FileConvert::convert(badge, format);
        ASSERT_TRUE(made.ok()) << format.rawValue() << ": " << made.error().description();
        ASSERT_EQ(made->size(), 1U);
        EXPECT_EQ(made->front().extension().string(), "." + std::string(format.ext()));
        if (format == FileFormat::pdf)
            EXPECT_NE(output({"pdfinfo", made->front().string()}).find("60 x 40 pts"), std::string::npos);
        else
            EXPECT_EQ(output({"identify", "-format", "%m %wx%h;", made->front().string()}).substr(0, magick.size() + 7),
                      magick + " 60x40;")
                << format.rawValue();
    }
    // Transparency becomes white in the formats without it.
    EXPECT_EQ(output({"convert", (work() / "badge.jpg").string(), "-format", "%[fx:p{0,0}.r>0.9 && p{0,0}.g>0.9]", "info:"}),
              "1");
    EXPECT_EQ(output({"convert", (work() / "badge.bmp").string(), "-format", "%[fx:int(255*p{0,0}.b)]", "info:"}), "255");
}

TEST_F(PicturesTest, TaggedFormatsKeepTheOrientationOthersAreTurnedUpright)
{
    // 40 × 20 pixels with the tag "rotate 90°": seen as 20 × 40.
    const fs::path turned = picture("turned.jpg", {"-size", "40x20", "xc:orange"});
    output({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", "-Artist=Ann", turned.string()});
    auto heic = FileConvert::convert(turned, FileFormat::heic);
    ASSERT_TRUE(heic.ok()) << heic.error().description();
    EXPECT_EQ(output({"exiftool", "-s3", "-n", "-Orientation", heic->front().string()}), "6\n");
    auto png = FileConvert::convert(turned, FileFormat::png);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(output({"identify", "-format", "%wx%h", png->front().string()}), "20x40");
    EXPECT_EQ(output({"exiftool", "-s3", "-Artist", png->front().string()}), "");
    auto tiff = FileConvert::convert(turned, FileFormat::tiff);
    ASSERT_TRUE(tiff.ok());
    // TIFF keeps the orientation tag (libvips writes no other EXIF field into a TIFF).
    EXPECT_EQ(output({"exiftool", "-s3", "-n", "-Orientation", tiff->front().string()}), "6\n");
    EXPECT_EQ(output({"exiftool", "-s3", "-Artist", heic->front().string()}), "Ann\n");
}

TEST_F(PicturesTest, IconsHoldEverySizeLetterboxed)
{
    const fs::path wide = picture("wide.png", {"-size", "300x100", "xc:blue"});
    auto ico = FileConvert::convert(wide, FileFormat::ico);
    ASSERT_TRUE(ico.ok()) << ico.error().description();
    EXPECT_EQ(output({"identify", "-format", "%wx%h ", ico->front().string()}), "16x16 32x32 48x48 64x64 128x128 256x256 ");
    // The picture fills the middle third; above it stays clear.
    EXPECT_EQ(output({"convert", ico->front().string() + "[5]", "-format", "%[fx:p{128,10}.a],%[fx:p{128,128}.b]", "info:"}), "0,1");

    auto icns = FileConvert::convert(wide, FileFormat::icns);
    ASSERT_TRUE(icns.ok());
    const std::string bytes = read(icns->front());
    ASSERT_GT(bytes.size(), 8U);
    EXPECT_EQ(bytes.substr(0, 4), "icns");
    EXPECT_EQ(bigEndian(bytes, 4), bytes.size());
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= bytes.size(); at += bigEndian(bytes, at + 4)) {
        types.push_back(bytes.substr(at, 4));
        EXPECT_EQ(bytes.substr(at + 9, 3), "PNG");
    }
    EXPECT_EQ(types, (std::vector<std::string>{"icp4", "icp5", "icp6", "ic07", "ic08", "ic09", "ic10"}));
}

TEST_F(PicturesTest, APDFGetsOnePagePerReadablePictureAtItsResolution)
{
    const fs::path scan = picture("scan.png", {"-size", "300x150", "xc:white", "-units", "PixelsPerInch", "-density", "300"});
    const fs::path low = picture("low.png", {"-size", "50x50", "xc:black", "-units", "PixelsPerInch", "-density", "50"});
    write(work() / "junk.png", "not a picture");
    auto made = Pictures::document({scan, work() / "junk.png", low}, work() / "out.pdf");
    ASSERT_TRUE(made.ok()) << made.error().description();
    const std::string info = output({"pdfinfo", "-l", "2", (work() / "out.pdf").string()});
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  72 x 36 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  50 x 50 pts"), std::string::npos) << info;

    auto none = Pictures::document({work() / "junk.png"}, work() / "none.pdf");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), ConvertError::of(FormatPhrases::noImage));
    EXPECT_FALSE(fs::exists(work() / "none.pdf"));

    // An undecodable picture: the error, and nothing beside it.
    auto bad = FileConvert::convert(work() / "junk.png", FileFormat::jpeg);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), ConvertError::of(FormatPhrases::noImage));
    EXPECT_EQ(names(work()), (std::vector<std::string>{"junk.png", "low.png", "out.pdf", "scan.png"}));
}

TEST_F(PicturesTest, AnAnimationGivesItsFirstFrame)
{
    const fs::path moving = picture("moving.gif", {"-delay", "10", "-size", "30x20", "xc:red", "-size", "30x20", "xc:blue"});
    auto png = FileConvert::convert(moving, FileFormat::png);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(output({"identify", "-format", "%n", png->front().string()}), "1");
    EXPECT_EQ(output({"convert", png->front().string(), "-format", "%[fx:p{1,1}.r]", "info:"}), "1");
}

} // namespace
} // namespace pelmora::testing
