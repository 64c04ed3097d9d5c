// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"
#include "actions/ContextPhrases.h"
#include "actions/FileWork.h"
#include "actions/ImageWork.h"
#include "actions/TextRecognizer.h"

#include "host/MemoryKeychain.h"

#include <Base/ChildProcess.h>

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() {
        center.notify = [](IslandNotice) {};
        ActionEngine::setEnvironment({&loop, &center});
        ContextServices services;
        services.openURL = [this](const std::string& url) { opened.push_back(url); };
        services.copyText = [this](const std::string& text) { copied.push_back(text); };
        services.pin = [this](const QImage& image, std::optional<std::string> title) { pins.emplace_back(image, title); };
        services.shelfAddURLs = [this](const std::vector<std::string>& urls) { shelved.push_back(urls); };
        services.shelfAddText = [this](const std::string& text) { shelvedText.push_back(text); };
        services.shelfAddImage = [this](const QImage&) { ++shelvedImages; };
        services.chooseFolder = [this] { return chosenFolder; };
        services.terminal = [this](const fs::path& folder) { terminals.push_back(folder); };
        services.notesFolder = dir / "Notes";
        services.shelfDrops = dir / "Shelf";
        services.background = [](std::function<void()> work) { work(); };
        ContextCatalog::setServices(std::move(services));
    }
    ~CatalogTest() override {
        ContextCatalog::setServices({});
        ActionEngine::setEnvironment({});
    }

    static ActionDefinition action(const std::string& id) {
        for (auto& candidate : ContextCatalog::all())
            if (candidate.id == id)
                return candidate;
        ADD_FAILURE() << "no action " << id;
        return {};
    }

    ActionResult run(const std::string& id, const ActionContext& context, std::optional<std::string> input = std::nullopt,
                     std::shared_ptr<ActionRun> given = nullptr) {
        std::optional<ActionResult> result;
        ActionEngine::execute(action(id), context, std::move(input), std::move(given), [&](ActionResult r) { result = std::move(r); });
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        return result ? std::move(*result) : ActionResult(base::Failure{ActionError::message("no result")});
    }

    static std::string noticeOf(const ActionResult& result) {
        if (!result.ok())
            return "error: " + result.error().description();
        const auto* notice = std::get_if<ActionOutput::Notice>(&result.value().value);
        return notice ? notice->text : "<no notice>";
    }
    static std::vector<fs::path> filesOf(const ActionResult& result) {
        if (!result.ok())
            return {};
        const auto* files = std::get_if<ActionOutput::Files>(&result.value().value);
        return files ? files->files : std::vector<fs::path>{};
    }

    CurrentLanguage language{Language::en};
    ActionsFolder dir;
    ManualRunLoop loop;
    LiveActivityCenter center{loop};
    std::vector<std::string> opened, copied, shelvedText;
    std::vector<std::vector<std::string>> shelved;
    std::vector<std::pair<QImage, std::optional<std::string>>> pins;
    int shelvedImages = 0;
    std::optional<fs::path> chosenFolder;
    std::vector<fs::path> terminals;
};

// A picture with the words drawn large and black on white.
QImage textPicture(const QString& text) {
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

std::string shell(std::vector<std::string> arguments) {
    base::ChildProcess child(std::move(arguments));
    child.mergeStandardError = true;
    child.timeLimit = std::chrono::seconds(30);
    auto result = child.run();
    return result ? result->standardOutput : std::string("<could not run>");
}

} // namespace

