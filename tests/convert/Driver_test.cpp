// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Archives.h"
#include "convert/Media.h"
#include "convert/Pages.h"
#include "convert/Pictures.h"

#include <sys/stat.h>

namespace pelmora::testing {
namespace {

class NamesTest : public ConvertTest {};
class DriverTest : public ConvertTest {};
class OutsideProgramsTest : public ConvertTest {
protected:
    ~OutsideProgramsTest() override
    {
        Pages::setPrograms("gs", "ocrmypdf");
        Media::setPrograms("ffmpeg", "ffprobe");
    }
    // Every file under the folder, by its path inside it.
    static std::vector<std::string> everything(const fs::path& folder)
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            out.push_back(entry.path().lexically_relative(folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(NamesTest, FreeNamesNumberTheTakenOnesAndClaimsReserveThem)
{
    write(work() / "photo.jpg", "x");
    write(work() / "photo 2.jpg", "x");
    EXPECT_EQ(FileConvert::free(work() / "photo", "jpg"), work() / "photo 3.jpg");
    EXPECT_EQ(FileConvert::free(work() / "photo", ""), work() / "photo");
    EXPECT_EQ(FileConvert::free(work() / "my.report", "pdf"), work() / "my.report.pdf");

    // A claim is made at once, so the next claim of the same name gets the next number.
    auto first = FileConvert::claim(work() / "photo", "jpg");
    auto second = FileConvert::claim(work() / "photo", "jpg");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, work() / "photo 3.jpg");
    EXPECT_EQ(*second, work() / "photo 4.jpg");
    EXPECT_TRUE(fs::exists(*second));
    auto folder = FileConvert::claim(work() / "photo", "", true);
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(fs::is_directory(*folder));

    // 999 names taken: a UUID name.
    for (int n = 1; n <= 999; ++n)
        write(work() / "full" / (n == 1 ? "a.txt" : "a " + std::to_string(n) + ".txt"), "");
    const fs::path uuid = FileConvert::free(work() / "full" / "a", "txt");
    EXPECT_EQ(uuid.extension(), ".txt");
    EXPECT_EQ(uuid.stem().string().size(), 36U);
    auto claimed = FileConvert::claim(work() / "full" / "a", "txt");
    ASSERT_TRUE(claimed.ok());
    EXPECT_EQ(claimed->stem().string().size(), 36U);
}

TEST_F(NamesTest, TargetsKeepTheSourceNameUnlessItWouldClash)
{
    for (const char* name : {"photo.JPG", "song.m4a", "logs.tar.gz", "clip.mov", "scan.pdf", "a.png"})
        write(work() / name, "x");
    fs::create_directories(work() / "Trip.2024");
    const std::vector<std::tuple<std::string, FileFormat, std::string>> cases{
        {"photo.JPG", FileFormat::jpeg, "photo (JPEG).jpg"}, {"photo.JPG", FileFormat::png, "photo.png"},
        {"song.m4a", FileFormat::alac, "song (ALAC).m4a"},   {"scan.pdf", FileFormat::pdfOCR, "scan (OCR).pdf"},
        {"scan.pdf", FileFormat::pdfSmall, "scan (compressed).pdf"},
        {"logs.tar.gz", FileFormat::zip, "logs.zip"},        {"logs.tar.gz", FileFormat::tgz, "logs (TAR.GZ).tar.gz"},
        {"logs.tar.gz", FileFormat::folder, "logs"},         {"clip.mov", FileFormat::hevc, "clip (HEVC).mp4"},
        {"Trip.2024", FileFormat::zip, "Trip.zip"},
    };
    for (const auto& [source, format, expected] : cases) {
        auto made = FileConvert::target(work() / source, format);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made->filename().string(), expected);
        fs::remove(*made);
    }
    // A second reservation of a name already claimed goes on to the next number.
    auto one = FileConvert::target(work() / "a.png", FileFormat::jpeg);
    auto two = FileConvert::target(work() / "a.png", FileFormat::jpeg);
    EXPECT_EQ(one->filename(), "a.jpg");
    EXPECT_EQ(two->filename(), "a 2.jpg");
}

TEST_F(NamesTest, AnUnwritableFolderSendsOutputsToDownloadsThenTemporary)
{
    const char* oldHome = std::getenv("HOME");
    const std::string home = oldHome ? oldHome : "";
    ::setenv("HOME", root().c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    const fs::path missing = work() / "gone";
    EXPECT_EQ(FileConvert::writableFolder(work()), work());
    EXPECT_EQ(FileConvert::writableFolder(missing), temporary());
    fs::create_directories(root() / "Downloads");
    EXPECT_EQ(FileConvert::writableFolder(missing), root() / "Downloads");
    ::setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(FileConvert::size(work() / "nothing"), 0);
    write(work() / "kit" / ".hidden", "12345");
    write(work() / "kit" / "deep" / "b.txt", "123");
    EXPECT_EQ(FileConvert::size(work() / "kit"), 8);
}

TEST_F(DriverTest, SeveralFilesGatherIntoOneArchiveBesideTheFirst)
{
    write(work() / "a.txt", "aaaa");
    write(work() / "b.txt", "bb");
    write(work() / "c.txt", "c");
    write(work() / "Archive.zip", "taken");
    std::vector<std::pair<std::optional<double>, std::optional<std::string>>> reports;
    auto outcome = FileConvert::run({work() / "a.txt", work() / "b.txt", work() / "c.txt"}, FileFormat::zip,
                                    [&](std::optional<double> f, std::optional<std::string> t) { reports.emplace_back(f, t); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    ASSERT_EQ(outcome->made.size(), 1U);
    EXPECT_EQ(outcome->made[0], work() / "Archive 2.zip");
    EXPECT_EQ(outcome->before, 7);
    EXPECT_EQ(outcome->after, FileConvert::size(work() / "Archive 2.zip"));
    EXPECT_EQ(reports, (decltype(reports){{std::nullopt, "3 items"}, {1.0, std::nullopt}}));
    EXPECT_EQ(output({"zipinfo", "-1", (work() / "Archive 2.zip").string()}), "a.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(read(work() / "Archive.zip"), "taken");
    // Nothing half-made is left beside.
    for (const auto& name : names(work()))
        EXPECT_FALSE(name.starts_with(".pelmora-")) << name;
}

TEST_F(DriverTest, OutputsAreMadeAsTheUmaskSaysLikeAnyProgramsFiles)
{
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    struct Case {
        mode_t umask;
        mode_t file;
        mode_t folder;
    };
    for (const Case c : {Case{022, 0644, 0755}, Case{027, 0640, 0750}, Case{002, 0664, 0775}}) {
        const fs::path at = work() / std::to_string(c.umask);
        write(at / "sales.csv", "item,count\npens,3\n");
        write(at / "Trip" / "notes.txt", "day one");
        const mode_t old = ::umask(c.umask);
        auto json = FileConvert::convert(at / "sales.csv", FileFormat::json);
        auto zip = FileConvert::convert(at / "Trip", FileFormat::zip);
        fs::rename(at / "Trip", at / "Trip before");
        auto folder = zip.ok() ? FileConvert::convert(at / "Trip.zip", FileFormat::folder) : zip;
        ::umask(old);
        ASSERT_TRUE(json.ok() && zip.ok() && folder.ok()) << std::oct << c.umask;
        EXPECT_EQ(mode(json->front()), c.file) << json->front();
        EXPECT_EQ(mode(zip->front()), c.file) << zip->front();
        EXPECT_EQ(mode(folder->front()), c.folder) << folder->front();
    }
}

TEST_F(DriverTest, InputsOneByOneReportTheirShareStopOnCancelAndFailAtOnce)
{
    for (const char* name : {"a.png", "b.png", "c.png"})
        picture(name, {"-size", "20x10", "xc:red"});
    std::vector<std::pair<std::optional<double>, std::optional<std::string>>> reports;
    auto outcome = FileConvert::run({work() / "a.png", work() / "b.png", work() / "c.png"}, FileFormat::bmp,
                                    [&](std::optional<double> f, std::optional<std::string> t) { reports.emplace_back(f, t); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    EXPECT_EQ(outcome->made, (std::vector<fs::path>{work() / "a.bmp", work() / "b.bmp", work() / "c.bmp"}));
    EXPECT_EQ(reports, (decltype(reports){{0.0, "1 of 3"}, {1.0 / 3, "2 of 3"}, {2.0 / 3, "3 of 3"}, {1.0, std::nullopt}}));
    EXPECT_EQ(outcome->before, FileConvert::size(work() / "a.png") * 3);
    EXPECT_EQ(output({"identify", "-format", "%m %wx%h", (work() / "b.bmp").string()}), "BMP3 20x10");

    // Cancelled while the second converts: the third never starts.
    int asked = 0;
    auto cancelled = FileConvert::run({work() / "a.png", work() / "b.png", work() / "c.png"}, FileFormat::gif, {},
                                      [&] { return ++asked > 2; });
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled->made.size(), 2U);
    EXPECT_FALSE(fs::exists(work() / "c.gif"));

    // The second fails: the run fails with its error; the first output stays, nothing else is left.
    write(work() / "bad.png", "not a picture");
    auto failed = FileConvert::run({work() / "a.png", work() / "bad.png", work() / "c.png"}, FileFormat::tiff);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ConvertError::of(FormatPhrases::noImage));
    EXPECT_TRUE(fs::exists(work() / "a.tiff"));
    EXPECT_FALSE(fs::exists(work() / "bad.tiff"));
    EXPECT_FALSE(fs::exists(work() / "c.tiff"));
    for (const auto& name : names(work()))
        EXPECT_FALSE(name.starts_with(".pelmora-")) << name;

    auto none = FileConvert::run({}, FileFormat::zip,
                                 [&](std::optional<double> f, std::optional<std::string> t) { reports = {{f, t}}; });
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, FileConvert::Outcome{});
    EXPECT_EQ(reports, (decltype(reports){{1.0, std::nullopt}}));
}

TEST_F(DriverTest, PicturesGatherIntoOnePDFNamedAfterTheFirst)
{
    picture("a.png", {"-size", "72x36", "xc:blue"});
    picture("b.jpg", {"-size", "36x72", "xc:green"});
    write(work() / "notes.txt", "words");
    auto outcome = FileConvert::run({work() / "a.png", work() / "b.jpg"}, FileFormat::pdf);
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    ASSERT_EQ(outcome->made, std::vector<fs::path>{work() / "a.pdf"});
    const std::string info = output({"pdfinfo", "-l", "2", (work() / "a.pdf").string()});
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 size:  72 x 36 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  36 x 72 pts"), std::string::npos) << info;
}

// Outside programs read a '%' in an output name as a pattern of their own: in a folder named with
// one, each result still lands beside its source, whole, and nowhere else.
TEST_F(OutsideProgramsTest, APercentInTheFolderKeepsEveryResultBesideItsSource)
{
    const fs::path clip = this->clip("clip.mp4", 1.0);
    picture("photo.png", {"-size", "24x16", "xc:red"});
    ASSERT_TRUE(Pictures::document({work() / "photo.png"}, work() / "paper.pdf").ok());
    write(work() / "letter.html", "<html><body><p>Some words here.</p></body></html>");
    auto letter = FileConvert::convert(work() / "letter.html", FileFormat::docx);
    ASSERT_TRUE(letter.ok()) << letter.error().description();
    struct Case {
        std::string source;
        FileFormat format;
        std::string made;
        std::vector<std::string> check; // the output's path goes last
        std::string expected;
        std::string onlyIn; // empty: in every folder
    };
    const std::vector<Case> cases{
        {"paper.pdf", FileFormat::pdfSmall, "paper (compressed).pdf", {"pdfinfo"}, "Pages:           1", ""},
        {"clip.mp4", FileFormat::jpeg, "clip.jpg", {"identify", "-format", "%m %wx%h"}, "JPEG 160x120", ""},
        {"clip.mp4", FileFormat::mov, "clip.mov", {"ffprobe", "-v", "error", "-show_entries", "format=format_name"}, "mov", ""},
        {"photo.png", FileFormat::bmp, "photo.bmp", {"identify", "-format", "%m %wx%h"}, "BMP3 24x16", ""},
        {"photo.png", FileFormat::psd, "photo.psd", {"identify", "-format", "%m %wx%h"}, "PSD 24x16", ""},
        {"photo.png", FileFormat::tga, "photo.tga", {"identify", "-format", "%m %wx%h"}, "TGA 24x16", ""},
        // The office program takes "%20" for an escape; it is slow, so only that folder has it.
        {"letter.docx", FileFormat::txt, "letter.txt", {"cat"}, "Some words here.", "My%20Files"},
    };
    for (const std::string folderName : {"50%", "My%20Files", "%d"}) {
        SCOPED_TRACE(folderName);
        const fs::path place = root() / "places" / folderName;
        fs::create_directories(place);
        // Where a "%d" would be read as 1 or 0.
        fs::create_directories(root() / "places" / "1");
        fs::create_directories(root() / "places" / "0");
        for (const char* source : {"clip.mp4", "photo.png", "paper.pdf", "letter.docx"})
            fs::copy_file(work() / source, place / source, fs::copy_options::overwrite_existing);
        std::vector<std::string> expected{"clip.mp4", "letter.docx", "paper.pdf", "photo.png"};
        for (const auto& c : cases) {
            if (!c.onlyIn.empty() && c.onlyIn != folderName)
                continue;
            SCOPED_TRACE(c.made);
            auto made = FileConvert::run({place / c.source}, c.format);
            ASSERT_TRUE(made.ok()) << made.error().description();
            ASSERT_EQ(made->made, std::vector<fs::path>{place / c.made});
            EXPECT_GT(FileConvert::size(place / c.made), 0);
            std::vector<std::string> check = c.check;
            check.push_back((place / c.made).string());
            EXPECT_NE(output(check).find(c.expected), std::string::npos);
            expected.push_back(c.made);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(everything(place), expected);
        EXPECT_TRUE(names(root() / "places" / "1").empty());
        EXPECT_TRUE(names(root() / "places" / "0").empty());
    }
    // Only the office program's profile, kept for the process, is left in the temporary folder.
    for (const auto& name : names(temporary()))
        EXPECT_TRUE(name.starts_with("pelmora-office-")) << name;
}

// A program that says it succeeded but wrote nothing has made nothing.
TEST_F(OutsideProgramsTest, AnEmptyResultIsAFailureAndLeavesNothing)
{
    const fs::path clip = this->clip("clip.mp4", 1.0);
    picture("photo.png", {"-size", "24x16", "xc:red"});
    ASSERT_TRUE(Pictures::document({work() / "photo.png"}, work() / "paper.pdf").ok());
    Pages::setPrograms("true", "true");
    Media::setPrograms("true", "ffprobe");
    const std::pair<std::string, FileFormat> runs[] = {
        {"paper.pdf", FileFormat::pdfSmall}, {"paper.pdf", FileFormat::pdfOCR}, {"clip.mp4", FileFormat::jpeg},
        {"clip.mp4", FileFormat::mp4},       {"clip.mp4", FileFormat::wav},     {"clip.mp4", FileFormat::gif},
    };
    for (const auto& [source, format] : runs) {
        SCOPED_TRACE(source + " to " + format.label());
        auto made = FileConvert::run({work() / source}, format);
        EXPECT_FALSE(made.ok());
        EXPECT_EQ(names(work()), (std::vector<std::string>{"clip.mp4", "paper.pdf", "photo.png"}));
    }
    EXPECT_TRUE(names(temporary()).empty());
}

} // namespace
} // namespace pelmora::testing
