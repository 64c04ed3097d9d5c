// SPDX-License-Identifier: MIT
// The three widgets drawn offscreen in every family they offer, from the sample and from edge
// snapshots in the four languages: their layout, key pixels and ring arcs, and what a click opens.
#include "SnapshotProvider.h"
#include "Tone.h"
#include "WidgetFormat.h"
#include "WidgetParts.h"
#include "WidgetViews.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace pelmora;
using namespace pelmora::widgets;
using WidgetShared::Command;

namespace {

const WidgetDate now = WidgetDate(std::chrono::duration<double>(1'800'000'000));
const std::string music(WidgetShared::Kind::music), mac(WidgetShared::Kind::mac), agents(WidgetShared::Kind::agents);

QImage render(const std::string& kind, Family family, const SnapshotEntry& entry, double dpr = 1) {
    const QSize size = familySize(family);
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetViews::paint(painter, kind, family, entry, now);
    painter.end();
    return image;
}

// Within a few steps of each channel: antialiasing and JPEG never give exact colours.
bool near(QColor a, QColor b, int tolerance = 18) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor at(const QImage& image, double x, double y) {
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

// How many pixels of the region are near the colour.
int count(const QImage& image, const QRectF& region, QColor colour, int tolerance = 18) {
    int found = 0;
    const double dpr = image.devicePixelRatio();
    for (int y = int(region.top() * dpr); y < int(region.bottom() * dpr); ++y)
        for (int x = int(region.left() * dpr); x < int(region.right() * dpr); ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && near(image.pixelColor(x, y), colour, tolerance))
                ++found;
    return found;
}

// The colour over the opaque ground, as the widget shows it.
QColor over(QColor colour, double opacity) {
    const QColor g = Tone::ground();
    const auto mix = [opacity](int a, int b) { return int(std::lround(a * opacity + b * (1 - opacity))); };
    return QColor(mix(colour.red(), g.red()), mix(colour.green(), g.green()), mix(colour.blue(), g.blue()));
}

SnapshotEntry entryOf(std::optional<WidgetSnapshot> snapshot) { return SnapshotEntry{now, std::move(snapshot), QImage()}; }

SnapshotEntry sample(const std::string& language = "en") {
    SnapshotEntry entry = SnapshotEntry::sample(now);
    entry.snapshot->language = language;
    return entry;
}

std::vector<Family> families(const std::string& kind) {
    return kind == music ? std::vector<Family>{Family::small, Family::medium, Family::large}
                         : std::vector<Family>{Family::small, Family::medium};
}

TEST(WidgetPictures, EveryWidgetInEveryFamilyAndLanguageDrawsOnTheGround) {
    std::vector<SnapshotEntry> entries = {entryOf(std::nullopt)};
    for (const std::string language : {"en", "ru", "uk", "fr", "de"}) {
        entries.push_back(sample(language));
        SnapshotEntry bare = sample(language);
        bare.snapshot->track.reset();
        bare.snapshot->mac->battery.reset();
        bare.snapshot->agents.clear();
        entries.push_back(bare);
    }
    for (const std::string& kind : {music, mac, agents})
        for (Family family : families(kind))
            for (const SnapshotEntry& entry : entries) {
                const QImage image = render(kind, family, entry);
                const QSize size = familySize(family);
                EXPECT_EQ(at(image, 0, 0).alpha(), 0) << kind << ": the corner is rounded off";
                EXPECT_EQ(at(image, size.width() / 2.0, 1).alpha(), 255) << kind << ": the top edge is the widget";
                // Something beyond the background is drawn.
                EXPECT_LT(count(image, QRectF(QPointF(0, 0), QSizeF(size)), Tone::ground(), 2), size.width() * size.height())
                    << kind;
            }
}

TEST(WidgetPictures, TheEmptyStatesSpeakTheSnapshotsLanguage) {
    WidgetSnapshot none;
    none.language = "fr";
    const QImage french = render(music, Family::medium, entryOf(none));
    none.language = "en";
    const QImage english = render(music, Family::medium, entryOf(none));
    EXPECT_NE(french, english);
    // The symbol at the top leading corner in the accent, the ground around it and no tint wash.
    EXPECT_GT(count(english, QRectF(16, 16, 22, 22), Tone::accent(), 40), 8);
    EXPECT_TRUE(near(at(english, 300, 40), Tone::ground(), 2));
    EXPECT_TRUE(near(at(english, 345, 155), Tone::ground(), 2));
    const QImage mac1 = render(mac, Family::small, entryOf(std::nullopt));
    EXPECT_GT(count(mac1, QRectF(16, 16, 22, 22), Tone::accent(), 40), 8);
}

TEST(WidgetPictures, TheMusicWidgetWashesInTheTintAndFillsItsBar) {
    SnapshotEntry entry = sample();
    const QColor tint = QColor::fromRgbF(0.42f, 0.62f, 0.86f);
    const QImage medium = render(music, Family::medium, entry);
    // The placeholder cover's gradient, strongest at the top leading corner.
    const QColor coverTop = at(medium, 20, 32);
    EXPECT_GT(coverTop.blue(), coverTop.red() + 40) << "the tint, blue";
    EXPECT_TRUE(near(at(medium, 350, 160), Tone::ground(), 6)) << "the wash fades out at the bottom trailing corner";
    // The progress bar: 74 of 214 s, so its first third is ink and its last third is not.
    const double barY = 156 - (15 * 1.35 + 12) - 6 - 2;
    EXPECT_TRUE(near(at(medium, 146 + 204 * 0.1, barY), Tone::ink(), 12));
    EXPECT_FALSE(near(at(medium, 146 + 204 * 0.9, barY), Tone::ink(), 60));

    entry.snapshot->track->tint = {0.9, 0.1};
    const QImage accent = render(music, Family::medium, entry);
    const QColor accentTop = at(accent, 20, 32);
    EXPECT_GT(accentTop.red(), accentTop.blue() + 20) << "two components: the accent";
    (void)tint;
}

TEST(WidgetPictures, TheSmallMusicWidgetHasOnlyItsCoverTitleAndPlayButton) {
    SnapshotEntry entry = sample();
    const QImage small = render(music, Family::small, entry);
    // The dark circle behind the pause glyph at the top trailing corner.
    const QColor circle = at(small, 170 - 10 - 4, 10 + 14);
    const QColor cover = at(small, 170 - 50, 10 + 14);
    EXPECT_LT(circle.lightness(), cover.lightness());
    EXPECT_EQ(WidgetViews::link(music, Family::small, entry, QPointF(170 - 24, 24), now), "pelmora://media/toggle");
    EXPECT_EQ(WidgetViews::link(music, Family::small, entry, QPointF(60, 60), now), "pelmora://open/stage");
    EXPECT_FALSE(WidgetViews::live(music, Family::small, entry, now)) << "no bar to move";
    EXPECT_TRUE(WidgetViews::live(music, Family::medium, entry, now));
}

TEST(WidgetPictures, ACoverFillsItsFrame) {
    SnapshotEntry entry = sample();
    entry.snapshot->track->artwork = true;
    entry.artwork = QImage(300, 200, QImage::Format_RGB32);
    entry.artwork.fill(QColor(250, 30, 30));
    const QImage medium = render(music, Family::medium, entry);
    EXPECT_TRUE(near(at(medium, 14 + 59, 26 + 20), QColor(250, 30, 30), 12));
    EXPECT_TRUE(near(at(medium, 14 + 5, 26 + 59), QColor(250, 30, 30), 12)) << "filled past its narrow side";
    const QImage large = render(music, Family::large, entry);
    EXPECT_TRUE(near(at(large, 40, 40), QColor(250, 30, 30), 12));
}

TEST(WidgetPictures, TheButtonsTakeTheirFramesPerFamily) {
    const WidgetSnapshot::Track track = *SnapshotEntry::sample(now).snapshot->track;
    const struct {
        double size, skip, play, skipWidth, skipHeight, playWidth, playHeight, spacing;
    } cases[] = {{15, 15, 20.25, 33, 27, 38.25, 32.25, 24}, {18, 18, 24.3, 36, 30, 42.3, 36.3, 28.8}};
    for (const auto& c : cases) {
        const auto controls = WidgetFormat::controls(track, c.size);
        ASSERT_EQ(controls.size(), 3u);
        EXPECT_EQ(controls[0].command, Command::previous);
        EXPECT_EQ(controls[1].command, Command::toggle);
        EXPECT_EQ(controls[1].glyph, "pause.fill");
        EXPECT_EQ(controls[2].glyph, "forward.fill");
        EXPECT_DOUBLE_EQ(controls[0].glyphSize, c.skip);
        EXPECT_NEAR(controls[1].glyphSize, c.play, 1e-9);
        EXPECT_DOUBLE_EQ(controls[2].width, c.skipWidth);
        EXPECT_DOUBLE_EQ(controls[2].height, c.skipHeight);
        EXPECT_NEAR(controls[1].width, c.playWidth, 1e-9);
        EXPECT_NEAR(controls[1].height, c.playHeight, 1e-9);
        EXPECT_NEAR(WidgetFormat::controlSpacing(c.size), c.spacing, 1e-9);
    }
    // In the medium layout the row's centre is the column's: a click there plays or pauses.
    const SnapshotEntry entry = sample();
    const double rowY = 156 - (15 * 1.35 + 12) / 2;
    EXPECT_EQ(WidgetViews::link(music, Family::medium, entry, QPointF(146 + 102, rowY), now), "pelmora://media/toggle");
    EXPECT_EQ(WidgetViews::link(music, Family::medium, entry, QPointF(146 + 102 - 19 - 24 - 16, rowY), now),
              "pelmora://media/previous");
    EXPECT_EQ(WidgetViews::link(music, Family::medium, entry, QPointF(146 + 102 + 19 + 24 + 16, rowY), now),
              "pelmora://media/next");
    EXPECT_EQ(WidgetViews::link(music, Family::medium, entry, QPointF(70, 80), now), "pelmora://open/stage");
}

TEST(WidgetPictures, RingsStartAtTwelveAndGrowClockwise) {
    const auto ring = [](double value) {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Tone::ground());
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        WidgetParts::ring(painter, QPointF(50, 50), value, QColor(0, 255, 0), std::nullopt, 74, 8, "", 19);
        return image;
    };
    const auto onCircle = [](const QImage& image, double degreesClockwise) {
        const double a = degreesClockwise * M_PI / 180;
        return image.pixelColor(int(std::lround(50 + 37 * std::sin(a))), int(std::lround(50 - 37 * std::cos(a))));
    };
    const QImage quarter = ring(0.25);
    EXPECT_GT(onCircle(quarter, 45).green(), 150) << "between twelve and three";
    EXPECT_LT(onCircle(quarter, 135).green(), 60) << "past three: the faint track only";
    EXPECT_LT(onCircle(quarter, 315).green(), 60) << "anticlockwise from twelve: nothing";
    const QImage none = ring(0);
    EXPECT_GT(onCircle(none, 3).green(), 100) << "2 % of the circle at least";
    EXPECT_LT(onCircle(none, 30).green(), 60);
    const QImage over = ring(3);
    for (double angle : {20.0, 100.0, 200.0, 300.0})
        EXPECT_GT(onCircle(over, angle).green(), 150) << angle;
    const QImage nan = ring(std::nan(""));
    EXPECT_LT(onCircle(nan, 30).green(), 60);
}

TEST(WidgetPictures, TheMacWidgetLaysOutItsGauges) {
    SnapshotEntry entry = sample();
    const QImage medium = render(mac, Family::medium, entry);
    // Three gauges of a third each: the battery ring (positive) in the first, the memory ring's
    // colour in the third.
    const double third = (364 - 32) / 3.0;
    EXPECT_GT(count(medium, QRectF(16, 30, third, 80), Tone::positive(), 30), 40);
    EXPECT_EQ(count(medium, QRectF(16 + third, 30, third, 80), Tone::positive(), 30), 0);
    EXPECT_GT(count(medium, QRectF(16 + 2 * third, 30, third, 80), WidgetFormat::memoryColor(), 30), 40);
    entry.snapshot->mac->battery.reset();
    entry.snapshot->mac->cpu = 0.6;
    const QImage halves = render(mac, Family::medium, entry);
    EXPECT_EQ(count(halves, QRectF(16, 30, 332, 80), Tone::positive(), 30), 0) << "no battery gauge";
    EXPECT_GT(count(halves, QRectF(16, 30, 166, 80), Tone::accent(), 30), 40) << "the processor in the first half";
    EXPECT_GT(count(halves, QRectF(16 + 166, 30, 166, 80), WidgetFormat::memoryColor(), 30), 40);
    const QImage small = render(mac, Family::small, entry);
    EXPECT_GT(count(small, QRectF(16, 16, 138, 138), Tone::accent(), 30), 40) << "the processor ring instead";
    EXPECT_EQ(WidgetViews::link(mac, Family::small, entry, QPointF(5, 5), now), "pelmora://open/system");
    EXPECT_FALSE(WidgetViews::live(mac, Family::medium, entry, now));
}

TEST(WidgetPictures, TheAgentsWidgetLightsTheWorkingBadgesFirst) {
    SnapshotEntry entry = sample();
    const QImage small = render(agents, Family::small, entry);
    const QColor claude = Tone::agent("claude").color;
    const QColor codex = Tone::agent("codex").color;
    // The first badge, lit, is filled in its colour; the second, resting, faintly.
    EXPECT_TRUE(near(at(small, 16 + 13 - 8, 16 + 13 + 6), claude, 20));
    EXPECT_TRUE(near(at(small, 16 + 33 + 6, 16 + 13 + 6), over(codex, 0.16), 20));
    EXPECT_EQ(WidgetViews::link(agents, Family::medium, entry, QPointF(200, 100), now), "pelmora://open/agents");
    EXPECT_TRUE(WidgetViews::live(agents, Family::medium, entry, now)) << "Claude's timer runs";
    EXPECT_FALSE(WidgetViews::live(agents, Family::small, entry, now));

    // Unknown kinds take the accent; dozens of agents still show three rows.
    for (int i = 0; i < 40; ++i)
        entry.snapshot->agents.push_back({"robot" + std::to_string(i), std::string(300, 'x'), i % 2 == 0,
                                          std::string(500, 'p'), std::nullopt, 1'000'000'000});
    entry.snapshot->agents.erase(entry.snapshot->agents.begin(), entry.snapshot->agents.begin() + 2);
    const QImage many = render(agents, Family::medium, entry);
    const double rowTop = 16 + 16;
    EXPECT_TRUE(near(at(many, 16 + 13 - 8, rowTop + 9 + 13 + 6), Tone::accent(), 20)) << "a lit badge of an unknown kind";
    EXPECT_TRUE(near(at(many, 16 + 13, 170 - 8), Tone::ground(), 4)) << "no fourth row";
}

TEST(WidgetPictures, LongTextsStayInsideTheirColumns) {
    SnapshotEntry entry = sample();
    entry.snapshot->track->title = std::string(4000, 'W') + "👩‍👩‍👧‍👦";
    entry.snapshot->track->artist = "";
    entry.snapshot->mac->name = std::string(2000, 'M');
    for (const std::string& kind : {music, mac, agents})
        for (Family family : families(kind)) {
            const QImage image = render(kind, family, entry, 2);
            EXPECT_FALSE(image.isNull());
        }
    // The medium title never reaches over the bar and the buttons.
    const QImage medium = render(music, Family::medium, entry);
    const double barY = 156 - (15 * 1.35 + 12) - 6 - 2;
    EXPECT_TRUE(near(at(medium, 146 + 204 * 0.1, barY), Tone::ink(), 12));
}

TEST(WidgetPictures, LongTextsAreCutAtGraphemeBoundaries) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QFont font = WidgetParts::font(painter, 13.5, QFont::DemiBold);
    // Families, flags and accents built of several code points each.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += i % 3 == 0 ? "👩‍👩‍👧‍👦" : i % 3 == 1 ? "🇫🇷" : "e\u0301";
    for (int count : {1, 2}) {
        const auto cut = WidgetParts::lines(text, font, 120, count);
        ASSERT_FALSE(cut.empty());
        EXPECT_LE(int(cut.size()), count);
        std::string joined;
        for (const std::string& line : cut)
            joined += line;
        ASSERT_TRUE(joined.ends_with("…")) << joined;
        const std::string kept = joined.substr(0, joined.size() - std::string("…").size());
        // What is kept is the text up to a boundary between graphemes: the next piece of the text
        // starts a new family, flag or accented letter.
        EXPECT_TRUE(text.starts_with(kept)) << kept;
        const std::string rest = text.substr(kept.size());
        EXPECT_TRUE(rest.starts_with("👩") || rest.starts_with("🇫🇷") || rest.starts_with("e")) << rest.substr(0, 12);
    }
    EXPECT_TRUE(WidgetParts::lines("", font, 120, 2).empty());
    EXPECT_EQ(WidgetParts::lines("Short", font, 120, 2), (std::vector<std::string>{"Short"}));
}

TEST(WidgetPictures, TheDumpWritesEveryWidgetInEveryFamily) {
    char pattern[] = "/tmp/widget-dump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = std::filesystem::path(pattern) / "pictures";
    ASSERT_TRUE(WidgetViews::dump(folder, sample(), now));
    for (const char* name : {"music-small", "music-medium", "music-large", "computer-small", "computer-medium",
                             "agents-small", "agents-medium"}) {
        const QImage image(QString::fromStdString((folder / ("widget-" + std::string(name) + ".png")).string()));
        EXPECT_FALSE(image.isNull()) << name;
    }
    EXPECT_EQ(QImage(QString::fromStdString((folder / "widget-music-medium.png").string())).size(), QSize(728, 340));
    std::filesystem::remove_all(pattern);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