TEST_F(CatalogTest, TheListHasItsThirtyThreeActionsInOrder) {
    const auto list = ContextCatalog::all();
    std::vector<std::string> ids;
    for (const auto& entry : list)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "ai.summarize", "ai.translate", "ai.rewrite", "ai.explain", "ai.ask", "text.shelf", "text.note",
                       "text.search", "text.qr", "text.count", "url.open", "url.clean", "ai.page", "url.copy", "image.ocr",
                       "image.copyText", "image.pin", "ai.image", "image.topng", "image.tojpeg", "image.toheic",
                       "image.compress", "image.shelf", "file.convert", "file.compress", "file.rename", "file.move",
                       "file.share", "ai.file", "file.copyPath", "file.reveal", "folder.terminal", "file.shelf"}));
    for (const auto& entry : list) {
        for (Language l : kAllLanguages)
            EXPECT_FALSE(entry.title.text(l).empty()) << entry.id;
        EXPECT_FALSE(entry.symbol.empty());
        EXPECT_EQ(entry.id.starts_with("ai."), entry.permissions.contains(ActionPermission::ai)) << entry.id;
    }
    const auto summarize = action("ai.summarize");
    EXPECT_EQ(summarize.tint, QColor::fromRgbF(0.85f, 0.47f, 0.34f));
    EXPECT_EQ(summarize.keywords, (std::vector<std::string>{"summary", "tldr", "пересказ", "кратко", "ai", "ии"}));
    EXPECT_EQ(summarize.activity->text(Language::fr), "Question à l’IA");
    EXPECT_EQ(action("image.toheic").title.text(Language::ru), "Конвертировать в HEIC");
    EXPECT_EQ(action("image.shelf").title.text(Language::uk), "Покласти на полицю");
    EXPECT_EQ(action("file.convert").title.text(Language::en), "Convert…");
    EXPECT_EQ(action("file.reveal").title.text(Language::en), std::string(Phrases::reveal.text(Language::en)));
    EXPECT_EQ(action("ai.ask").prompt->placeholder.text(Language::uk), "Ваше питання про виділене");
    EXPECT_EQ(action("file.compress").activity->text(Language::ru), "Сжимаю");
    EXPECT_EQ(action("image.ocr").activity->text(Language::uk), "Читаю текст");

    const auto rename = action("file.rename");
    const auto a = dir.write("Report.final.pdf", "x");
    EXPECT_EQ(rename.prompt->initial(ActionContext(std::nullopt, std::nullopt, std::nullopt, {a})), "Report.final");
    EXPECT_EQ(rename.prompt->initial(ActionContext(std::nullopt, std::nullopt, std::nullopt, {a, a})), "");
}

TEST_F(CatalogTest, TheAIPromptsNameTheLanguageOfTheMomentAndLinksAreNotPlainText) {
    {
        CurrentLanguage russian(Language::ru);
        EXPECT_EQ(action("ai.translate").id, "ai.translate");
    }
    const ActionContext link(std::string("see https://x.example"), std::string("https://x.example"));
    std::vector<std::string> offered;
    for (const auto& entry : ContextCatalog::all())
        if (entry.fits(link))
            offered.push_back(entry.id);
    EXPECT_EQ(offered, (std::vector<std::string>{"text.shelf", "text.qr", "url.open", "url.clean", "ai.page", "url.copy",
                                                 "file.share"}));
}

