// SPDX-License-Identifier: MIT
#include "convert/FormatWheelView.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"
#include "spine/Say.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using F = FileFormat;
using G = FormatGroup;

struct LanguageGuard {
    Language saved = currentLanguage();
    ~LanguageGuard() { setCurrentLanguage(saved); }
};

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "wheel-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, std::size_t bytes) const {
        std::ofstream(path / name, std::ios::binary) << std::string(bytes, 'x');
        return path / name;
    }
};

TEST(WheelCentreTest, TheCountOfFilesInWords) {
    LanguageGuard guard;
    struct Row {
        Language language;
        std::int64_t count;
        const char* text;
    };
    const Row rows[] = {
        {Language::en, 0, "0 files"},   {Language::en, 1, "1 file"},     {Language::en, 21, "21 files"},
        {Language::fr, 1, "1 fichier"}, {Language::fr, 2, "2 fichiers"}, {Language::ru, 1, "1 файл"},
        {Language::ru, 2, "2 файла"},   {Language::ru, 5, "5 файлов"},   {Language::ru, 11, "11 файлов"},
        {Language::ru, 12, "12 файлов"}, {Language::ru, 21, "21 файл"},   {Language::ru, 22, "22 файла"},
        {Language::uk, 2, "2 файли"},   {Language::uk, 3, "3 файли"},    {Language::uk, 5, "5 файлів"},
    };
    for (const auto& row : rows) {
        setCurrentLanguage(row.language);
        EXPECT_EQ(FormatPhrases::files(row.count), row.text) << row.count;
    }
}

TEST(WheelCentreTest, NameSourceAndFactsFollowTheFiles) {
    LanguageGuard guard;
    setCurrentLanguage(Language::en);
    TempDir dir;
    WheelModel model;
    EXPECT_EQ(WheelCentre::name(model), "0 files");
    EXPECT_EQ(WheelCentre::source(model), "0 files");
    EXPECT_EQ(WheelCentre::facts(model), "");

    model.setFiles({dir.write("photo.heic", 2500)});
    EXPECT_EQ(WheelCentre::name(model), "photo.heic");
    EXPECT_EQ(WheelCentre::source(model), "HEIC");
    EXPECT_EQ(WheelCentre::facts(model), "HEIC · " + Say::bytes(2500));

    model.setFiles({dir.write("a.png", 10), dir.write("b.PNG", 10), dir.write("c.png", 10)});
    EXPECT_EQ(WheelCentre::name(model), "3 files");
    EXPECT_EQ(WheelCentre::source(model), "PNG");

    model.setFiles({dir.write("a.png", 10), dir.write("d.jpg", 20)});
    EXPECT_EQ(WheelCentre::source(model), "2 files");
    EXPECT_EQ(WheelCentre::facts(model), Say::bytes(30));

    // An empty extension is no kind; sizes adding up to nothing show no size.
    model.setFiles({dir.write("e.png", 0), dir.write("README", 0)});
    EXPECT_EQ(WheelCentre::source(model), "PNG");
    EXPECT_EQ(WheelCentre::facts(model), "PNG");
    model.setFiles({dir.path / "gone.png"});
    EXPECT_EQ(WheelCentre::facts(model), "PNG");
}

TEST(WheelCentreTest, TheCardFallsThroughPositionsOutsideThePlan) {
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png}}}));
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::files);
    model.setGroup(1);
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::group);
    model.setHighlighted(3);
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::group);
    model.setHighlighted(-1);
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::group);
    model.setHighlighted(2);
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::format);
    model.setGroup(2);
    model.setHighlighted(std::nullopt);
    EXPECT_EQ(WheelCentre::card(model), WheelCentre::Card::files);
}

QPointF viewAt(double degrees, double radius) {
    const double theta = degrees * 3.14159265358979323846 / 180;
    return {250 + radius * std::sin(theta), 250 - radius * std::cos(theta)};
}

