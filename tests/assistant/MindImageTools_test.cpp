// SPDX-License-Identifier: MIT
#include "MindToolsHarness.h"

#include "assistant/MindPictures.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pelmora::testing {
namespace {

class MindImageToolsTest : public MindToolsTest {
protected:
    std::string picture(const std::string& name, QColor colour = Qt::red) {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string file = path(name);
        const char* format = name.ends_with(".jpg") ? "JPEG" : "PNG";
        EXPECT_TRUE(image.save(QString::fromStdString(file), format));
        return file;
    }
    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(work))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MindImageToolsTest, ConvertsBesideTheOriginalsUnderFreeNames) {
    const std::string photo = picture("photo.jpg");
    const std::string scan = picture("scan.png", Qt::blue);
    write(path("notes.txt"), "not a picture");
    write(path("broken.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "truncated");
    const std::uint64_t before = mark();

    auto jpeg = run("images.convert", JSONObject{{"paths", JSONArray{photo, path("notes.txt"), scan, path("broken.png")}},
                                                 {"format", "jpeg"}});
    ASSERT_TRUE(jpeg.ok()) << problem(jpeg);
    EXPECT_EQ(jpeg->value.text(), JSONValue(JSONObject{{"made", JSONArray{path("photo 2.jpg"), path("scan.jpg")}}}).text());
    EXPECT_EQ(jpeg->summary, "Saved 2 images");
    ASSERT_TRUE(jpeg->undo);
    EXPECT_EQ(jpeg->undo->summary, "Removed 2 converted images");
    auto decoded = MindPictures::decode(slurp(path("scan.jpg")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(64, 48));
    EXPECT_LT(qRed(decoded->pixel(10, 10)), 40);
    EXPECT_GT(qBlue(decoded->pixel(10, 10)), 200);
    std::vector<std::string> progress;
    for (const auto& event : eventsAfter(before))
        if (event.topic == Topic::taskProgress)
            progress.push_back(event.payload.find("fraction")->text() + " " + *event.payload.find("detail")->asString());
    EXPECT_EQ(progress, (std::vector<std::string>{"0.25 photo 2.jpg", "0.75 scan.jpg"}));

    auto png = run("images.convert", JSONObject{{"paths", JSONArray{scan}}, {"format", "png"}});
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(*png->value.find("made")->asArray()->at(0).asString(), path("scan 2.png"));

    auto heic = run("images.convert", JSONObject{{"paths", JSONArray{"~/work/photo.jpg"}}, {"format", "heic"}});
    ASSERT_TRUE(heic.ok()) << problem(heic);
    const std::string heicPath = path("photo.heic");
    EXPECT_EQ(*heic->value.find("made")->asArray()->at(0).asString(), heicPath);
    const std::string check = "heif-info '" + heicPath + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << "heif-info reads the written file";
    auto back = MindPictures::decode(slurp(heicPath));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(64, 48));

    auto undone = runtime->undo("task-1");
    ASSERT_TRUE(undone.ok()) << problem(undone);
    EXPECT_EQ(names(), (std::vector<std::string>{"broken.png", "notes.txt", "photo.jpg", "scan.png"}));
}

TEST_F(MindImageToolsTest, AFailureOrCancellationLeavesNothingBehind) {
    const std::string photo = picture("photo.png");
    const std::string outside = (root / "elsewhere.png").string();
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(QString::fromStdString(outside)));
    }
    auto refused = run("images.convert", JSONObject{{"paths", JSONArray{photo, outside}}, {"format", "jpeg"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), OstrelError::Code::outOfScope);
    EXPECT_EQ(names(), std::vector<std::string>{"photo.png"}) << "the first copy was removed again";

    std::stop_source stop;
    stop.request_stop();
    auto cancelled = run("images.convert", JSONObject{{"paths", JSONArray{photo}}, {"format", "jpeg"}}, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code(), OstrelError::Code::cancelled);
    EXPECT_EQ(names(), std::vector<std::string>{"photo.png"});

    auto preview = this->preview("images.convert", JSONObject{{"paths", JSONArray{photo, photo}}, {"format", "heic"}});
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->summary, "Save 2 images as HEIC");

    // A tampered undo deletes only converted pictures, and never fails.
    const std::string text = (root / "elsewhere.txt").string();
    write(text, "keep");
    fs::create_directories(root / "folder.png");
    auto tool = registry->tool("images.convert");
    const JSONValue payload = JSONObject{{"made", JSONArray{text, (root / "folder.png").string(), 5, "relative"}}};
    ToolContext context{call("images.convert", payload), person(), guard, {}, {}};
    EXPECT_TRUE(tool->undo(UndoRecord{"images.convert", payload, "x"}, context).ok());
    EXPECT_TRUE(fs::exists(text));
    EXPECT_TRUE(fs::is_directory(root / "folder.png"));
}

TEST_F(MindImageToolsTest, ReadsTextInAPicture) {
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(64);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 40, 860, 120), Qt::AlignLeft | Qt::AlignVCenter, "HELLO PELMORA 42");
    }
    const std::string file = path("shot.png");
    ASSERT_TRUE(image.save(QString::fromStdString(file)));
    auto read = run("images.recognize_text", JSONObject{{"path", file}});
    ASSERT_TRUE(read.ok()) << problem(read);
    const std::string text = *read->value.find("text")->asString();
    EXPECT_NE(text.find("HELLO PELMORA 42"), std::string::npos) << text;
    EXPECT_TRUE(read->untrusted);
    EXPECT_TRUE(read->summary->starts_with("Read "));

    write(path("notes.txt"), "plain words");
    auto notPicture = run("images.recognize_text", JSONObject{{"path", path("notes.txt")}});
    ASSERT_FALSE(notPicture.ok());
    EXPECT_EQ(notPicture.error().text(), "notes.txt isn't an image");
    EXPECT_FALSE(run("images.recognize_text", JSONObject{{"path", ""}}).ok());
}

} // namespace
} // namespace pelmora::testing
