// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Document.h"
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
        Document::setOfficeProgram("soffice");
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

// The single-file XML forms of Pages '09, Numbers '09 and Keynote '09, written by hand: a ZIP
// holding the document's XML.
class OfficeIWorkTest : public IWorkTest {
protected:
    fs::path zipped(const std::string& name, const std::string& entry, const std::string& xml)
    {
        const fs::path folder = root() / ("make-" + name);
        write(folder / entry, xml);
        const fs::path file = work() / name;
        base::ChildProcess child({"zip", "-q", "-X", file.string(), entry});
        child.workingDirectory = folder;
        EXPECT_TRUE(child.run().ok());
        fs::remove_all(folder);
        return file;
    }
    fs::path letter()
    {
        return zipped("letter.pages", "index.xml",
                      "<?xml version=\"1.0\"?>\n<sl:document xmlns:sl=\"http://developer.apple.com/namespaces/sl\" "
                      "xmlns:sf=\"http://developer.apple.com/namespaces/sf\" sl:version=\"92008102400\">"
                      "<sf:text-storage sf:kind=\"body\"><sf:text-body><sf:p>Hello from a hand-made page</sf:p>"
                      "<sf:p>Second line</sf:p></sf:text-body></sf:text-storage></sl:document>\n");
    }
    fs::path stock()
    {
        return zipped("stock.numbers", "index.xml",
                      "<?xml version=\"1.0\"?>\n<ls:document xmlns:ls=\"http://developer.apple.com/namespaces/ls\" "
                      "xmlns:sf=\"http://developer.apple.com/namespaces/sf\" xmlns:sfa=\"http://developer.apple.com/namespaces/sfa\" "
                      "ls:version=\"92008102400\"><ls:workspace-array><ls:workspace ls:workspace-name=\"Sheet 1\"><ls:page-info>"
                      "<sf:layers><sf:layer><sf:drawables><sf:tabular-info><sf:tabular-model sf:name=\"Table 1\">"
                      "<sf:grid sf:numrows=\"3\" sf:numcols=\"2\"><sf:columns sf:count=\"2\"><sf:grid-column sf:width=\"98\"/>"
                      "<sf:grid-column sf:width=\"98\"/></sf:columns><sf:rows sf:count=\"3\"><sf:grid-row sf:height=\"20\"/>"
                      "<sf:grid-row sf:height=\"20\"/><sf:grid-row sf:height=\"20\"/></sf:rows><sf:datasource>"
                      "<sf:t><sf:ct sfa:s=\"Fruit\"/></sf:t><sf:t><sf:ct sfa:s=\"Count\"/></sf:t>"
                      "<sf:t><sf:ct sfa:s=\"Apples\"/></sf:t><sf:n sf:v=\"42\"/></sf:datasource></sf:grid>"
                      "</sf:tabular-model></sf:tabular-info></sf:drawables></sf:layer></sf:layers></ls:page-info>"
                      "</ls:workspace></ls:workspace-array></ls:document>\n");
    }
    fs::path talk()
    {
        std::string slides;
        for (const char* words : {"First slide", "Second slide"})
            slides += std::string("<key:slide><key:page><sf:layers><sf:layer><sf:drawables><sf:shape><sf:geometry>"
                                  "<sf:naturalSize sfa:w=\"600\" sfa:h=\"100\"/><sf:position sfa:x=\"100\" sfa:y=\"100\"/>"
                                  "</sf:geometry><sf:text><sf:text-storage><sf:text-body><sf:p>") +
                      words + "</sf:p></sf:text-body></sf:text-storage></sf:text></sf:shape></sf:drawables></sf:layer>"
                              "</sf:layers></key:page></key:slide>";
        return zipped("talk.key", "index.apxl",
                      "<?xml version=\"1.0\"?>\n<key:presentation xmlns:key=\"http://developer.apple.com/namespaces/keynote2\" "
                      "xmlns:sf=\"http://developer.apple.com/namespaces/sf\" xmlns:sfa=\"http://developer.apple.com/namespaces/sfa\" "
                      "key:version=\"92008102400\"><key:size sfa:w=\"800\" sfa:h=\"600\"/><key:slide-list>" +
                          slides + "</key:slide-list></key:presentation>\n");
    }
    static std::string unzipped(const fs::path& file, const std::string& entry) { return output({"unzip", "-p", file.string(), entry}); }
};

