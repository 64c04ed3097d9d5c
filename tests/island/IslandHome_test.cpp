// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "CurrentLanguage.h"

#include "island/IslandHome.h"
#include "island/IslandTiles.h"
#include "island/PandaPhrases.h"
#include "island/TimerBlock.h"
#include "island/TimerCenter.h"
#include "platform/kit/Palette.h"

#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>

using pelmora::IslandHome;
using pelmora::IslandTile;
using pelmora::Palette;
using pelmora::PresetChip;
using pelmora::RoundIcon;
using pelmora::SmallAction;
using pelmora::TimerBlock;
using pelmora::TimerCenter;
using pelmora::TimerRow;

namespace {

void click(QWidget& w) {
    const QPointF at = QRectF(w.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

void homeHover(QWidget& w, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &leave);
    }
}

QImage homeShot(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(QRgb a, const QColor& b, int tolerance = 12) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

TEST(IslandTiles, SmallActionIsOneLineTwentyTwoHighAndTurnsInkWhenHovered) {
    int runs = 0;
    SmallAction plain("Join", std::nullopt, [&runs] { ++runs; });
    SmallAction symbol("Join", std::string("video.fill"), [] {});
    SmallAction longer(std::string(200, 'w'), std::nullopt, [] {});
    EXPECT_EQ(plain.sizeHint().height(), 22);
    EXPECT_EQ(longer.sizeHint().height(), 22);
    EXPECT_GT(symbol.sizeHint().width(), plain.sizeHint().width());
    EXPECT_GT(longer.sizeHint().width(), 1000) << "never wraps";
    plain.resize(plain.sizeHint());
    const QPoint edge(4, 11);
    EXPECT_TRUE(near(homeShot(plain).pixel(edge), Palette::accent()));
    homeHover(plain, true);
    EXPECT_TRUE(plain.hovered());
    EXPECT_TRUE(near(homeShot(plain).pixel(edge), Palette::ink()));
    click(plain);
    EXPECT_EQ(runs, 1);
}

TEST(IslandTiles, RoundIconBrightensWhenHoveredAndTellsItsHelp) {
    int runs = 0;
    RoundIcon icon("xmark", "Cancel", [&runs] { ++runs; });
    EXPECT_EQ(icon.size(), QSize(22, 22));
    EXPECT_EQ(icon.toolTip(), "Cancel");
    const QPoint disc(4, 11); // inside the circle, clear of the symbol
    const int before = qRed(homeShot(icon).pixel(disc));
    homeHover(icon, true);
    const int after = qRed(homeShot(icon).pixel(disc));
    EXPECT_NEAR(before, 255 * 0.07, 3);
    EXPECT_NEAR(after, 255 * 0.14, 3);
    click(icon);
    EXPECT_EQ(runs, 1);
}

TEST(IslandTiles, TileSpansTheWidthWithItsContentInset) {
    auto* content = new QWidget;
    content->setFixedWidth(40);
    IslandTile tile(content);
    tile.resize(300, 60);
    tile.setAttribute(Qt::WA_DontShowOnScreen);
    tile.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(content->x(), IslandTile::insetX) << "at the leading edge";
    const QImage image = homeShot(tile);
    EXPECT_NEAR(qRed(image.pixel(150, 30)), 255 * 0.06, 3) << "the card";
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0) << "rounded corner";
}

class Timers : public pelmora::test::HubFixture {
protected:
    Timers() { makeModel(); }
    TimerCenter& timers() { return model->hub().timers(); }
    std::unique_ptr<TimerBlock> block() {
        auto made = std::make_unique<TimerBlock>(timers(), loop);
        made->resize(300, 80);
        return made;
    }
};

TEST_F(Timers, WithoutTimersThePresetsStartOne) {
    auto view = block();
    std::vector<double> lengths;
    for (PresetChip* chip : view->presetChips())
        lengths.push_back(chip->minutes());
    EXPECT_EQ(lengths, (std::vector<double>{1, 5, 10, 25, 45}));
    EXPECT_TRUE(view->rows().empty());
    ASSERT_NE(view->menu(), nullptr);
    const auto items = view->menu()->actions();
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items.back()->text().toStdString(), TimerCenter::label(3600));
    PresetChip* ten = view->presetChips()[2];
    EXPECT_EQ(ten->toolTip().toStdString(), TimerCenter::label(600));
    EXPECT_EQ(ten->height(), 22);
    EXPECT_GE(ten->minimumWidth(), 26);
    ten->resize(30, 22);
    EXPECT_TRUE(near(homeShot(*ten).pixel(15, 2), QColor(20, 20, 20), 20)) << "faint capsule";
    homeHover(*ten, true);
    EXPECT_TRUE(near(homeShot(*ten).pixel(15, 2), Palette::accent()));
    click(*ten);
    ASSERT_EQ(timers().timers().size(), 1u);
    EXPECT_DOUBLE_EQ(timers().timers()[0].total, 600);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->menu(), nullptr);
}

