// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/Document.h"
#include "convert/Pages.h"
#include "convert/Pictures.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <QBuffer>
#include <QImage>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::testing {
namespace {

class PagesTest : public ConvertTest {
protected:
    ~PagesTest() override
    {
        Pages::setPrograms("gs", "ocrmypdf");
        Document::setOfficeProgram("soffice");
    }
    // A PDF of pages of the given point sizes, each with its line of text.
    fs::path pdf(const std::string& name, const std::vector<std::pair<QSizeF, QString>>& pages)
    {
        const fs::path file = work() / name;
        QPdfWriter writer(QString::fromStdString(file.string()));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            writer.setPageSize(QPageSize(pages[i].first, QPageSize::Point, QString(), QPageSize::ExactMatch));
            if (i == 0)
                painter.begin(&writer);
            else
                writer.newPage();
            QFont font;
            font.setPixelSize(12);
            painter.setFont(font);
            painter.drawText(QPointF(10, 30), pages[i].second);
        }
        painter.end();
        return file;
    }
};

TEST_F(PagesTest, PagesBecomePicturesAtTheirSize)
{
    const fs::path three = pdf("Report.pdf", {{{612, 792}, "one"}, {{100, 50}, "two"}, {{612, 792}, "three"}});
    fs::create_directories(work() / "Report PNG");
    auto made = FileConvert::convert(three, FileFormat::png);
    ASSERT_TRUE(made.ok()) << made.error().description();
    ASSERT_EQ(*made, std::vector<fs::path>{work() / "Report PNG 2"});
    EXPECT_EQ(names(work() / "Report PNG 2"), (std::vector<std::string>{"Report 1.png", "Report 2.png", "Report 3.png"}));
    EXPECT_EQ(output({"identify", "-format", "%m %wx%h", (work() / "Report PNG 2" / "Report 1.png").string()}), "PNG 1224x1584");
    EXPECT_EQ(output({"identify", "-format", "%wx%h", (work() / "Report PNG 2" / "Report 2.png").string()}), "200x100");

    const fs::path one = pdf("single.pdf", {{{100, 50}, "only"}});
    auto jpeg = FileConvert::convert(one, FileFormat::jpeg);
    ASSERT_TRUE(jpeg.ok());
    EXPECT_EQ(*jpeg, std::vector<fs::path>{work() / "single.jpg"});
    EXPECT_EQ(output({"identify", "-format", "%m %wx%h %Q", jpeg->front().string()}), "JPEG 200x100 90");

    EXPECT_EQ(Pages::pixels(595, 842), (std::pair{1190, 1684}));
    EXPECT_EQ(Pages::pixels(2384, 3370), (std::pair{2898, 4096}));
    EXPECT_EQ(Pages::pixels(0.5, 0.5), (std::pair{1, 1}));

    write(work() / "broken.pdf", "%PDF-1.4 nothing");
    auto broken = FileConvert::convert(work() / "broken.pdf", FileFormat::png);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), ConvertError::of(FormatPhrases::unreadable));
}

TEST_F(PagesTest, TextComesOutPageByPageAndAScanHasNone)
{
    const fs::path two = pdf("two.pdf", {{{300, 200}, "First page"}, {{300, 200}, "Second page"}});
    auto text = Pages::text(two);
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_NE(text->find("First page"), std::string::npos);
    EXPECT_NE(text->find("\n\nSecond page"), std::string::npos) << *text;
    auto txt = FileConvert::convert(two, FileFormat::txt);
    ASSERT_TRUE(txt.ok());
    EXPECT_EQ(read(txt->front()), *text);
    auto html = FileConvert::convert(two, FileFormat::html);
    ASSERT_TRUE(html.ok());
    EXPECT_NE(output({"pandoc", "-f", "html", "-t", "plain", html->front().string()}).find("Second page"), std::string::npos);
    auto odt = FileConvert::convert(two, FileFormat::odt);
    ASSERT_TRUE(odt.ok());
    EXPECT_NE(output({"unzip", "-p", odt->front().string(), "content.xml"}).find("First page"), std::string::npos);

    const fs::path blank = pdf("scan.pdf", {{{300, 200}, "   "}});
    auto none = FileConvert::convert(blank, FileFormat::txt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().description(), "This PDF has no text, only pictures: try OCR");
    EXPECT_FALSE(fs::exists(work() / "scan.txt"));
}