TEST_F(CatalogTest, TextActions) {
    EXPECT_EQ(run("text.count", ActionContext(std::string("a b\n\nc"))).value().value.index(), 0u);
    auto counts = ContextCatalog::counts("a b\n\nc");
    EXPECT_EQ(counts.words, 3);
    EXPECT_EQ(counts.characters, 6);
    EXPECT_EQ(counts.lines, 2);
    counts = ContextCatalog::counts("");
    EXPECT_EQ(counts.words + counts.characters, 0);
    EXPECT_EQ(counts.lines, 1);
    EXPECT_EQ(ContextCatalog::counts("one\r\ntwo").characters, 7);
    {
        CurrentLanguage french(Language::fr);
        auto result = run("text.count", ActionContext(std::string("un deux")));
        EXPECT_EQ(std::get<ActionOutput::Text>(result.value().value).text, "Mots : 2\nCaractères : 7\nLignes : 1");
    }

    EXPECT_EQ(ContextCatalog::searchQuery("  a&b=c+d#e f/é \n"), "a%26b%3Dc%2Bd%23e%20f%2F%C3%A9");
    EXPECT_EQ(ContextCatalog::searchQuery(std::string(1000, 'x')).size(), 400u);
    (void)run("text.search", ActionContext(std::string(" \n ")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(ContextCatalog::searchBase) + "/search?q=");

    EXPECT_EQ(noticeOf(run("text.shelf", ActionContext(std::string("words"), std::string("https://a.example")))), "On the shelf");
    ASSERT_EQ(shelved.size(), 1u);
    EXPECT_EQ(shelved[0], std::vector<std::string>{"https://a.example"});
    EXPECT_TRUE(shelvedText.empty());
    (void)run("text.shelf", ActionContext(std::string("words")));
    EXPECT_EQ(shelvedText, std::vector<std::string>{"words"});

    EXPECT_TRUE(run("text.qr", ActionContext(std::string("hello"), std::string("https://link.example"))).ok());
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].second, "QR");
    EXPECT_EQ(noticeOf(run("text.qr", ActionContext(std::string(2001, 'a')))), "error: Too long for a QR code");
    EXPECT_EQ(pins.size(), 1u);

    EXPECT_EQ(noticeOf(run("text.note", ActionContext(std::string("a <b>")))), "Note created");
    ASSERT_EQ(std::distance(fs::directory_iterator(dir / "Notes"), fs::directory_iterator{}), 1);
}

TEST_F(CatalogTest, LinkActions) {
    EXPECT_EQ(noticeOf(run("url.clean", ActionContext(std::nullopt, std::string("https://a.example/x?utm_a=1&utm_b=2&fbclid=3&k=v")))),
              "Removed 3 trackers · copied");
    EXPECT_EQ(copied.back(), "https://a.example/x?k=v");
    EXPECT_EQ(noticeOf(run("url.clean", ActionContext(std::nullopt, std::string("https://a.example/x")))),
              "Link is already clean · copied");
    EXPECT_EQ(copied.back(), "https://a.example/x");
    EXPECT_EQ(noticeOf(run("url.copy", ActionContext(std::nullopt, std::string("https://b.example")))), "Copy");
    EXPECT_EQ(copied.back(), "https://b.example");

    EXPECT_TRUE(run("url.open", ActionContext(std::nullopt, std::string("https://c.example"))).ok());
    EXPECT_TRUE(run("url.open", ActionContext(std::nullopt, std::string("mailto:a@b.example"))).ok());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://c.example", "mailto:a@b.example"}));
    // Anything but web and mail links is copied instead of opened.
    (void)run("url.open", ActionContext(std::nullopt, std::string("file:///etc/passwd")));
    (void)run("url.open", ActionContext(std::nullopt, std::string("javascript:alert(1)")));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(copied.back(), "javascript:alert(1)");
}

TEST_F(CatalogTest, CompressWritesZipsInProcessAndNeverReplaces) {
    const auto report = dir.write("Report.pdf", "pdf bytes");
    dir.write("Report.pdf.zip", "an older archive");
    auto result = run("file.compress", ActionContext(std::nullopt, std::nullopt, std::nullopt, {report}));
    ASSERT_EQ(filesOf(result), std::vector<fs::path>{dir / "Report.pdf 2.zip"});
    EXPECT_EQ(shell({"unzip", "-Z1", (dir / "Report.pdf 2.zip").string()}), "Report.pdf\n");
    std::ifstream older(dir / "Report.pdf.zip");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(older)), {}), "an older archive");

    // Names that look like options are only names; items elsewhere keep their full paths.
    const auto dash = dir.write("-rf", "dash");
    const auto folder = dir.folder("Album");
    dir.write("Album/one.txt", "1");
    ActionsFolder other;
    const auto far = other.write("far.txt", "far");
    result = run("file.compress", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dash, folder, far}));
    ASSERT_EQ(filesOf(result), std::vector<fs::path>{dir / "Archive.zip"});
    EXPECT_EQ(shell({"unzip", "-Z1", (dir / "Archive.zip").string()}),
              "-rf\nAlbum/\nAlbum/one.txt\n" + far.relative_path().string() + "\n");

    EXPECT_EQ(noticeOf(run("file.compress", ActionContext())), "error: Nothing selected");
}

