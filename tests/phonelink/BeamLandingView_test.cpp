// SPDX-License-Identifier: MIT
#include "phonelink/BeamCardFace.h"
#include "phonelink/BeamLandingView.h"

#include "host/ManualRunLoop.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;
using pelmora::BeamCardFace;
using pelmora::BeamItem;
using pelmora::BeamLandingModel;
using pelmora::BeamLandingView;
using pelmora::ManualRunLoop;
using pelmora::Point;
using pelmora::Size;
using Kind = pelmora::BeamItem::Kind;
using Side = pelmora::BeamItem::Side;
using Stage = pelmora::BeamLandingModel::Stage;

namespace {

const Size kViewScreen{800, 500};

BeamItem viewItem(Kind kind, bool near, std::optional<Side> side = std::nullopt) {
    return BeamItem{.id = "b", .kind = kind, .url = "https://www.example.org/page", .from = "Phone", .side = side,
                    .near = near};
}

QImage picture() {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(QColor(20, 160, 60));
    image.setDevicePixelRatio(2);
    return image;
}

QImage render(BeamLandingView& view) {
    QImage image(int(kViewScreen.width), int(kViewScreen.height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.paintLanding(painter);
    return image;
}

TEST(BeamLandingView, StartPointsAndStageLooks) {
    const std::tuple<bool, Side, Point> starts[] = {
        {true, Side::left, {30, 310}},       {true, Side::right, {770, 310}},  {true, Side::bottom, {400, 470}},
        {true, Side::top, {400, 30}},        {false, Side::left, {-280, 260}}, {false, Side::right, {1080, 260}},
        {false, Side::bottom, {400, 619}},   {false, Side::top, {400, -119}},
    };
    for (const auto& [near, side, point] : starts) {
        const BeamLandingModel model(viewItem(Kind::link, near, side), "Phone", {}, {}, kViewScreen, false);
        const Point s = BeamLandingView::start(model);
        EXPECT_NEAR(s.x, point.x, 1e-9) << int(side) << near;
        EXPECT_NEAR(s.y, point.y, 1e-9) << int(side) << near;
    }
    const BeamLandingModel near(viewItem(Kind::link, true), "Phone", {}, {}, kViewScreen, true);
    const auto flash = BeamLandingView::cardLook(near, Stage::flash);
    EXPECT_EQ(flash.scale, 0.1);
    EXPECT_EQ(flash.angle3D, 58); // from the bottom
    EXPECT_EQ(flash.blur, 14);
    EXPECT_EQ(flash.opacity, 0);
    const auto gone = BeamLandingView::cardLook(near, Stage::gone);
    EXPECT_EQ(gone.position, BeamLandingView::target(kViewScreen));
    EXPECT_EQ(gone.scale, 1.12);
    EXPECT_EQ(gone.blur, 6);
    const BeamLandingModel far(viewItem(Kind::link, false), "Phone", {}, {}, kViewScreen, false);
    const auto farFlash = BeamLandingView::cardLook(far, Stage::flash);
    EXPECT_EQ(farFlash.angleFlat, 13); // from the right
    EXPECT_EQ(farFlash.opacity, 1);
    EXPECT_EQ(farFlash.scale, 0.82);
    EXPECT_EQ(BeamLandingView::cardLook(far, Stage::gone).position, (Point{400, 16}));
    EXPECT_EQ(BeamLandingView::cardLook(far, Stage::arrived).glow, 0.25);
}

TEST(BeamLandingView, Captions) {
    ManualRunLoop loop;
    BeamLandingModel pic(viewItem(Kind::image, true), "Anna's phone", picture(), {}, kViewScreen, false);
    EXPECT_EQ(BeamLandingView(loop, pic).caption().toStdString(), "From Anna's phone · Drag it anywhere");
    BeamLandingModel opening(viewItem(Kind::link, true), "P", {}, {}, kViewScreen, true);
    EXPECT_EQ(BeamLandingView(loop, opening).caption().toStdString(), "From P · Opening example.org");
    BeamLandingModel plain(viewItem(Kind::link, false), "P", {}, {}, kViewScreen, false);
    EXPECT_EQ(BeamLandingView(loop, plain).caption().toStdString(), "From P");
    BeamLandingModel undecoded(viewItem(Kind::image, false), "<b>P</b>", {}, {}, kViewScreen, false);
    EXPECT_EQ(BeamLandingView(loop, undecoded).caption().toStdString(), "From <b>P</b>");
}

TEST(BeamLandingView, AFarLinkGlowsAtItsEdgeThenFliesIn) {
    ManualRunLoop loop;
    BeamLandingModel model(viewItem(Kind::link, false), "Phone", {}, {}, kViewScreen, false);
    BeamLandingView view(loop, model);
    EXPECT_EQ(qAlpha(render(view).pixel(790, 260)), 0); // waiting: nothing
    model.setStage(Stage::flash);
    loop.advance(300ms);
    QImage frame = render(view);
    EXPECT_GT(qAlpha(frame.pixel(797, 260)), 150); // the edge light on the right
    EXPECT_GT(view.ghost(1).second, 0.2);
    EXPECT_EQ(qAlpha(frame.pixel(400, 215)), 0);    // the card waits outside the screen

    view.setTransition({0.5, pelmora::KeyframeTrack::Curve::easeOut, std::nullopt});
    model.setStage(Stage::arrived);
    loop.advance(100ms);
    EXPECT_LT(view.captionOpacity(), 0.01); // the caption waits 0.3 s
    loop.advance(1900ms);
    frame = render(view);
    EXPECT_NEAR(view.currentLook().position.x, 400, 1e-9);
    EXPECT_EQ(qAlpha(frame.pixel(400, 215)), 255); // the card at the target
    EXPECT_EQ(qAlpha(frame.pixel(797, 260)), 0);   // the edge light has gone
    EXPECT_NEAR(view.captionOpacity(), 1, 1e-9);
    const int captionY = int(215 + 170 / 2 + 34);
    EXPECT_GT(qAlpha(frame.pixel(400, captionY)), 100);
    // The caption's plate hides the window behind it, so that window's text does not compete with
    // the caption's: over white and over black, its ground above the letters differs little.
    const auto groundOver = [&](QColor behind) {
        QImage over(int(kViewScreen.width), int(kViewScreen.height), QImage::Format_ARGB32_Premultiplied);
        over.fill(behind);
        QPainter painter(&over);
        view.paintLanding(painter);
        painter.end();
        return over.pixelColor(400, captionY - 12);
    };
    EXPECT_LE(groundOver(Qt::white).red() - groundOver(Qt::black).red(), 0.15 * 255)
        << "the window behind shows through the caption";

    model.setStage(Stage::gone);
    loop.advance(2s);
    frame = render(view);
    EXPECT_EQ(qAlpha(frame.pixel(400, 215)), 0);
    EXPECT_EQ(view.captionOpacity(), 0);
}

TEST(BeamLandingView, ANearPictureBurstsAndDocks) {
    ManualRunLoop loop;
    BeamLandingModel model(viewItem(Kind::image, true), "Phone", picture(), {}, kViewScreen, false);
    BeamLandingView view(loop, model);
    model.setStage(Stage::flash);
    model.setBurst();
    loop.advance(200ms);
    QImage frame = render(view);
    EXPECT_GT(qAlpha(frame.pixel(400, 495)), 100); // the flash at the bottom middle
    EXPECT_EQ(view.edgeGlowOpacity(), 0);            // near items have no edge light...

    model.setStage(Stage::arrived);
    model.setGlint();
    loop.advance(3s);
    frame = render(view);
    // The picture is on the card: green at the target.
    const QRgb centre = frame.pixel(400, 215);
    EXPECT_GT(qGreen(centre), qRed(centre) + 60);

    model.setDock({700, 420}, 0.3);
    model.setStage(Stage::docked);
    loop.advance(2s);
    EXPECT_EQ(view.currentLook().position, (Point{700, 420}));
    EXPECT_NEAR(view.currentLook().scale, 0.3, 1e-9);
    EXPECT_NEAR(view.currentLook().shadowOpacity, 0.3, 1e-9);
}

TEST(BeamLandingView, TheCardTakesThePixelsOfAScreenOfScaleTwo) {
    // A picture of one-pixel stripes at scale 2: a card drawn one pixel per point would grey them.
    QImage stripes(880, 660, QImage::Format_ARGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    stripes.setDevicePixelRatio(2);
    ManualRunLoop loop;
    BeamLandingModel model(viewItem(Kind::image, true), "Phone", stripes, {}, kViewScreen, false);
    BeamLandingView view(loop, model);
    model.setStage(Stage::flash);
    loop.advance(200ms);
    model.setStage(Stage::arrived);
    loop.advance(3s);
    ASSERT_EQ(view.currentLook().scale, 1);
    QImage frame(int(kViewScreen.width * 2), int(kViewScreen.height * 2), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    view.paintLanding(painter);
    painter.end();
    int largest = 0;
    for (int x = 780; x < 820; ++x)
        largest = std::max(largest, std::abs(qGreen(frame.pixel(x, 430)) - qGreen(frame.pixel(x + 1, 430))));
    EXPECT_GT(largest, 120);
}

// Wherever it is drawn the card is rounded, and a right-to-left text reads from the right.
TEST(BeamCardFace, RoundedWithARightToLeftTextFromTheRight) {
    struct Case {
        std::string text;
        bool fromRight;
    };
    for (const Case& c : {Case{"Meet at the north entrance at seven", false},
                          Case{"نلتقي عند المدخل الشمالي في السابعة", true}}) {
        BeamItem text = viewItem(Kind::text, true);
        text.url.reset();
        text.text = c.text;
        const BeamLandingModel model(text, "Phone", {}, {}, kViewScreen, false);
        const Size card = model.cardSize();
        QImage face(int(card.width), int(card.height), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        BeamCardFace::paint(painter, QRectF(0, 0, card.width, card.height), model);
        painter.end();
        EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0) << "a rounded corner";
        EXPECT_EQ(qAlpha(face.pixel(face.width() - 1, face.height() - 1)), 0);
        EXPECT_EQ(qAlpha(face.pixel(face.width() / 2, face.height() / 2)), 255);
        // The text's light pixels below the quotation mark: the margin on its starting side is the
        // card's padding, the other one wider.
        int first = face.width(), last = -1;
        for (int y = 60; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                if (qGray(face.pixel(x, y)) > 150) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, first) << c.text;
        const int leftMargin = first, rightMargin = face.width() - 1 - last;
        EXPECT_LT(c.fromRight ? rightMargin : leftMargin, 30) << c.text;
        EXPECT_GT(c.fromRight ? leftMargin : rightMargin, 40) << c.text;
    }
}

TEST(BeamCardFace, VideoLinksAndTitles) {
    const std::pair<std::string, bool> links[] = {
        {"https://www.youtube.com/watch?v=1", true}, {"https://m.youtube.com/watch?v=1", true},
        {"https://music.youtube.com/x", true},       {"https://youtu.be/abc", true},
        {"https://vimeo.com/1", true},               {"https://youtube.fr/watch", false},
        {"https://example.org/youtube.com", false},
    };
    for (const auto& [url, video] : links) {
        BeamItem link = viewItem(Kind::link, false);
        link.url = url;
        EXPECT_EQ(BeamCardFace::isVideo(link), video) << url;
    }
    BeamItem link = viewItem(Kind::link, false);
    EXPECT_EQ(BeamCardFace::linkTitle(link), "example.org");
    link.title = "A title";
    EXPECT_EQ(BeamCardFace::linkTitle(link), "A title");
    link.title.reset();
    link.url = "ftp://files.example.org/x";
    EXPECT_EQ(BeamCardFace::linkTitle(link), "ftp://files.example.org/x");
}

} // namespace