TEST_F(Timers, TheMenuAddsAnyPresetLength) {
    auto view = block();
    view->menu()->actions()[4]->trigger();
    ASSERT_EQ(timers().timers().size(), 1u);
    EXPECT_DOUBLE_EQ(timers().timers()[0].total, 15 * 60);
}

TEST_F(Timers, RowsForTheFirstTwoTimersOnly) {
    const QUuid first = timers().add(5), second = timers().add(10), third = timers().add(25);
    auto view = block();
    auto ids = [&] {
        std::vector<QUuid> list;
        for (TimerRow* row : view->rows())
            list.push_back(row->id());
        return list;
    };
    EXPECT_EQ(ids(), (std::vector<QUuid>{first, second}));
    EXPECT_TRUE(view->presetChips().empty());
    EXPECT_EQ(view->moreText(), "+1 more timer") << "the third is told of";
    timers().cancel(first);
    EXPECT_EQ(ids(), (std::vector<QUuid>{second, third}));
    EXPECT_EQ(view->moreText(), "") << "every timer has its row";
    timers().add(1);
    timers().add(3);
    EXPECT_EQ(view->moreText(), "+2 more timers");
}

TEST(TimerPhrases, TheTimersWithoutARowAreCountedInFourLanguages) {
    using pelmora::Language;
    struct Row {
        Language language;
        const char* one;
        const char* two;
        const char* five;
    };
    const Row rows[] = {
        {Language::en, "+1 more timer", "+2 more timers", "+5 more timers"},
        {Language::ru, "ещё 1 таймер", "ещё 2 таймера", "ещё 5 таймеров"},
        {Language::uk, "ще 1 таймер", "ще 2 таймери", "ще 5 таймерів"},
        {Language::fr, "1 minuteur de plus", "2 minuteurs de plus", "5 minuteurs de plus"},
    };
    for (const Row& row : rows) {
        pelmora::test::CurrentLanguage language(row.language);
        EXPECT_EQ(pelmora::PandaPhrases::moreTimers(1), row.one);
        EXPECT_EQ(pelmora::PandaPhrases::moreTimers(2), row.two);
        EXPECT_EQ(pelmora::PandaPhrases::moreTimers(5), row.five);
    }
}

TEST_F(Timers, TheTimeLeftIsRoundedUp) {
    struct Case {
        double minutes;
        std::chrono::milliseconds passed;
        const char* text;
    };
    for (const Case& c : {Case{5, std::chrono::milliseconds(800), "5:00"}, Case{60, {}, "1:00:00"},
                          Case{1, std::chrono::milliseconds(59700), "0:01"}}) {
        const QUuid id = timers().add(c.minutes);
        TimerRow row(id, timers(), loop);
        loop.advance(c.passed);
        EXPECT_EQ(row.timeText(), c.text) << c.minutes;
        timers().cancel(id);
    }
}

TEST_F(Timers, RingingAndPausedRows) {
    const QUuid id = timers().add(1);
    auto view = block();
    view->resize(300, 60);
    auto symbols = [&] {
        std::vector<std::string> list;
        for (RoundIcon* b : view->rows().at(0)->buttons())
            list.push_back(b->symbol());
        return list;
    };
    EXPECT_EQ(symbols(), (std::vector<std::string>{"plus", "pause.fill", "xmark"}));
    timers().toggle(id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(symbols(), (std::vector<std::string>{"plus", "play.fill", "xmark"}));
    const std::string paused = view->rows().at(0)->timeText();
    loop.advance(std::chrono::seconds(20));
    EXPECT_EQ(view->rows().at(0)->timeText(), paused);
    EXPECT_GT(view->rows().at(0)->arc(), 0.99) << "keeps its arc";
    timers().toggle(id);
    timers().start();
    loop.advance(std::chrono::seconds(61));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(timers().timers().at(0).ringing);
    TimerRow* row = view->rows().at(0);
    EXPECT_EQ(row->timeText(), "Time is up");
    EXPECT_EQ(row->arc(), 0);
    EXPECT_EQ(symbols(), (std::vector<std::string>{"plus", "xmark"}));
    click(*row->buttons().front());
    EXPECT_FALSE(timers().timers().at(0).ringing) << "runs one more minute";
}

TEST_F(Timers, HomeShowsTheTimerBlockByItsSwitch) {
    IslandHome home(model->hub());
    home.resize(640, 186);
    EXPECT_NE(home.timerBlock(), nullptr);
    model->hub().settings.islandTimers = false;
    EXPECT_EQ(home.timerBlock(), nullptr);
    model->hub().settings.islandTimers = true;
    EXPECT_NE(home.timerBlock(), nullptr) << "present even with no timer";
}

} // namespace