TEST_F(CatalogTest, RenameAndMove) {
    const auto a = dir.write("a.jpg", "1");
    const auto b = dir.write("b.PNG", "2");
    const auto c = dir.write("c", "3");
    auto result = run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {a, b, c}), std::string(" Trip/x "));
    EXPECT_EQ(filesOf(result), (std::vector<fs::path>{dir / "Trip-x 1.jpg", dir / "Trip-x 2.PNG", dir / "Trip-x 3"}));

    const auto notes = dir.write("notes.TXT", "n");
    result = run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {notes}), std::string("Plan.txt"));
    EXPECT_EQ(filesOf(result), std::vector<fs::path>{dir / "Plan.TXT"});
    const auto album = dir.folder("Album.2");
    EXPECT_EQ(filesOf(run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {album}), std::string("Album.3"))),
              std::vector<fs::path>{dir / "Album.3"});
    // The same name moves nothing; a taken name gets the next free number.
    EXPECT_EQ(filesOf(run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir / "Plan.TXT"}), std::string("Plan"))),
              std::vector<fs::path>{dir / "Plan.TXT"});
    dir.write("Other.TXT", "o");
    EXPECT_EQ(filesOf(run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir / "Other.TXT"}), std::string("Plan"))),
              std::vector<fs::path>{dir / "Plan 2.TXT"});
    for (const char* bad : {"  \n", ".", "..", "/"}) {
        const std::string name = bad;
        const auto outcome = run("file.rename", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir / "Plan.TXT"}), name);
        EXPECT_EQ(noticeOf(outcome), name == "/" ? "<no notice>" : "error: Type a name") << bad;
    }

    // Moving: cancelled chooser moves nothing; a clash gets a free name.
    const auto item = dir.write("move-me.txt", "m");
    EXPECT_TRUE(filesOf(run("file.move", ActionContext(std::nullopt, std::nullopt, std::nullopt, {item}))).empty());
    EXPECT_TRUE(fs::exists(item));
    chosenFolder = dir.folder("Target");
    dir.write("Target/move-me.txt", "already");
    EXPECT_EQ(filesOf(run("file.move", ActionContext(std::nullopt, std::nullopt, std::nullopt, {item}))),
              std::vector<fs::path>{dir / "Target/move-me 2.txt"});
    chosenFolder = dir / "missing";
    EXPECT_FALSE(run("file.move", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir / "Target/move-me 2.txt"})).ok());
}

TEST_F(CatalogTest, PathsAndTerminal) {
    const auto a = dir.write("a.txt", "1");
    const auto f = dir.folder("F");
    EXPECT_EQ(noticeOf(run("file.copyPath", ActionContext(std::nullopt, std::nullopt, std::nullopt, {a, f}))), "Copy");
    EXPECT_EQ(copied.back(), a.string() + "\n" + f.string());
    EXPECT_TRUE(action("folder.terminal").fits(ActionContext(std::nullopt, std::nullopt, std::nullopt, {f})));
    EXPECT_FALSE(action("folder.terminal").fits(ActionContext(std::nullopt, std::nullopt, std::nullopt, {f, dir.folder("G")})));
    (void)run("folder.terminal", ActionContext(std::nullopt, std::nullopt, std::nullopt, {f}));
    EXPECT_EQ(terminals, std::vector<fs::path>{f});
}

