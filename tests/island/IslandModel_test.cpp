// SPDX-License-Identifier: MIT
#include "NoticeHelpers.h"

#include "host/ManualRunLoop.h"
#include "island/NotchShape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace islandtest;
using pelmora::IslandAnimation;
using pelmora::IslandHUD;
using pelmora::IslandModel;
using pelmora::IslandTab;
using pelmora::IslandVoice;
using pelmora::ManualRunLoop;
using Mode = IslandModel::Mode;

namespace {

struct Island : testing::Test {
    ManualRunLoop loop;
    IslandModel model{loop};
    std::vector<std::string> log;
    int modeChanges = 0;
    std::vector<IslandAnimation> animations;
    const IslandHUD volume{"speaker.wave.2.fill", "Speakers", 0.4, false};
    const IslandVoice listening{IslandVoice::Phase::listening, "what time"};

    Island() {
        model.onModeChange = [this] { ++modeChanges; };
        model.observe([this](IslandAnimation a) { animations.push_back(a); });
    }
    void clearCounts() {
        modeChanges = 0;
        animations.clear();
    }
};

// Each row: where the island starts, one operation, where it ends and whether the controller
// was told.
struct ModeRow {
    const char* name;
    std::function<void(IslandModel&)> before;
    std::function<void(IslandModel&)> operation;
    Mode mode;
    bool told;
};

const IslandHUD kHud{"speaker.wave.2.fill", "Speakers", 0.4, false};
const IslandVoice kVoice{IslandVoice::Phase::speaking, "It is noon"};
const QUuid kLive = QUuid::createUuid();
void nothing(IslandModel&) {}
void expanded(IslandModel& m) { m.expand(); }

std::vector<ModeRow> modeRows() {
    return {
        {"hud from collapsed peeks", nothing, [](IslandModel& m) { m.show(kHud); }, Mode::peek, true},
        {"voice from collapsed peeks", nothing, [](IslandModel& m) { m.show(kVoice); }, Mode::peek, true},
        {"live peek from collapsed peeks", nothing, [](IslandModel& m) { m.peek(kLive); }, Mode::peek, true},
        {"hud while expanded does nothing", expanded, [](IslandModel& m) { m.show(kHud); }, Mode::expanded,
         false},
        {"voice while expanded stays expanded", expanded, [](IslandModel& m) { m.show(kVoice); },
         Mode::expanded, true},
        {"live peek while expanded stays expanded", expanded, [](IslandModel& m) { m.peek(kLive); },
         Mode::expanded, true},
        {"expand from collapsed", nothing, [](IslandModel& m) { m.expand(); }, Mode::expanded, true},
        {"expand from a peek", [](IslandModel& m) { m.show(kVoice); }, [](IslandModel& m) { m.expand(); },
         Mode::expanded, true},
        {"collapse with nothing to peek", expanded, [](IslandModel& m) { m.collapse(); }, Mode::collapsed,
         true},
        {"collapse with a hud goes to peek",
         [](IslandModel& m) {
             m.show(kHud);
             m.expand();
         },
         [](IslandModel& m) { m.collapse(); }, Mode::peek, true},
        {"collapse while pinned is refused",
         [](IslandModel& m) {
             m.expand();
             m.setPinned(true);
         },
         [](IslandModel& m) { m.collapse(); }, Mode::expanded, false},
        {"collapse while holding is refused",
         [](IslandModel& m) {
             m.expand();
             m.hold();
         },
         [](IslandModel& m) { m.collapse(); }, Mode::expanded, false},
        {"the last content going folds the peek", [](IslandModel& m) { m.show(kHud); },
         [](IslandModel& m) { m.endHUD(); }, Mode::collapsed, true},
        {"voice ending leaves the peek while a hud remains",
         [](IslandModel& m) {
             m.show(kVoice);
             m.show(kHud);
         },
         [](IslandModel& m) { m.endVoice(); }, Mode::peek, true},
        {"hud ending leaves the peek while a live peek remains",
         [](IslandModel& m) {
             m.peek(kLive);
             m.show(kHud);
         },
         [](IslandModel& m) { m.endHUD(); }, Mode::peek, true},
        {"live peek ending never collapses an expanded island",
         [](IslandModel& m) {
             m.peek(kLive);
             m.expand();
         },
         [](IslandModel& m) { m.endPeek(kLive); }, Mode::expanded, true},
        {"voice ending never collapses an expanded island",
         [](IslandModel& m) {
             m.show(kVoice);
             m.expand();
         },
         [](IslandModel& m) { m.endVoice(); }, Mode::expanded, true},
        {"endPeek with another id changes nothing", [](IslandModel& m) { m.peek(kLive); },
         [](IslandModel& m) { m.endPeek(QUuid::createUuid()); }, Mode::peek, false},
        {"endPeek with no live peek changes nothing", nothing, [](IslandModel& m) { m.endPeek(kLive); },
         Mode::collapsed, false},
        {"endHUD with no hud changes nothing", nothing, [](IslandModel& m) { m.endHUD(); }, Mode::collapsed,
         false},
        {"endVoice with no voice changes nothing", nothing, [](IslandModel& m) { m.endVoice(); },
         Mode::collapsed, false},
        {"release after hold reports", [](IslandModel& m) { m.hold(); }, [](IslandModel& m) { m.release(); },
         Mode::collapsed, true},
        {"release without hold is silent", nothing, [](IslandModel& m) { m.release(); }, Mode::collapsed,
         false},
        {"hold does not report", nothing, [](IslandModel& m) { m.hold(); }, Mode::collapsed, false},
    };
}

TEST_F(Island, ModesMoveOnlyAsTheTableSays) {
    for (const ModeRow& row : modeRows()) {
        ManualRunLoop l;
        IslandModel m(l);
        int told = 0;
        m.onModeChange = [&] { ++told; };
        row.before(m);
        told = 0;
        row.operation(m);
        EXPECT_EQ(m.mode(), row.mode) << row.name;
        EXPECT_EQ(told > 0, row.told) << row.name;
    }
}

TEST_F(Island, RefusedCollapseLeavesEverythingAsItWas) {
    model.expand(IslandTab::files);
    model.show(listening);
    model.post(make(plain("A"), log));
    model.setPinned(true);
    clearCounts();
    model.collapse();
    EXPECT_EQ(model.mode(), Mode::expanded);
    EXPECT_EQ(model.tab(), IslandTab::files);
    EXPECT_TRUE(model.voice());
    EXPECT_EQ(shown(model), "A");
    EXPECT_EQ(modeChanges, 0);
    EXPECT_TRUE(animations.empty());
    model.setPinned(false);
    model.collapse();
    EXPECT_EQ(model.mode(), Mode::peek);
}

TEST_F(Island, HoldAndReleaseAskForTheKeyboard) {
    int take = 0, give = 0;
    model.onTakeKey = [&] { ++take; };
    model.onReleaseKey = [&] { ++give; };
    model.release();
    EXPECT_EQ(give, 0);
    model.hold();
    EXPECT_TRUE(model.holding());
    EXPECT_EQ(take, 1);
    model.release();
    EXPECT_FALSE(model.holding());
    EXPECT_EQ(give, 1);
    EXPECT_EQ(modeChanges, 1);
}

TEST_F(Island, SameHudAgainExtendsItWithoutAnimation) {
    model.show(volume);
    EXPECT_EQ(animations, std::vector<IslandAnimation>{IslandAnimation::spring});
    loop.advance(1s);
    model.show(volume);
    EXPECT_EQ(animations.size(), 1u);
    EXPECT_EQ(modeChanges, 1);
    loop.advance(1599ms);
    EXPECT_TRUE(model.hud());
    loop.advance(1ms);
    EXPECT_FALSE(model.hud());
    EXPECT_EQ(model.mode(), Mode::collapsed);
}

TEST_F(Island, OtherHudLevelReplacesQuickly) {
    model.show(volume);
    clearCounts();
    IslandHUD louder = volume;
    louder.level = 0.7;
    model.show(louder);
    EXPECT_EQ(model.hud()->level, 0.7);
    EXPECT_EQ(animations, std::vector<IslandAnimation>{IslandAnimation::quick});
    EXPECT_EQ(modeChanges, 0);
}

TEST_F(Island, HudWhileExpandedArmsNoTimer) {
    model.expand();
    model.show(volume);
    EXPECT_FALSE(model.hud());
    EXPECT_FALSE(model.hudTimerActive());
}

TEST_F(Island, EndHudWithANoticeStaysInPeek) {
    model.post(make(plain("A"), log));
    model.show(volume);
    model.endHUD();
    EXPECT_EQ(model.mode(), Mode::peek);
}

TEST_F(Island, VoiceStaysUntilEndedAndTheSameStateChangesNothing) {
    model.expand();
    model.show(listening);
    EXPECT_EQ(model.mode(), Mode::expanded);
    clearCounts();
    model.show(listening);
    EXPECT_TRUE(animations.empty());
    model.show(IslandVoice{IslandVoice::Phase::speaking, "noon"});
    EXPECT_EQ(animations, std::vector<IslandAnimation>{IslandAnimation::quick});
    EXPECT_EQ(modeChanges, 0);
    loop.advance(1h);
    EXPECT_TRUE(model.voice());
}

TEST_F(Island, LivePeekEndsAfterItsTimeAndOnlyForItsOwnId) {
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    model.peek(first);
    loop.advance(2s);
    model.peek(second, 5);
    model.endPeek(first); // an older activity ending keeps the newer peek
    EXPECT_EQ(model.livePeek(), second);
    loop.advance(4999ms);
    EXPECT_EQ(model.livePeek(), second);
    loop.advance(1ms);
    EXPECT_FALSE(model.livePeek());
    EXPECT_EQ(model.mode(), Mode::collapsed);
}

TEST_F(Island, LivePeekWithNoticesOffChangesNothing) {
    model.noticesOn = [] { return false; };
    model.peek(QUuid::createUuid());
    EXPECT_FALSE(model.livePeek());
    EXPECT_EQ(model.mode(), Mode::collapsed);
    EXPECT_EQ(modeChanges, 0);
    EXPECT_TRUE(animations.empty());
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(Island, ExpandKeepsOrSetsTheTab) {
    model.setTab(IslandTab::camera);
    model.expand();
    EXPECT_EQ(model.tab(), IslandTab::camera);
    model.expand(IslandTab::call);
    EXPECT_EQ(model.tab(), IslandTab::call);
}

TEST_F(Island, ContentHeightFollowsTheTab) {
    double agents = 312;
    bool composing = false;
    model.agentsHeight = [&] { return agents; };
    model.agentComposerOpen = [&] { return composing; };
    const std::vector<std::pair<IslandTab, double>> rows = {
        {IslandTab::home, 186}, {IslandTab::call, 150}, {IslandTab::agents, 312},
        {IslandTab::files, 190}, {IslandTab::camera, 206}};
    for (auto [tab, height] : rows) {
        model.setTab(tab);
        EXPECT_EQ(model.contentHeight(), height) << rawValue(tab);
    }
    model.setTab(IslandTab::agents);
    composing = true;
    EXPECT_EQ(model.contentHeight(), 184);
    IslandModel bare(loop);
    bare.setTab(IslandTab::agents);
    EXPECT_EQ(bare.contentHeight(), 200);
}

TEST_F(Island, InitialStateAndConstants) {
    EXPECT_EQ(model.mode(), Mode::collapsed);
    EXPECT_EQ(model.tab(), IslandTab::home);
    EXPECT_EQ(model.notch(), (IslandModel::Size{185, 32}));
    EXPECT_TRUE(model.hasNotch());
    EXPECT_FALSE(model.pinned() || model.holding() || model.dropTargeted() || model.dragNearby());
    EXPECT_EQ(IslandModel::expandedWidth, 640);
    EXPECT_EQ(IslandModel::wing, 46);
    EXPECT_EQ(IslandModel::peekWidth, 400);
    EXPECT_EQ(IslandModel::peekContent, 54);
    EXPECT_EQ(pelmora::islandSpring().response, 0.42);
    EXPECT_EQ(pelmora::islandSpring().dampingFraction, 0.78);
    EXPECT_EQ(pelmora::islandSpring().blendDuration, 0.1);
    EXPECT_EQ(pelmora::islandQuick().response, 0.3);
    EXPECT_EQ(pelmora::islandQuick().dampingFraction, 0.86);
    EXPECT_EQ(pelmora::islandQuick().blendDuration, 0);
}

TEST_F(Island, SettersTellObserversOnlyOfChanges) {
    model.setDropTargeted(true);
    model.setDropTargeted(true);
    model.setNotch({200, 38});
    model.setHasNotch(false);
    model.setDragNearby(true);
    EXPECT_EQ(animations.size(), 4u);
    EXPECT_EQ(modeChanges, 0);
}

TEST(IslandTab, RawValuesSymbolsAndTitles) {
    using pelmora::Language;
    const std::vector<std::tuple<IslandTab, const char*, const char*, const char*, const char*>> rows = {
        {IslandTab::home, "home", "house.fill", "Home", "Accueil"},
        {IslandTab::call, "call", "phone.fill", "Call", "Appel"},
        {IslandTab::agents, "agents", "sparkles", "Agents", "Agents"},
        {IslandTab::files, "files", "tray.full.fill", "Files", "Fichiers"},
        {IslandTab::camera, "camera", "web.camera.fill", "Camera", "Caméra"}};
    for (auto [tab, raw, symbol, en, fr] : rows) {
        EXPECT_EQ(pelmora::rawValue(tab), raw);
        EXPECT_EQ(pelmora::islandTabFromRaw(raw), tab);
        EXPECT_EQ(pelmora::symbol(tab), symbol);
        EXPECT_EQ(pelmora::title(tab).text(Language::en), en);
        EXPECT_EQ(pelmora::title(tab).text(Language::fr), fr);
    }
    EXPECT_EQ(pelmora::title(IslandTab::home).text(Language::ru), "Главное");
    EXPECT_EQ(pelmora::title(IslandTab::call).text(Language::uk), "Дзвінок");
    for (const char* bad : {"Home", "", " home", "home ", "settings"})
        EXPECT_FALSE(pelmora::islandTabFromRaw(bad)) << bad;
}

// The outline's points in order: start, then (control, end) pairs and line ends.
std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

TEST(NotchShape, FollowsTheStepsAndShrinksItsRadii) {
    struct Row {
        QRectF rect;
        double top, bottom;
        double t, r;
    };
    const std::vector<Row> rows = {
        {QRectF(0, 0, 200, 80), 6, 14, 6, 14},  // both radii as asked
        {QRectF(0, 0, 20, 80), 6, 14, 5, 5},    // narrower than four flares: a quarter of the width
        {QRectF(10, 5, 200, 12), 6, 14, 6, 6},  // low: the bottom radius is the height minus the flare
        {QRectF(0, 0, 200, 4), 6, 14, 6, 0},    // lower than the flare: no negative radius
    };
    for (const Row& row : rows) {
        const auto p = points(pelmora::NotchShape{row.top, row.bottom}.path(row.rect));
        const double minX = row.rect.left(), maxX = row.rect.right();
        const double minY = row.rect.top(), maxY = row.rect.bottom();
        const double t = row.t, r = row.r;
        // Qt keeps a quadratic curve as the cubic with controls two thirds towards the quadratic's.
        std::vector<QPointF> expected = {{minX, minY}};
        auto quad = [&](QPointF control, QPointF end) {
            const QPointF start = expected.back();
            if (control == start && end == start)
                return;
            expected.push_back(start + (control - start) * 2.0 / 3.0);
            expected.push_back(end + (control - end) * 2.0 / 3.0);
            expected.push_back(end);
        };
        // ... and leaves out a line or a curve of no length.
        auto line = [&](QPointF end) {
            if (end != expected.back())
                expected.push_back(end);
        };
        quad({minX + t, minY}, {minX + t, minY + t});
        line({minX + t, maxY - r});
        quad({minX + t, maxY}, {minX + t + r, maxY});
        line({maxX - t - r, maxY});
        quad({maxX - t, maxY}, {maxX - t, maxY - r});
        line({maxX - t, minY + t});
        quad({maxX - t, minY}, {maxX, minY});
        line({minX, minY}); // closed
        ASSERT_EQ(p.size(), expected.size());
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_TRUE(qFuzzyCompare(p[i].x() + 1, expected[i].x() + 1) &&
                        qFuzzyCompare(p[i].y() + 1, expected[i].y() + 1))
                << i << " of " << row.rect.width() << "x" << row.rect.height();
    }
}

// What the island tells its views is solid black under them is filled in full when the outline
// is drawn as the island draws it (antialiased, at any fraction of a pixel), and is most of it.
TEST(NotchShape, ItsSolidPixelsAreFilledInFull) {
    struct Row {
        QRectF rect;
        double top, bottom;
        bool most; // the solid pixels are more than two thirds of those filled in full
    };
    const std::vector<Row> rows = {
        {QRectF(465.5, 0, 306, 24), 6, 10, true},       // collapsed with music, off the pixel grid
        {QRectF(40.25, 0, 380.5, 110.75), 10, 22, true}, // a peek
        {QRectF(3.5, 0, 30, 24), 6, 10, false},         // growing: narrower than its corners
        {QRectF(0, 0, 200, 4), 6, 14, false},           // lower than the flare
    };
    for (const Row& row : rows) {
        const pelmora::NotchShape shape{row.top, row.bottom};
        QImage image(int(row.rect.right()) + 4, int(row.rect.bottom()) + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape.path(row.rect), Qt::black);
        }
        const QRegion solid = shape.solid(row.rect) + shape.topEdge(row.rect);
        if (row.most) {
            EXPECT_FALSE(shape.topEdge(row.rect).subtracted(shape.solid(row.rect)).isEmpty()) << "the top row";
        }
        int full = 0, inside = 0;
        for (const QRect& r : solid)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    inside += 1, full += qAlpha(image.pixel(x, y)) == 255;
        EXPECT_EQ(full, inside) << "of " << row.rect.width() << "x" << row.rect.height();
        int filled = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                filled += qAlpha(image.pixel(x, y)) == 255;
        if (row.most) {
            EXPECT_GT(inside, filled * 2 / 3) << "of " << row.rect.width() << "x" << row.rect.height();
        }
    }
}

} // namespace
