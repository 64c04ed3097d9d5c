// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Archives.h"

#include <sys/stat.h>

namespace pelmora::testing {
namespace {

class ArchivesTest : public ConvertTest {
protected:
    ~ArchivesTest() override
    {
        Archives::setImageProgram("xorriso");
        Archives::setUnpackLimits({});
    }

    static std::string listing(const fs::path& archive)
    {
        std::string text = output({"bsdtar", "-tf", archive.string()});
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const auto& line : lines)
            out += line + ";";
        return out;
    }
    // An archive made by Python, which writes whatever names it is given.
    fs::path crafted(const std::string& name, const std::string& script)
    {
        const fs::path file = root() / name;
        output({"python3", "-c", script, file.string(), (root() / "outside").string()});
        return file;
    }
};

TEST_F(ArchivesTest, PackingKeepsTheItemsNamesAsTheTablesSay)
{
    write(work() / "a.txt", "a");
    write(work() / "b.txt", "b");
    write(work() / "other" / "c.txt", "c");
    write(work() / "kit" / "one.txt", "one");
    write(work() / "kit" / "two.txt", "two");
    fs::create_symlink("one.txt", work() / "kit" / "link");

    ASSERT_TRUE(Archives::pack({work() / "a.txt"}, root() / "one.zip", FileFormat::zip).ok());
    EXPECT_EQ(listing(root() / "one.zip"), "a.txt;");
    ASSERT_TRUE(Archives::pack({work() / "kit"}, root() / "kit.zip", FileFormat::zip).ok());
    EXPECT_EQ(listing(root() / "kit.zip"), "kit/;kit/link;kit/one.txt;kit/two.txt;");
    EXPECT_NE(output({"zipinfo", (root() / "kit.zip").string(), "kit/link"}).find("lrwx"), std::string::npos);

    ASSERT_TRUE(Archives::pack({work() / "a.txt", work() / "b.txt", work() / "other" / "c.txt"}, root() / "many.zip",
                               FileFormat::zip)
                    .ok());
    EXPECT_EQ(listing(root() / "many.zip"), "a.txt;b.txt;" + (work() / "other" / "c.txt").string().substr(1) + ";");

    ASSERT_TRUE(Archives::pack({work() / "a.txt", work() / "other" / "c.txt", work() / "kit"}, root() / "all.tar.gz",
                               FileFormat::tgz)
                    .ok());
    EXPECT_EQ(listing(root() / "all.tar.gz"), "a.txt;c.txt;kit/;kit/link;kit/one.txt;kit/two.txt;");
    EXPECT_EQ(output({"gzip", "-t", (root() / "all.tar.gz").string()}), "");

    // A disk image: an ISO 9660 image here.
    ASSERT_TRUE(Archives::pack({work() / "kit"}, root() / "kit.dmg", FileFormat::dmg).ok());
    EXPECT_EQ(listing(root() / "kit.dmg"), ".;link;one.txt;two.txt;");
    const std::string info = output({"xorriso", "-indev", (root() / "kit.dmg").string(), "-pvd_info"});
    EXPECT_NE(info.find("Volume Id    : kit"), std::string::npos) << info;
    ASSERT_TRUE(Archives::pack({work() / "a.txt", work() / "b.txt"}, root() / "Archive.dmg", FileFormat::dmg).ok());
    EXPECT_EQ(listing(root() / "Archive.dmg"), ".;a.txt;b.txt;");
    EXPECT_TRUE(names(temporary()).empty());

    for (FileFormat wrong : {FileFormat::folder, FileFormat::pdf}) {
        auto refused = Archives::pack({work() / "a.txt"}, root() / "x", wrong);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), ConvertError::of(FormatPhrases::cantWrite));
    }
    auto empty = Archives::pack({}, root() / "e.zip", FileFormat::zip);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), ConvertError::of(FormatPhrases::cantWrite));
}