TEST(WheelViewTest, BlocksAreRingSectorsWithGaps) {
    const QRectF frame(0, 0, 500, 500);
    const QPainterPath ring = WheelBlock{0, 360, 118, 214, 0.9}.path(frame);
    for (double degrees : {0.0, 90.0, 180.0, 271.0}) {
        EXPECT_TRUE(ring.contains(viewAt(degrees, 150))) << degrees;
        EXPECT_FALSE(ring.contains(viewAt(degrees, 100))) << degrees;
        EXPECT_FALSE(ring.contains(viewAt(degrees, 220))) << degrees;
    }
    // From 12 o'clock clockwise: 30° to 60° sits right of the top.
    const QPainterPath block = WheelBlock{30, 60, 118, 214, 0.9}.path(frame);
    EXPECT_TRUE(block.contains(viewAt(45, 160)));
    EXPECT_TRUE(block.contains(viewAt(31.5, 200)));
    EXPECT_FALSE(block.contains(viewAt(30.4, 200)));  // the gap
    EXPECT_FALSE(block.contains(viewAt(59.6, 200)));
    EXPECT_FALSE(block.contains(viewAt(-45, 160)));   // the mirror side
    EXPECT_FALSE(block.contains(viewAt(45, 110)));
    EXPECT_FALSE(block.contains(viewAt(45, 216)));
}

QImage render(const WheelModel& model) {
    QImage image(500, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    WheelView::paint(painter, model);
    painter.end();
    return image;
}

int brightness(const QImage& image, QPointF point) {
    const QColor c = image.pixelColor(point.toPoint());
    return c.red() + c.green() + c.blue();
}

TEST(WheelViewTest, TheHighlightedBlockIsLitAndPushedOutward) {
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png, F::tiff}}}));
    model.setShown(true);
    // Span 90°: the first block's middle is viewAt 45°; sample its edge area outside the label.
    const QPointF inner = viewAt(20, 125);
    const QImage rest = render(model);
    model.setHighlighted(0);
    const QImage lit = render(model);
    EXPECT_GT(brightness(lit, inner), brightness(rest, inner) + 60);
    // Pushed 8 points outward: beyond the resting outer radius along the middle angle.
    EXPECT_GT(brightness(lit, viewAt(20, 219)), brightness(rest, viewAt(20, 219)) + 60);
    // Its neighbour in the lit group rests brighter; a format of another group is untouched.
    EXPECT_GT(brightness(lit, viewAt(110, 125)), brightness(rest, viewAt(110, 125)));
    EXPECT_EQ(brightness(lit, viewAt(200, 125)), brightness(rest, viewAt(200, 125)));
}

TEST(WheelViewTest, AHiddenWheelDrawsNothing) {
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}}));
    model.setHighlighted(0);
    const QImage hidden = render(model);
    QImage black(500, 500, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    EXPECT_EQ(hidden, black);
    model.setShown(true);
    EXPECT_NE(render(model), black);
}

QImage frameImage(WheelPainter& painter, const WheelModel& model, const WheelMotion::Frame& frame, double dpr) {
    QImage image(static_cast<int>(500 * dpr), static_cast<int>(500 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    QPainter p(&image);
    painter.paint(p, model, frame);
    p.end();
    return image;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(WheelViewTest, PicturesOfThePartsDrawTheSameWheelAsDrawingItStraight) {
    LanguageGuard guard;
    setCurrentLanguage(Language::en);
    TempDir dir;
    const fs::path photo = dir.write("IMG_1.png", 300);
    struct State {
        const char* name;
        WheelPlan plan;
        std::optional<std::int64_t> highlighted, group, chosen;
        bool fromClipboard = false;
    };
    const WheelPlan photoPlan({{G::photo, {F::jpeg, F::heic, F::avif}}, {G::lossless, {F::png, F::tiff}}, {G::pro, {F::psd, F::exr}}});
    // 16 formats: compact labels, numbers only on the first nine.
    const WheelPlan crowded({{G::photo, {F::jpeg, F::heic, F::avif, F::png, F::tiff, F::bmp, F::pdf, F::icns}},
                             {G::pro, {F::ico, F::gif, F::psd, F::jp2, F::tga, F::exr, F::mp4, F::mov}}});
    const State states[] = {
        {"viewAt rest", photoPlan, {}, {}, {}},
        {"a format lit", photoPlan, 0, {}, {}},
        {"a group lit", photoPlan, {}, 2, {}},
        {"crowded", crowded, 12, {}, {}, true},
        {"one format", WheelPlan({{G::photo, {F::jpeg}}}), 0, {}, {}},
    };
    for (const double dpr : {1.0, 2.0})
        for (const auto& state : states) {
            WheelModel model;
            model.setFiles({photo});
            model.setPlan(state.plan);
            model.setHighlighted(state.highlighted);
            model.setGroup(state.group);
            model.setChosen(state.chosen);
            model.setFromClipboard(state.fromClipboard);
            model.setShown(true);
            const auto frame = WheelMotion::Frame::settled(model);
            WheelPainter cached;
            WheelPainter straight(false);
            const QImage first = frameImage(cached, model, frame, dpr);
            // Only the rounding of copying a picture over another may differ.
            EXPECT_LE(largestDifference(first, frameImage(straight, model, frame, dpr)), 2) << state.name << " viewAt " << dpr;
            EXPECT_EQ(frameImage(cached, model, frame, dpr), first) << state.name << " viewAt " << dpr;
        }
}

TEST(WheelViewTest, APickedBlockGrowsAwayFromTheCentre) {
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png, F::tiff}}}));
    model.setShown(true);
    model.setHighlighted(0);
    const QImage lit = render(model);
    model.setChosen(0);
    const QImage picked = render(model);
    // Pushed 8 points and grown by 5 % about the centre: its outer edge viewAt about 233 points.
    EXPECT_GT(brightness(picked, viewAt(45, 228)), brightness(lit, viewAt(45, 228)) + 60);
    // The other blocks stay where they are.
    EXPECT_EQ(brightness(picked, viewAt(200, 125)), brightness(lit, viewAt(200, 125)));
}

