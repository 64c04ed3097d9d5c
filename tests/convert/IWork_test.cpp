// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/IWork.h"

namespace pelmora::testing {
namespace {

// A stand-in "osascript" on the PATH: records its arguments, answers as told by files in its folder.
class IWorkTest : public ConvertTest {
protected:
    IWorkTest()
    {
        m_bin = root() / "bin";
        fs::create_directories(m_bin);
        write(m_bin / "osascript",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "n=$(ls \"$dir\" | grep -c '^call')\n"
              "printf '%s\\n' \"$@\" > \"$dir/call$n\"\n"
              "if [ -f \"$dir/fail$n\" ]; then cat \"$dir/fail$n\"; exit 1; fi\n"
              "target=$(printf '%s\\n' \"$2\" | sed -n 's/^set targetPath to \"\\(.*\\)\"$/\\1/p')\n"
              "if [ -f \"$dir/folder\" ]; then mkdir -p \"${target%.*}\"; touch \"${target%.*}/Slide 1.png\"; else echo made > \"$target\"; fi\n");
        fs::permissions(m_bin / "osascript", fs::perms::owner_all);
        m_path = std::getenv("PATH");
        ::setenv("PATH", (m_bin.string() + ":" + m_path).c_str(), 1);
        IWork::Host host = IWork::systemHost();
        host.installed = [this](IWork::App app) -> std::optional<std::string> {
            if (!m_installed.contains(app))
                return std::nullopt;
            return m_installed.at(app);
        };
        host.open = [this](const std::string& address) { m_opened.push_back(address); };
        IWork::setHost(host);
    }
    ~IWorkTest() override
    {
        ::setenv("PATH", m_path.c_str(), 1);
        IWork::setHost(IWork::systemHost());
    }
    fs::path keynote(const std::string& name)
    {
        const fs::path file = work() / name;
        write(file, "PK\x03\x04 keynote");
        return file;
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (int n = 0; fs::exists(m_bin / ("call" + std::to_string(n))); ++n)
            out.push_back(read(m_bin / ("call" + std::to_string(n))));
        return out;
    }