TEST_F(PagesTest, RewritesAreSmallerOrSearchable)
{
    // A page that is only a picture of words: OCR gives it a text layer.
    const fs::path words = root() / "words.png";
    output({"convert", "-size", "800x200", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "72", "-fill", "black",
            "-draw", "text 40,130 'HELLO WORLD'", "-units", "PixelsPerInch", "-density", "150", words.string()});
    const fs::path scan = work() / "scan.pdf";
    ASSERT_TRUE(Pictures::document({words}, scan).ok());
    auto searchable = FileConvert::convert(scan, FileFormat::pdfOCR);
    ASSERT_TRUE(searchable.ok()) << searchable.error().description();
    EXPECT_EQ(searchable->front().filename(), "scan (OCR).pdf");
    EXPECT_NE(output({"pdftotext", searchable->front().string(), "-"}).find("HELLO"), std::string::npos);

    auto smaller = FileConvert::convert(scan, FileFormat::pdfSmall);
    ASSERT_TRUE(smaller.ok()) << smaller.error().description();
    EXPECT_EQ(smaller->front().filename(), "scan (compressed).pdf");
    EXPECT_NE(output({"pdfinfo", smaller->front().string()}).find("Pages:           1"), std::string::npos);

    const fs::path script = root() / "gs";
    write(script, "#!/bin/sh\nexit 1\n");
    ::chmod(script.c_str(), 0755);
    Pages::setPrograms(script.string(), (root() / "none" / "ocrmypdf").string());
    auto failed = FileConvert::convert(scan, FileFormat::pdfSmall);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), ConvertError::of(FormatPhrases::cantWrite));
    auto missing = FileConvert::convert(scan, FileFormat::pdfOCR);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description(), "Needs the program ocrmypdf, which isn’t installed");
    EXPECT_EQ(names(work()), (std::vector<std::string>{"scan (OCR).pdf", "scan (compressed).pdf", "scan.pdf"}));
}

TEST_F(PagesTest, DocumentsAreReadAndWrittenByQtAndTheOfficeProgram)
{
    write(work() / "page.html", "<html><body><h1>Page</h1><p>Some <b>bold</b> text &amp; more.</p></body></html>");
    auto pdfOut = FileConvert::convert(work() / "page.html", FileFormat::pdf);
    ASSERT_TRUE(pdfOut.ok()) << pdfOut.error().description();
    EXPECT_NE(output({"pdftotext", pdfOut->front().string(), "-"}).find("Some bold text & more."), std::string::npos);
    EXPECT_NE(output({"pdfinfo", pdfOut->front().string()}).find("595 x 842 pts (A4)"), std::string::npos);
    auto txt = FileConvert::convert(work() / "page.html", FileFormat::txt);
    ASSERT_TRUE(txt.ok());
    EXPECT_EQ(read(txt->front()), "Page\nSome bold text & more.");

    // Latin-1 text reads as Latin-1.
    write(work() / "latin.txt", std::string("caf\xE9"));
    auto latin = FileConvert::convert(work() / "latin.txt", FileFormat::html);
    ASSERT_TRUE(latin.ok());
    EXPECT_NE(output({"pandoc", "-f", "html", "-t", "plain", latin->front().string()}).find("café"), std::string::npos);

    // Word through the office program (in a network namespace), read back by pandoc.
    auto docx = FileConvert::convert(work() / "page.html", FileFormat::docx);
    ASSERT_TRUE(docx.ok()) << docx.error().description();
    EXPECT_NE(output({"pandoc", "-f", "docx", "-t", "plain", docx->front().string()}).find("Some bold text & more."),
              std::string::npos);
    fs::remove(docx->front());
    // The office program took its private profile for one it had started before, so it skipped
    // the drawing self-tests (most of each start's time) and wrote no report of them.
    std::vector<fs::path> profiles;
    for (const auto& name : names(temporary()))
        if (name.starts_with("pelmora-office-"))
            profiles.push_back(temporary() / name);
    ASSERT_FALSE(profiles.empty());
    for (const auto& profile : profiles) {
        EXPECT_TRUE(fs::exists(profile / "user" / "registrymodifications.xcu")) << profile;
        EXPECT_FALSE(fs::exists(profile / "user" / "GraphicsRenderTests.log")) << profile;
    }

    Document::setOfficeProgram((root() / "none" / "soffice").string());
    auto missing = FileConvert::convert(work() / "page.html", FileFormat::docx);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description(), "Needs the program LibreOffice, which isn’t installed");
    auto refused = FileConvert::convert(work() / "page.html", FileFormat::xlsx);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description(), "Couldn’t make XLSX from it");
    EXPECT_EQ(names(work()), (std::vector<std::string>{"latin.html", "latin.txt", "page.html", "page.pdf", "page.txt"}));
}