TEST_F(ArchivesTest, UnpackingAndRepackingGoThroughTheRoutes)
{
    write(work() / "kit" / "one.txt", "one");
    ASSERT_TRUE(Archives::pack({work() / "kit"}, work() / "bundle.ZIP", FileFormat::zip).ok());
    auto folder = FileConvert::convert(work() / "bundle.ZIP", FileFormat::folder);
    ASSERT_TRUE(folder.ok()) << folder.error().description();
    EXPECT_EQ(folder->front(), work() / "bundle");
    EXPECT_EQ(read(work() / "bundle" / "kit" / "one.txt"), "one");
    auto again = FileConvert::convert(work() / "bundle.ZIP", FileFormat::folder);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->front(), work() / "bundle 2");

    auto tgz = FileConvert::convert(work() / "bundle.ZIP", FileFormat::tgz);
    ASSERT_TRUE(tgz.ok());
    EXPECT_EQ(tgz->front().filename(), "bundle.tar.gz");
    EXPECT_EQ(listing(tgz->front()), "kit/;kit/one.txt;");
    auto zip = FileConvert::convert(tgz->front(), FileFormat::zip);
    ASSERT_TRUE(zip.ok());
    EXPECT_EQ(zip->front().filename(), "bundle.zip");
    EXPECT_EQ(listing(zip->front()), "kit/;kit/one.txt;");

    output({"sh", "-c", "printf 'plain words' | gzip > '" + (work() / "notes.txt.gz").string() + "'"});
    auto single = Archives::unpack(work() / "notes.txt.gz", root() / "single");
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(read(root() / "single" / "notes.txt"), "plain words");

    write(work() / "apple.aar", "AA01");
    auto apple = FileConvert::convert(work() / "apple.aar", FileFormat::folder);
    ASSERT_FALSE(apple.ok());
    EXPECT_EQ(apple.error(), ConvertError::of(FormatPhrases::cantWrite));
    EXPECT_FALSE(fs::exists(work() / "apple"));

    // Only a hidden file inside: nothing to repack.
    write(work() / "hidden" / ".secret", "x");
    output({"tar", "-czf", (work() / "hidden.tgz").string(), "-C", (work() / "hidden").string(), ".secret"});
    auto unreadable = FileConvert::convert(work() / "hidden.tgz", FileFormat::zip);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().description(), "Couldn’t read the file");
    EXPECT_FALSE(fs::exists(work() / "hidden.zip"));
    EXPECT_TRUE(names(temporary()).empty());
}

TEST_F(ArchivesTest, HostileArchivesWriteNothingOutsideAndLeaveNothingBehind)
{
    fs::create_directories(root() / "outside");
    const std::vector<fs::path> hostile{
        crafted("dotdot.zip", "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('ok.txt','x')\n"
                              "z.writestr('../../outside/evil.txt','x')\nz.close()"),
        crafted("absolute.tar", "import sys,tarfile,io\nt=tarfile.open(sys.argv[1],'w')\ni=tarfile.TarInfo(sys.argv[2]+'/abs.txt')\n"
                                "i.size=1\nt.addfile(i,io.BytesIO(b'x'))\nt.close()"),
        crafted("through.tar", "import sys,tarfile,io\nt=tarfile.open(sys.argv[1],'w')\nl=tarfile.TarInfo('link')\n"
                               "l.type=tarfile.SYMTYPE\nl.linkname=sys.argv[2]\nt.addfile(l)\ni=tarfile.TarInfo('link/evil.txt')\n"
                               "i.size=1\nt.addfile(i,io.BytesIO(b'x'))\nt.close()"),
        crafted("hardlink.tar", "import sys,tarfile,io\nt=tarfile.open(sys.argv[1],'w')\nl=tarfile.TarInfo('copy')\n"
                                "l.type=tarfile.LNKTYPE\nl.linkname='../../outside/target'\nt.addfile(l)\nt.close()"),
    };
    for (const auto& archive : hostile) {
        auto unpacked = FileConvert::convert(archive, FileFormat::folder);
        ASSERT_FALSE(unpacked.ok()) << archive.filename();
        EXPECT_EQ(unpacked.error(), ConvertError::of(FormatPhrases::cantWrite));
        EXPECT_TRUE(names(root() / "outside").empty()) << archive.filename();
        EXPECT_FALSE(fs::exists(root() / archive.stem())) << archive.filename();
    }
    for (const auto& name : names(root()))
        EXPECT_FALSE(name.starts_with(".pelmora-")) << name;
}

TEST_F(ArchivesTest, AFailingImageProgramLeavesNoPartialOutput)
{
    write(work() / "kit" / "one.txt", "one");
    const fs::path script = root() / "xorriso";
    write(script, "#!/bin/sh\nfor last; do :; done\necho partial > \"$4\" 2>/dev/null\nexit 1\n");
    ::chmod(script.c_str(), 0755);
    Archives::setImageProgram(script.string());
    auto failed = FileConvert::convert(work() / "kit", FileFormat::dmg);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ConvertError::of(FormatPhrases::cantWrite));
    EXPECT_EQ(names(work()), std::vector<std::string>{"kit"});

    Archives::setImageProgram((root() / "none" / "xorriso").string());
    auto missing = FileConvert::convert(work() / "kit", FileFormat::dmg);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description(), "Needs the program xorriso, which isn’t installed");
    EXPECT_EQ(names(work()), std::vector<std::string>{"kit"});
}