TEST(WheelViewTest, AGrowingWheelIsSmallerAndFainterAndAMovingBlockIsOnItsWay) {
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png, F::tiff}}}));
    model.setShown(true);
    WheelPainter painter;
    auto frame = WheelMotion::Frame::settled(model);
    const QImage shown = frameImage(painter, model, frame, 1);
    frame.appear = 0.5;
    const QImage growing = frameImage(painter, model, frame, 1);
    const QImage grey = [] {
        QImage image(500, 500, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        return image;
    }();
    // The disc's shadow viewAt 240 points lies outside a wheel viewAt 0.93 of its size.
    EXPECT_NE(shown.pixel(viewAt(90, 240).toPoint()), grey.pixel(viewAt(90, 240).toPoint()));
    EXPECT_EQ(growing.pixel(viewAt(90, 240).toPoint()), grey.pixel(viewAt(90, 240).toPoint()));
    // Half faded: between the grey behind it and the wheel itself.
    const int middle = brightness(growing, viewAt(45, 150));
    EXPECT_LT(std::abs(middle - (brightness(shown, viewAt(45, 150)) + brightness(grey, viewAt(45, 150))) / 2), 12);

    // A block half way to lit sits half way out, and is half as bright as a lit one.
    frame = WheelMotion::Frame::settled(model);
    frame.highlight[0] = 0.5;
    const QImage halfway = frameImage(painter, model, frame, 1);
    frame.highlight[0] = 1;
    const QImage lit = frameImage(painter, model, frame, 1);
    EXPECT_GT(brightness(halfway, viewAt(45, 216)), brightness(shown, viewAt(45, 216)) + 30);
    EXPECT_LT(brightness(halfway, viewAt(45, 216)), brightness(lit, viewAt(45, 216)) - 30);
}

TEST(WheelViewTest, TheViewGrowsInOnTheLoopsClockAndThenShowsTheModelAsItStands) {
    ManualRunLoop loop;
    WheelModel model;
    model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png, F::tiff}}}));
    WheelView view(model, loop);
    model.setShown(true);
    EXPECT_TRUE(view.motion().moving());
    loop.advance(std::chrono::milliseconds(50));
    const QImage early = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view.motion().moving());
    const QImage settled = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_NE(early, settled);
    QImage still(settled.size(), QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    QPainter painter(&still);
    WheelView::paint(painter, model);
    painter.end();
    EXPECT_LE(largestDifference(settled, still), 2);
}

TEST(WheelViewTest, TheDumpWritesThreePicturesAndLeavesNoSamples) {
    TempDir out;
    TempDir tmp;
    const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    const bool ok = FormatWheelRender::dump(out.path);
    if (saved.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_TRUE(ok);
    for (const char* name : {"panels-format-wheel.png", "panels-format-wheel-lit.png", "panels-format-wheel-video.png"}) {
        const QImage image(QString::fromStdString((out.path / name).string()));
        EXPECT_EQ(image.size(), QSize(1000, 1000)) << name;
    }
    const QImage rest(QString::fromStdString((out.path / "panels-format-wheel.png").string()));
    const QImage lit(QString::fromStdString((out.path / "panels-format-wheel-lit.png").string()));
    EXPECT_NE(rest, lit);
    EXPECT_TRUE(fs::is_empty(tmp.path));

    // An unwritable folder: false, nothing thrown.
    EXPECT_FALSE(FormatWheelRender::dump(out.path / "missing" / "deeper"));
}

} // namespace
} // namespace pelmora