// No app on Linux: LibreOffice reads each kind through libetonyek and writes what was asked for,
// beside the source; no script runs and nothing is opened.
TEST_F(OfficeIWorkTest, LibreOfficeConvertsTheThreeKinds)
{
    const fs::path pages = letter(), numbers = stock(), keynote = talk();
    ASSERT_EQ(FileKinds::of(keynote), FileKind::keynote);

    auto text = FileConvert::convert(pages, FileFormat::txt);
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_EQ(*text, std::vector<fs::path>{work() / "letter.txt"});
    EXPECT_NE(read(work() / "letter.txt").find("Hello from a hand-made page\nSecond line"), std::string::npos);
    auto word = FileConvert::convert(pages, FileFormat::docx);
    ASSERT_TRUE(word.ok()) << word.error().description();
    EXPECT_NE(unzipped(work() / "letter.docx", "word/document.xml").find("Hello from a hand-made page"), std::string::npos);

    auto table = FileConvert::convert(numbers, FileFormat::csv);
    ASSERT_TRUE(table.ok()) << table.error().description();
    const std::string rows = read(work() / "stock.csv");
    const auto fruit = rows.find("Fruit"), apples = rows.find("Apples"), count = rows.find("42");
    EXPECT_TRUE(fruit != std::string::npos && apples != std::string::npos && count != std::string::npos && fruit < apples &&
                apples < count)
        << rows;
    auto excel = FileConvert::convert(numbers, FileFormat::xlsx);
    ASSERT_TRUE(excel.ok()) << excel.error().description();
    EXPECT_NE(unzipped(work() / "stock.xlsx", "xl/sharedStrings.xml").find("Apples"), std::string::npos);

    auto deck = FileConvert::convert(keynote, FileFormat::pptx);
    ASSERT_TRUE(deck.ok()) << deck.error().description();
    const std::string listing = output({"unzip", "-l", (work() / "talk.pptx").string()});
    EXPECT_NE(listing.find("ppt/slides/slide2.xml"), std::string::npos) << listing;
    auto pictures = FileConvert::convert(keynote, FileFormat::slides);
    ASSERT_TRUE(pictures.ok()) << pictures.error().description();
    EXPECT_EQ(*pictures, std::vector<fs::path>{work() / "talk Slides"});
    EXPECT_EQ(names(work() / "talk Slides"), (std::vector<std::string>{"Slide 1.png", "Slide 2.png"}));
    // The slides keep the presentation's 4:3 shape.
    const std::string size = output({"identify", "-format", "%w %h", (work() / "talk Slides" / "Slide 1.png").string()});
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << size;
    EXPECT_NEAR(double(w) / h, 800.0 / 600.0, 0.01) << size;

    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(m_opened.empty());
}

// A LibreOffice without the part that reads the kind, or whose part finds no libetonyek: the
// failure names the package, the office program never runs, and nothing is left beside the source.
TEST_F(OfficeIWorkTest, AMissingReaderNamesItsPackage)
{
    const fs::path program = root() / "office" / "program";
    write(program / "soffice", "#!/bin/sh\ntouch '" + (program / "ran").string() + "'\nexit 1\n");
    fs::permissions(program / "soffice", fs::perms::owner_all);
    write(program / "libwpftwriterlo.so", std::string("\x7f" "ELF...libetonyek-0.1.so.1\0...", 31));
    write(program / "libwpftimpresslo.so", std::string("\x7f" "ELF...libetonyek-9.8.so.7\0...", 31));
    // Found through a link on the way, as /usr/bin/soffice is.
    fs::create_directories(root() / "links");
    fs::create_symlink(program / "soffice", root() / "links" / "soffice");
    Document::setOfficeProgram((root() / "links" / "soffice").string());

    const fs::path numbers = stock(), keynote = talk();
    const std::vector<std::tuple<fs::path, FileFormat, std::string>> table{
        {numbers, FileFormat::xlsx, "Reading it needs the package libreoffice-calc, which isn’t installed"},
        {keynote, FileFormat::pdf, "Reading it needs the package libetonyek-9.8-7, which isn’t installed"},
    };
    for (const auto& [source, format, text] : table) {
        auto made = FileConvert::convert(source, format);
        ASSERT_FALSE(made.ok()) << source;
        EXPECT_EQ(made.error().description(Language::en), text);
    }
    EXPECT_EQ(names(work()), (std::vector<std::string>{"stock.numbers", "talk.key"}));
    EXPECT_FALSE(fs::exists(program / "ran"));

    // With its part and the library found, the program runs; its failure is the format's.
    const fs::path pages = letter();
    auto failed = FileConvert::convert(pages, FileFormat::docx);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), FormatPhrases::cantBecome("DOCX"));
    EXPECT_TRUE(fs::exists(program / "ran"));
    // No LibreOffice at all.
    Document::setOfficeProgram((root() / "none" / "soffice").string());
    EXPECT_EQ(FileConvert::convert(pages, FileFormat::pdf).error().description(Language::en),
              "Needs the program LibreOffice, which isn’t installed");
    EXPECT_EQ(names(work()), (std::vector<std::string>{"letter.pages", "stock.numbers", "talk.key"}));
}

TEST_F(IWorkTest, WithTheAppItsOwnExportIsUsed)
{
    const fs::path pages = work() / "essay.pages";
    fs::create_directories(pages);
    // The routing puts the export under its free name.
    m_installed[IWork::App::pages] = "com.apple.Pages";
    auto exported = FileConvert::convert(pages, FileFormat::pdf);
    ASSERT_TRUE(exported.ok()) << exported.error().description();
    EXPECT_EQ(names(work()), (std::vector<std::string>{"essay.pages", "essay.pdf"}));
    EXPECT_EQ(read(work() / "essay.pdf"), "made\n");
}

} // namespace
} // namespace pelmora::testing