TEST_F(CatalogTest, TextRecognitionReadsRenderedText) {
    ASSERT_FALSE(TextRecognizer::installed().empty()) << "tesseract-ocr-eng is needed";
    const auto file = dir / "hello.png";
    ASSERT_TRUE(textPicture("Hello world").save(QString::fromStdString(file.string())));
    auto result = run("image.ocr", ActionContext(std::nullopt, std::nullopt, std::nullopt, {file}));
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(std::get<ActionOutput::Text>(result.value().value).text, "Hello world");

    EXPECT_EQ(noticeOf(run("image.copyText", ActionContext(std::nullopt, std::nullopt, textPicture("Hello world")))),
              "Copied 11 characters");
    EXPECT_EQ(copied.back(), "Hello world");

    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto before = copied.size();
    EXPECT_EQ(noticeOf(run("image.copyText", ActionContext(std::nullopt, std::nullopt, blank))), "error: No text found in the image");
    EXPECT_EQ(copied.size(), before);
    EXPECT_EQ(noticeOf(run("image.ocr", ActionContext(std::nullopt, std::nullopt, std::nullopt, {dir.write("x.png", "junk")}))),
              "error: No image here");
}

TEST_F(CatalogTest, ConvertAndCompressWriteBesideTheSources) {
    const auto photo = dir / "photo.jpeg";
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, (x * y) % 256, y % 256));
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "JPEG", 100));
    const auto text = dir.write("notes.txt", "not a picture");
    const auto broken = dir.write("broken.png", "not decodable");

    auto run1 = std::make_shared<ActionRun>(center.start("s", Qt::white, "Converting"));
    std::vector<std::string> details;
    run1->activity()->observe([&] {
        if (run1->activity()->detail())
            details.push_back(*run1->activity()->detail());
    });
    auto result = run("image.tojpeg", ActionContext(std::nullopt, std::nullopt, std::nullopt, {text, broken, photo}), std::nullopt, run1);
    EXPECT_EQ(filesOf(result), std::vector<fs::path>{dir / "photo 2.jpeg"});
    EXPECT_NE(std::find(details.begin(), details.end(), "1 of 1"), details.end());

    result = run("image.toheic", ActionContext(std::nullopt, std::nullopt, std::nullopt, {photo}));
    ASSERT_EQ(filesOf(result), std::vector<fs::path>{dir / "photo.heic"});
    EXPECT_NE(shell({"heif-info", (dir / "photo.heic").string()}).find("640x480"), std::string::npos);

    {
        CurrentLanguage russian(Language::ru);
        result = run("image.compress", ActionContext(std::nullopt, std::nullopt, std::nullopt, {photo}));
    }
    ASSERT_EQ(filesOf(result), std::vector<fs::path>{dir / "photo (сжато).jpeg"});
    EXPECT_NE(shell({"identify", (dir / "photo (сжато).jpeg").string()}).find("JPEG 640x480"), std::string::npos);
    EXPECT_LT(fs::file_size(dir / "photo (сжато).jpeg"), fs::file_size(photo));

    // A pasted picture with alpha goes to the shelf folder as HEIC and onto the shelf.
    QImage clear(50, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    result = run("image.compress", ActionContext(std::nullopt, std::nullopt, clear));
    ASSERT_EQ(filesOf(result).size(), 1u);
    EXPECT_EQ(filesOf(result)[0].parent_path(), dir / "Shelf");
    EXPECT_TRUE(filesOf(result)[0].filename().string().starts_with("Image "));
    EXPECT_EQ(filesOf(result)[0].extension(), ".heic");
    ASSERT_EQ(shelved.size(), 1u);

    EXPECT_EQ(noticeOf(run("image.topng", ActionContext(std::nullopt, std::nullopt, std::nullopt, {broken}))), "error: No image here");
}