    fs::path m_bin;
    std::string m_path;
    std::map<IWork::App, std::string> m_installed;
    std::vector<std::string> m_opened;
};

TEST_F(IWorkTest, ScriptsFollowTheTemplate)
{
    const std::string made = IWork::script("/a/sl\"i\\de.key", "/out/x.pdf", FileFormat::pdf, IWork::App::keynote);
    EXPECT_TRUE(made.starts_with("set sourcePath to \"/a/sl\\\"i\\\\de.key\"\nset targetPath to \"/out/x.pdf\"\n"
                                 "set wasRunning to application id \"com.apple.Keynote\" is running\n"));
    EXPECT_NE(made.find("\n            export theDocument to file ((POSIX file targetPath) as text) as PDF with properties {PDF image quality:Best}\n"),
              std::string::npos);
    EXPECT_TRUE(made.ends_with("    if not wasRunning then quit\nend tell"));
    EXPECT_EQ(std::count(made.begin(), made.end(), '\n'), 23);

    const std::vector<std::tuple<FileFormat, IWork::App, bool, std::string>> table{
        {FileFormat::pdf, IWork::App::pages, true, "as PDF with properties {image quality:Best}"},
        {FileFormat::pdf, IWork::App::keynote, false, "as PDF\n"},
        {FileFormat::docx, IWork::App::pages, true, "as Microsoft Word\n"},
        {FileFormat::epub, IWork::App::pages, true, "as EPUB\n"},
        {FileFormat::txt, IWork::App::pages, true, "as unformatted text\n"},
        {FileFormat::csv, IWork::App::numbers, true, "as CSV\n"},
        {FileFormat::docx, IWork::App::numbers, true, "as PDF\n"},
        {FileFormat::m4v, IWork::App::keynote, true, "as QuickTime movie with properties {movie format:native size}"},
        {FileFormat::slides, IWork::App::keynote, true, "as slide images with properties {image format:PNG}"},
        {FileFormat::pptx, IWork::App::keynote, true, "as Microsoft PowerPoint\n"},
    };
    for (const auto& [format, app, options, expected] : table)
        EXPECT_NE(IWork::script("/s", "/t", format, app, std::nullopt, options).find(expected), std::string::npos) << expected;
    EXPECT_NE(IWork::script("/s", "/t", FileFormat::pdf, IWork::App::numbers, "com.apple.iWork.Numbers").find("application id \"com.apple.iWork.Numbers\""),
              std::string::npos);
    EXPECT_EQ(IWork::bundleIDs(IWork::App::keynote), (std::vector<std::string>{"com.apple.Keynote", "com.apple.iWork.Keynote"}));
    EXPECT_EQ(IWork::appNamed("Numbers"), IWork::App::numbers);
    EXPECT_EQ(IWork::appNamed("numbers"), std::nullopt);
}

TEST_F(IWorkTest, ExportsRetryOnceWithoutOptions)
{
    m_installed[IWork::App::keynote] = "com.apple.iWork.Keynote";
    const fs::path source = keynote("talk.key");
    write(m_bin / "fail0", "export failed (-50)");
    auto made = IWork::exportDocument(source, work() / "talk.pdf", FileFormat::pdf);
    ASSERT_TRUE(made.ok()) << made.error().description();
    EXPECT_EQ(*made, work() / "talk.pdf");
    const auto ran = calls();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_TRUE(ran[0].starts_with("-e\nset sourcePath to \"" + source.string() + "\""));
    EXPECT_NE(ran[0].find("{PDF image quality:Best}"), std::string::npos);
    EXPECT_EQ(ran[1].find("{PDF image quality:Best}"), std::string::npos);
    EXPECT_NE(ran[1].find("application id \"com.apple.iWork.Keynote\""), std::string::npos);
}

TEST_F(IWorkTest, RefusalsAndFailuresAreReported)
{
    m_installed[IWork::App::keynote] = "com.apple.Keynote";
    m_installed[IWork::App::pages] = "com.apple.Pages";
    // Automation refused: no retry, the settings pane is asked for.
    write(m_bin / "fail0", "Not authorized to send Apple events to Keynote. (-1743)");
    auto refused = IWork::exportDocument(keynote("a.key"), work() / "a.pdf", FileFormat::pdf);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), FormatPhrases::allow("Keynote"));
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(m_opened, std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"});
    // Pages to Word: one script, no retry.
    write(m_bin / "fail1", "boom");
    const fs::path pages = work() / "letter.pages";
    fs::create_directories(pages);
    auto failed = IWork::exportDocument(pages, work() / "letter.docx", FileFormat::docx);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), FormatPhrases::cantBecome("DOCX"));
    EXPECT_EQ(calls().size(), 2u);
    // Slides come as a folder without the extension.
    write(m_bin / "folder", "");
    auto slides = IWork::exportDocument(keynote("deck.key"), work() / "deck.slides", FileFormat::slides);
    ASSERT_TRUE(slides.ok()) << slides.error().description();
    EXPECT_EQ(*slides, work() / "deck");
    EXPECT_TRUE(fs::exists(work() / "deck" / "Slide 1.png"));
    // Not an iWork file at all.
    write(work() / "plain.txt", "x");
    EXPECT_EQ(IWork::exportDocument(work() / "plain.txt", work() / "p.pdf", FileFormat::pdf).error(), FormatPhrases::cantBecome("PDF"));
}

TEST_F(IWorkTest, WithoutTheAppNothingRunsAndTheConversionFails)
{
    m_installed[IWork::App::keynote] = "com.apple.Keynote";
    const fs::path pages = work() / "essay.pages";
    fs::create_directories(pages);
    auto made = FileConvert::convert(pages, FileFormat::pdf);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), FormatPhrases::needs("Pages"));
    EXPECT_EQ(m_opened, std::vector<std::string>{"macappstore://apps.apple.com/app/id361309726"});
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(names(work()), std::vector<std::string>{"essay.pages"});
    // With the app, the routing puts the export under its free name.
    m_installed[IWork::App::pages] = "com.apple.Pages";
    auto exported = FileConvert::convert(pages, FileFormat::pdf);
    ASSERT_TRUE(exported.ok()) << exported.error().description();
    EXPECT_EQ(names(work()), (std::vector<std::string>{"essay.pages", "essay.pdf"}));
    EXPECT_EQ(read(work() / "essay.pdf"), "made\n");
}

} // namespace
} // namespace pelmora::testing