// A small archive that unpacks to far more than it holds stops with a clear error, and what it
// wrote is gone again.
TEST_F(ArchivesTest, UnpackingStopsAtItsLimitsAndKeepsNothing)
{
    // 160 MiB of zeros in about 160 KB: past the first 64 MiB, more than 200 times its size.
    const fs::path bomb = crafted("bomb.zip", "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                              "f=z.open('zeros.bin','w',force_zip64=True)\nb=bytes(1<<20)\n"
                                              "for i in range(160): f.write(b)\nf.close()\nz.close()");
    ASSERT_LT(fs::file_size(bomb), 1U << 20);
    auto unpacked = FileConvert::convert(bomb, FileFormat::folder);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error(), ConvertError::of(Archives::tooMuch));
    EXPECT_EQ(names(root()), (std::vector<std::string>{"bomb.zip", "tmp", "work"}));
    EXPECT_EQ(ConvertError::of(Archives::tooMuch).description(Language::en),
              "This archive would unpack to too much, so nothing was unpacked");
    for (Language language : {Language::ru, Language::uk, Language::fr})
        EXPECT_FALSE(ConvertError::of(Archives::tooMuch).description(language).empty());

    // The total, whatever the ratio: stored entries of random bytes.
    Archives::setUnpackLimits({.totalBytes = 1 << 20, .ratio = 1000, .ratioFrom = 0});
    const fs::path stored = crafted("stored.zip", "import sys,zipfile,os\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                                  "z.writestr('a.bin',os.urandom(600000))\nz.writestr('b.bin',os.urandom(600000))\nz.close()");
    auto total = Archives::unpack(stored, root() / "stored");
    ASSERT_FALSE(total.ok());
    EXPECT_EQ(total.error(), ConvertError::of(Archives::tooMuch));
    EXPECT_FALSE(fs::exists(root() / "stored"));

    // Repacking unpacks first, in a private folder that goes as well.
    auto repacked = FileConvert::convert(stored, FileFormat::tgz);
    ASSERT_FALSE(repacked.ok());
    EXPECT_EQ(repacked.error(), ConvertError::of(Archives::tooMuch));
    EXPECT_EQ(names(root()), (std::vector<std::string>{"bomb.zip", "stored.zip", "tmp", "work"}));
    EXPECT_TRUE(names(temporary()).empty());

    // One compressed file and a tar.gz go by the same ratio.
    Archives::setUnpackLimits({.totalBytes = 1ULL << 40, .ratio = 100, .ratioFrom = 1 << 20});
    crafted("zeros.txt.gz", "import sys,gzip\nf=gzip.open(sys.argv[1],'wb')\nb=bytes(1<<20)\n"
                            "for i in range(8): f.write(b)\nf.close()");
    crafted("zeros.tar.gz", "import sys,tarfile,io\nt=tarfile.open(sys.argv[1],'w:gz')\ni=tarfile.TarInfo('zeros.bin')\n"
                            "i.size=8<<20\nt.addfile(i,io.BytesIO(bytes(8<<20)))\nt.close()");
    for (const char* name : {"zeros.txt.gz", "zeros.tar.gz"}) {
        SCOPED_TRACE(name);
        auto ratio = Archives::unpack(root() / name, root() / "zeros");
        ASSERT_FALSE(ratio.ok());
        EXPECT_EQ(ratio.error(), ConvertError::of(Archives::tooMuch));
        EXPECT_FALSE(fs::exists(root() / "zeros"));
    }
    // Within the limits all of it comes out.
    Archives::setUnpackLimits({.totalBytes = 1ULL << 40, .ratio = 10000, .ratioFrom = 1 << 20});
    auto whole = Archives::unpack(root() / "zeros.tar.gz", root() / "zeros");
    ASSERT_TRUE(whole.ok()) << whole.error().description();
    EXPECT_EQ(fs::file_size(root() / "zeros" / "zeros.bin"), 8U << 20);
}

} // namespace
} // namespace pelmora::testing