// A page may show pictures of its own folder and data: addresses; a pipe, a device or a picture
// from elsewhere is never read, and the output carries none of them.
TEST_F(PagesTest, DocumentsReadOnlyPicturesOfTheirOwnFolder)
{
    const fs::path folder = work() / "page";
    auto square = [](QRgb colour) {
        QImage image(6, 6, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    fs::create_directories(folder / "sub");
    fs::create_directories(work() / "other");
    ASSERT_TRUE(square(qRgb(255, 0, 0)).save(QString::fromStdString((folder / "inside.png").string())));
    ASSERT_TRUE(square(qRgb(0, 0, 255)).save(QString::fromStdString((folder / "sub" / "deeper.png").string())));
    ASSERT_TRUE(square(qRgb(0, 255, 0)).save(QString::fromStdString((work() / "other" / "outside.png").string())));
    QByteArray yellow;
    QBuffer buffer(&yellow);
    buffer.open(QIODevice::WriteOnly);
    square(qRgb(255, 255, 0)).save(&buffer, "PNG");
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(work() / "other" / "outside.png", folder / "link.png");
    fs::create_symlink("/dev/zero", folder / "zero.png");
    const std::string outside = (work() / "other" / "outside.png").string();
    write(folder / "page.html",
          "<html><head><link rel=\"stylesheet\" href=\"pipe.png\"></head><body><p>Pictures: "
          "<img src=\"inside.png\"><img src=\"sub/deeper.png\"><img src=\"data:image/png;base64," +
              yellow.toBase64().toStdString() +
              "\"><img src=\"../other/outside.png\"><img src=\"" + outside + "\"><img src=\"file://" + outside +
              "\"><img src=\"pipe.png\"><img src=\"/dev/zero\"><img src=\"zero.png\"><img src=\"link.png\">"
              "<img src=\"http://127.0.0.1:9/x.png\"> the end.</p></body></html>");

    // A run that waits on the pipe for ever fails here rather than hanging the suite.
    auto run = std::async(std::launch::async, [&] { return FileConvert::run({folder / "page.html"}, FileFormat::odt); });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the conversion waits on the pipe";
        const int fd = ::open((folder / "pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    auto made = run.get();
    ASSERT_TRUE(made.ok()) << made.error().description();
    ASSERT_EQ(made->made, std::vector<fs::path>{folder / "page.odt"});
    EXPECT_NE(output({"unzip", "-p", (folder / "page.odt").string(), "content.xml"}).find("the end."), std::string::npos);

    // The pictures inside the document, by colour.
    std::set<QRgb> colours;
    const std::string listing = output({"zipinfo", "-1", (folder / "page.odt").string()});
    std::istringstream lines(listing);
    for (std::string entry; std::getline(lines, entry);) {
        if (!entry.starts_with("Pictures/") || entry.ends_with("/"))
            continue;
        const std::string bytes = output({"unzip", "-p", (folder / "page.odt").string(), entry});
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
            << entry;
        colours.insert(picture.pixel(0, 0) | 0xFF000000);
    }
    EXPECT_EQ(colours, (std::set<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)}));
}

} // namespace
} // namespace pelmora::testing