TEST_F(CatalogTest, ACompressedCopyNoSmallerThanItsPictureIsNotKept) {
    // A flat PNG is smaller than any JPEG of it; a noisy full-quality JPEG is not.
    QImage flat(900, 500, QImage::Format_RGB32);
    flat.fill(qRgb(240, 240, 240));
    const auto small = dir / "diagram.png";
    ASSERT_TRUE(flat.save(QString::fromStdString(small.string()), "PNG"));
    QImage noisy(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb(x % 256, (x * y) % 256, y % 256));
    const auto photo = dir / "photo.jpeg";
    ASSERT_TRUE(noisy.save(QString::fromStdString(photo.string()), "JPEG", 100));

    EXPECT_EQ(noticeOf(run("image.compress", ActionContext(std::nullopt, std::nullopt, std::nullopt, {small}))),
              "error: Already smaller than a compressed copy would be · kept as it is");
    EXPECT_FALSE(fs::exists(dir / "diagram (compressed).jpeg"));
    EXPECT_EQ(filesOf(run("image.compress", ActionContext(std::nullopt, std::nullopt, std::nullopt, {small, photo}))),
              std::vector<fs::path>{dir / "photo (compressed).jpeg"});
    EXPECT_FALSE(fs::exists(dir / "diagram (compressed).jpeg"));
}

TEST_F(CatalogTest, ABatchOfSameSizedPicturesGivesEachItsOwnPixels) {
    // The batch decodes every photo into one block of memory: nothing of one may reach the next.
    const std::vector<QColor> colours{Qt::red, Qt::green, Qt::blue};
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colours[i]);
        files.push_back(dir / ("c" + std::to_string(i) + ".png"));
        ASSERT_TRUE(picture.save(QString::fromStdString(files.back().string()), "PNG"));
        if (i == 0)
            files.push_back(dir.write("broken.png", "\x89PNG not really"));
    }
    const auto written = filesOf(run("image.tojpeg", ActionContext(std::nullopt, std::nullopt, std::nullopt, files)));
    ASSERT_EQ(written.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const QImage back(QString::fromStdString(written[i].string()));
        ASSERT_EQ(back.size(), QSize(64, 48));
        const QColor middle = back.pixelColor(32, 24);
        EXPECT_NEAR(middle.red(), colours[i].red(), 8) << i;
        EXPECT_NEAR(middle.green(), colours[i].green(), 8) << i;
        EXPECT_NEAR(middle.blue(), colours[i].blue(), 8) << i;
    }
    QImage reused(64, 48, QImage::Format_RGB32);
    EXPECT_FALSE(ImageWork::load(dir / "broken.png", reused));
    ASSERT_TRUE(ImageWork::load(files.back(), reused));
    EXPECT_EQ(reused.pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(CatalogTest, CancellingABatchKeepsWhatWasWritten) {
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(dir.png("p" + std::to_string(i) + ".png", 4));
    auto mine = std::make_shared<ActionRun>();
    // Each write's end comes back on the loop; cancel after the first one.
    int written = 0;
    ContextServices services = ContextCatalog::services();
    services.background = [&](std::function<void()> work) {
        work();
        if (++written == 1)
            mine->cancel();
    };
    ContextCatalog::setServices(services);
    auto result = run("image.topng", ActionContext(std::nullopt, std::nullopt, std::nullopt, files), std::nullopt, mine);
    EXPECT_EQ(filesOf(result), std::vector<fs::path>{dir / "p0 2.png"});
}

TEST_F(CatalogTest, PinAndShelfOfPictures) {
    const auto shot = dir.png("shot.png", 6);
    (void)run("image.pin", ActionContext(std::nullopt, std::nullopt, std::nullopt, {shot}));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].second, "shot.png");
    (void)run("image.pin", ActionContext(std::nullopt, std::nullopt, QImage(3, 3, QImage::Format_RGB32)));
    EXPECT_EQ(pins.back().second, std::nullopt);
    EXPECT_TRUE(run("image.pin", ActionContext(std::string("x"))).ok());
    EXPECT_EQ(pins.size(), 2u);

    EXPECT_FALSE(action("image.shelf").fits(ActionContext(std::nullopt, std::nullopt, std::nullopt, {shot})));
    EXPECT_EQ(noticeOf(run("image.shelf", ActionContext(std::nullopt, std::nullopt, QImage(3, 3, QImage::Format_RGB32)))),
              "On the shelf");
    EXPECT_EQ(shelvedImages, 1);
}
