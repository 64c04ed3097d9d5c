// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/IslandMascotSlot.h"
#include "island/IslandRoot.h"
#include "island/NoticeRow.h"
#include "platform/kit/Palette.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>

using pelmora::HUDRow;
using pelmora::IslandHUD;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::LevelPill;
using pelmora::NoticeRow;
using pelmora::Palette;

namespace {

void click(QWidget& w, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

QImage picture(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The row is drawn over the island's black; no window background of its own.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Log {
    std::vector<std::string> calls;
    std::function<void()> note(std::string what) {
        return [this, what] { calls.push_back(what); };
    }
};

IslandNotice make(Log& log, bool action, bool actionTitle, bool second, bool secondTitle) {
    IslandNotice n("checkmark.seal.fill", QColor(90, 200, 120), "Copied");
    if (action)
        n.action = log.note("action");
    if (actionTitle)
        n.actionTitle = "Open";
    if (second)
        n.second = log.note("second");
    if (secondTitle)
        n.secondTitle = "Later";
    return n;
}

TEST(NoticeRowTest, ButtonsAndTaps) {
    struct Row {
        const char* name;
        bool action, actionTitle, second, secondTitle;
        bool buttons, secondShown;
        std::vector<std::string> bodyTap; // what a tap on the title does
    };
    const Row rows[] = {
        {"plain", false, false, false, false, false, false, {"dismiss"}},
        {"one button", true, true, false, false, true, false, {"dismiss"}},
        {"title without action", false, true, true, true, false, false, {}},
        {"action without title", true, false, true, true, false, false, {}},
        {"second title without second", true, true, false, true, true, false, {}},
        {"two buttons", true, true, true, true, true, true, {}},
    };
    for (const Row& row : rows) {
        Log log;
        NoticeRow view(make(log, row.action, row.actionTitle, row.second, row.secondTitle), log.note("dismiss"));
        view.resize(420, 54);
        EXPECT_EQ(view.height(), 54) << row.name;
        EXPECT_EQ(view.showsButtons(), row.buttons) << row.name;
        EXPECT_EQ(!view.secondButton().isEmpty(), row.secondShown) << row.name;
        click(view, {80, 27});
        EXPECT_EQ(log.calls, row.bodyTap) << row.name;
        if (row.buttons) {
            log.calls.clear();
            EXPECT_EQ(view.mainButton().height(), 26) << row.name;
            EXPECT_EQ(view.mainButton().right(), 420 - 16) << row.name;
            click(view, view.mainButton().center());
            EXPECT_EQ(log.calls, (std::vector<std::string>{"action", "dismiss"})) << row.name;
        }
        if (row.secondShown) {
            log.calls.clear();
            EXPECT_LT(view.secondButton().right(), view.mainButton().left()) << "the second stands left";
            click(view, view.secondButton().center());
            EXPECT_EQ(log.calls, (std::vector<std::string>{"second", "dismiss"}));
        }
    }
}

TEST(NoticeRowTest, LevelNoticeShowsTheBarAndNoButtons) {
    Log log;
    IslandNotice n = make(log, true, true, false, false);
    n.level = 0.5;
    NoticeRow view(n, log.note("dismiss"));
    view.resize(420, 54);
    EXPECT_FALSE(view.showsButtons());
    EXPECT_EQ(view.levelRect().width(), 110);
    EXPECT_EQ(view.levelRect().right(), 420 - 16);
    const QImage image = picture(view);
    // Half of the bar in the tint, the rest the track.
    const int y = int(view.levelRect().center().y());

    EXPECT_GT(image.pixelColor(int(view.levelRect().left()) + 20, y).green(), 150);
    EXPECT_LT(image.pixelColor(int(view.levelRect().right()) - 10, y).green(), 60);
}

TEST(NoticeRowTest, BadgeAndTextLayout) {
    Log log;
    IslandNotice n = make(log, false, false, false, false);
    n.title = std::string(300, 'W');
    n.detail = std::string(300, 'd');
    NoticeRow plain(n, nullptr);
    plain.resize(420, 54);
    EXPECT_EQ(plain.badgeRect(), QRectF(16, 10, 34, 34));
    EXPECT_EQ(plain.height(), 54) << "long texts stay on one line";
    EXPECT_NEAR(plain.textWidth(), 420 - 16 - 34 - 12 - 8 - 16, 0.5);
    const QImage image = picture(plain);
    EXPECT_GT(image.pixelColor(33, 27).green(), 30) << "the tinted circle";

    n.mascot = pelmora::PandaMood::done;
    NoticeRow withMascot(n, nullptr);
    withMascot.resize(420, 54);
    EXPECT_EQ(withMascot.badgeRect().width(), 52);

    IslandNotice empty = make(log, false, false, false, false);
    empty.title.clear();
    NoticeRow blank(empty, nullptr);
    blank.resize(420, 54);
    picture(blank); // draws without a title
}

TEST(NoticeRowTest, MascotSlotIsFilledByTheMascotView) {
    int made = 0;
    pelmora::IslandMascotSlot::maker() = [&made](pelmora::PandaMood, double size, const QColor&, QWidget* parent) {
        ++made;
        auto* w = new QWidget(parent);
        w->resize(int(size), int(size));
        return w;
    };
    Log log;
    IslandNotice n = make(log, false, false, false, false);
    n.mascot = pelmora::PandaMood::done;
    NoticeRow view(n, nullptr);
    view.resize(420, 54);
    pelmora::IslandMascotSlot::maker() = nullptr;
    EXPECT_EQ(made, 1);
}

TEST(LevelPillTest, FillClampsAndKeepsADot) {
    struct Row {
        double value;
        double fill;
    };
    for (const Row& row : {Row{-0.2, 6}, Row{0, 6}, Row{0.5, 50}, Row{1.3, 100}, Row{std::nan(""), 6}})
        EXPECT_EQ(LevelPill::fillWidth(row.value, 100), row.fill) << row.value;
}

TEST(HUDRowTest, MutedAndNot) {
    pelmora::test::CurrentLanguage english{pelmora::Language::en};
    HUDRow loud(IslandHUD{"speaker.wave.2.fill", "Speakers", 0.43, false});
    loud.resize(420, 54);
    EXPECT_EQ(loud.amount(), "43%");
    HUDRow muted(IslandHUD{"speaker.slash.fill", "Speakers", 0.43, true});
    muted.resize(420, 54);
    EXPECT_EQ(muted.amount(), "—");
    const QImage a = picture(loud), b = picture(muted);
    EXPECT_GT(a.pixelColor(33 - 13, 27).red(), b.pixelColor(33 - 13, 27).red()) << "a dimmer circle when muted";
    EXPECT_GT(b.pixelColor(33 - 13, 27).red(), 0);
}

class PeekRows : public pelmora::test::HubFixture {
protected:
    PeekRows() { makeModel(); }
};

TEST_F(PeekRows, RootShowsTheRowThatApplies) {
    IslandModel& island = model->hub().island();
    island.setNotch({200, 32});
    pelmora::IslandRoot root(model->hub(), island);
    root.resize(720, 300);
    EXPECT_EQ(root.peekRow(), nullptr);
    IslandNotice first("info.circle.fill", Qt::white, "One");
    island.post(first);
    auto* row = dynamic_cast<NoticeRow*>(root.peekRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->notice().title, "One");
    island.show(IslandHUD{"speaker.wave.2.fill", "Speakers", 0.4, false});
    EXPECT_NE(dynamic_cast<HUDRow*>(root.peekRow()), nullptr) << "the level wins over the notice";
    island.endHUD();
    ASSERT_NE(dynamic_cast<NoticeRow*>(root.peekRow()), nullptr);
    root.settle();
    EXPECT_EQ(root.peekRow()->geometry(), QRect(160, 32, 400, 54)) << "below the notch, inside the ears";
    island.dismissNotice();
    EXPECT_EQ(root.peekRow(), nullptr);
}

} // namespace
