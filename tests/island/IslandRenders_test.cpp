// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/HomeFeeds.h"
#include "island/IslandRenders.h"
#include "island/IslandRoot.h"
#include "island/LiveActivity.h"
#include "island/PandaView.h"
#include "island/VoiceIslandRow.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/Environment.h"
#include "spine/Language.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using pelmora::IslandModel;
using pelmora::IslandRenders;

namespace {

class Renders : public pelmora::test::HubFixture {
protected:
    Renders() {
        makeModel();
        folder = std::filesystem::temp_directory_path() / ("pelmora-island-renders-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~Renders() override { std::filesystem::remove_all(folder); }
    pelmora::Suite& hub() { return model->hub(); }
    void expectReset() {
        EXPECT_FALSE(hub().island().notice());
        EXPECT_FALSE(hub().island().hud());
        EXPECT_FALSE(hub().island().voice());
        EXPECT_FALSE(hub().micMuted());
        EXPECT_EQ(hub().island().mode(), IslandModel::Mode::collapsed);
    }
    QImage picture(const std::string& name) const {
        return QImage(QString::fromStdString((folder / ("panels-island-" + name + ".png")).string()));
    }
    std::filesystem::path folder;
};

// Lit pixels (anything clearly above the island's black) in a rectangle of points at scale 2.
int litPixels(const QImage& image, QRectF points) {
    int lit = 0;
    const QRect pixels = QRectF(points.topLeft() * 2, points.size() * 2).toRect() & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            lit += qAlpha(c) == 255 && qRed(c) + qGreen(c) + qBlue(c) > 150 ? 1 : 0;
        }
    return lit;
}

TEST_F(Renders, ElevenStatesAtScaleTwoAndTheModelsResetAfter) {
    const auto shots = IslandRenders::shots(std::chrono::system_clock::now());
    ASSERT_EQ(shots.size(), 11u);
    EXPECT_TRUE(IslandRenders::writeStates(hub(), folder));
    for (const auto& shot : shots) {
        const QImage image(QString::fromStdString((folder / ("panels-island-" + shot.name + ".png")).string()));
        EXPECT_EQ(image.size(), QSize(1440, 600)) << shot.name;
        EXPECT_EQ(qAlpha(image.pixel(0, 599)), 0) << shot.name;
    }
    // The level peek is a black island wider than the notch; the expanded home tab is wider still.
    const QImage volume(QString::fromStdString((folder / "panels-island-volume.png").string()));
    EXPECT_EQ(qAlpha(volume.pixel(720, 30)), 255);
    EXPECT_EQ(qAlpha(volume.pixel(720, 500)), 0);
    const QImage home(QString::fromStdString((folder / "panels-island-home-call.png").string()));
    EXPECT_EQ(qAlpha(home.pixel(720 - 600, 60)), 255);
    EXPECT_EQ(qAlpha(volume.pixel(720 - 600, 60)), 0);
    expectReset();
}

// A call feed that shows the call it is given, as the program's own does for pictures.
class PreviewCalls final : public pelmora::CallFeed {
public:
    std::optional<pelmora::CallMonitor::Call> call;
    std::optional<pelmora::CallMonitor::Call> current() const override { return call; }
    void preview(std::optional<pelmora::CallMonitor::Call> next) override {
        call = std::move(next);
        changed();
    }
};

TEST_F(Renders, NothingButTheIslandIsDrawnBesideTheNotch) {
    PreviewCalls calls;
    hub().setCalls(&calls);
    const bool written = IslandRenders::writeStates(hub(), folder);
    hub().setCalls(nullptr);
    ASSERT_TRUE(written);
    for (const char* name : {"call", "call-muted", "call-start", "airpods", "volume"}) {
        const QImage image = picture(name);
        ASSERT_FALSE(image.isNull()) << name;
        // No square of a widget's own light ground anywhere.
        int squares = 0;
        for (int y = 2; y + 2 < image.height(); y += 2)
            for (int x = 2; x + 2 < image.width(); x += 2) {
                const QRgb c = image.pixel(x, y);
                if (qAlpha(c) < 255 || qRed(c) < 180 || qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                    continue;
                squares += image.pixel(x - 2, y - 2) == c && image.pixel(x + 2, y + 2) == c &&
                           image.pixel(x - 2, y + 2) == c && image.pixel(x + 2, y - 2) == c;
            }
        EXPECT_EQ(squares, 0) << name;
        // Left of the island along the screen's edge nothing is drawn: no glow running off its ears.
        const int row = 40;
        int left = 0;
        while (left < image.width() && qAlpha(image.pixel(left, row)) < 255)
            ++left;
        ASSERT_LT(left, image.width() / 2) << name;
        for (int x = 0; x < left - 30; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, 2)), 0) << name << " at " << x;
    }
}

TEST_F(Renders, TheCallTabWithNoCallAndBothVoicePeeksShowTheirContent) {
    ASSERT_TRUE(IslandRenders::writeStates(hub(), folder));
    const double notch = hub().island().notch().height;
    // Below the tab chips the call tab shows the home content, not an empty body.
    const QRectF body(360 - 300, notch + 8, 600, 300 - notch - 40);
    EXPECT_GT(litPixels(picture("call-tab"), body), 200);
    // The voice row fills the peek below the notch, and listening is not speaking.
    const QRectF row(360 - 200, notch, 400, IslandModel::peekContent);
    const QImage listening = picture("voice-listening"), speaking = picture("voice-speaking");
    EXPECT_GT(litPixels(listening, row), 200);
    EXPECT_GT(litPixels(speaking, row), 200);
    const QRect rowPixels(int(row.left() * 2), int(row.top() * 2), int(row.width() * 2), int(row.height() * 2));
    EXPECT_TRUE(listening.copy(rowPixels) != speaking.copy(rowPixels));
}

TEST_F(Renders, TheShadowFadesSmoothlyAndTheMascotDrawsAtThePicturesPixels) {
    ASSERT_TRUE(IslandRenders::writeStates(hub(), folder));
    // Down the middle below the expanded island: no bands, many small steps.
    const QImage tab = picture("call-tab");
    int y = 200;
    while (y < tab.height() && qAlpha(tab.pixel(720, y)) == 255)
        ++y;
    int largest = 0;
    std::set<int> levels;
    for (int i = 0; i < 40 && y + i + 1 < tab.height(); ++i) {
        const int a = qAlpha(tab.pixel(720, y + i)), b = qAlpha(tab.pixel(720, y + i + 1));
        largest = std::max(largest, std::abs(a - b));
        levels.insert(a);
    }
    EXPECT_LE(largest, 6);
    EXPECT_GE(levels.size(), 25u);
    // A mascot drawn into a picture of scale 2 asks for twice its points in pixels.
    pelmora::PandaViewOptions options;
    options.size = 30;
    options.frozen = 1.2;
    pelmora::PandaView mascot(hub().loop(), pelmora::PandaMood::hello, options);
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    mascot.render(&image);
    EXPECT_EQ(mascot.lastPixels(), 60);
}

TEST_F(Renders, TheVoiceRowShowsWhatIsHeardFromItsLatestWordsAndAtMostTwoLinesOfAReply) {
    pelmora::RunLoop& loop = hub().loop();
    pelmora::VoiceIslandRow row({pelmora::IslandVoice::Phase::listening, ""}, false, loop);
    row.resize(400, int(IslandModel::peekContent));
    ASSERT_EQ(row.lines().size(), 2);
    EXPECT_EQ(row.lines()[0], "Listening");
    EXPECT_EQ(row.lines()[1], "Say what to do");
    row.setVoice({pelmora::IslandVoice::Phase::listening, "pause the music"});
    EXPECT_EQ(row.lines()[1], QString("«pause the music»"));
    std::string longer = "first";
    for (int i = 0; i < 30; ++i)
        longer += " word";
    longer += " last";
    row.setVoice({pelmora::IslandVoice::Phase::listening, longer});
    EXPECT_TRUE(row.lines()[1].startsWith(QChar(0x2026))) << row.lines()[1].toStdString();
    EXPECT_TRUE(row.lines()[1].endsWith("last»"));
    row.setVoice({pelmora::IslandVoice::Phase::speaking, longer + " " + longer + " " + longer});
    EXPECT_EQ(row.lines().size(), 2);
    EXPECT_TRUE(row.lines()[1].endsWith(QChar(0x2026)));
    // No level: every bar stands at 3 points; at full level only the middle bar reaches 18.
    for (double h : pelmora::VoiceBars::heights(0, 12.3))
        EXPECT_DOUBLE_EQ(h, 3);
    const auto full = pelmora::VoiceBars::heights(1, 0.25);
    EXPECT_LE(*std::max_element(full.begin(), full.end()), 18);
}

TEST_F(Renders, NewlyHeardWordsCrossFadeUnlessMotionIsPaused) {
    pelmora::ManualRunLoop loop;
    QWidget island;
    auto* row = new pelmora::VoiceIslandRow({pelmora::IslandVoice::Phase::listening, "pause"}, false, loop, &island);
    row->resize(400, int(IslandModel::peekContent));
    EXPECT_DOUBLE_EQ(row->fade(), 1);
    row->setVoice({pelmora::IslandVoice::Phase::listening, "pause the"});
    EXPECT_DOUBLE_EQ(row->fade(), 0);
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(row->fade(), 0.5, 0.01);
    loop.advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(row->fade(), 1);
    row->setVoice({pelmora::IslandVoice::Phase::speaking, "Paused."});
    EXPECT_DOUBLE_EQ(row->fade(), 1) << "a reply replaces the heard words at once";
    row->setVoice({pelmora::IslandVoice::Phase::listening, ""});
    pelmora::Environment::setMotionPaused(&island, true);
    row->setVoice({pelmora::IslandVoice::Phase::listening, "next"});
    EXPECT_DOUBLE_EQ(row->fade(), 1);
}

TEST_F(Renders, TheVoiceBarsKeepTheirShapeWithinTheirFrameAndStandStillWhileMotionIsPaused) {
    using pelmora::VoiceBars;
    for (double level : {std::nan(""), -1.0, 0.0})
        for (double h : VoiceBars::heights(level, 7.7))
            EXPECT_DOUBLE_EQ(h, 3) << level;
    EXPECT_EQ(VoiceBars::heights(5, 3.3), VoiceBars::heights(1, 3.3)) << "a level above 1 reads as 1";
    std::vector<double> highest(5, 0), middle{100, 0};
    for (double t = 0; t < 20; t += 0.001) {
        const auto full = VoiceBars::heights(1, t);
        for (std::size_t i = 0; i < 5; ++i)
            highest[i] = std::max(highest[i], full[i]);
        const double half = VoiceBars::heights(0.5, t)[2];
        middle = {std::min(middle[0], half), std::max(middle[1], half)};
    }
    const std::vector<double> peaks{12.1, 17.5, 18, 16.6, 11.2};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(highest[i], peaks[i], 0.1) << i;
    EXPECT_NEAR(middle[0], 3.1, 0.1);
    EXPECT_NEAR(middle[1], 11.2, 0.1);

    pelmora::ManualRunLoop loop;
    double level = 0.8;
    const auto before = pelmora::PandaView::voiceLevels();
    pelmora::PandaView::setVoiceLevels([&level](pelmora::PandaTalk) { return level; });
    QWidget island;
    island.resize(60, 40);
    auto* bars = new VoiceBars(true, loop, &island);
    island.show();
    EXPECT_TRUE(bars->isMoving());
    loop.advance(std::chrono::milliseconds(120));
    const auto moving = bars->barHeights();
    loop.advance(std::chrono::milliseconds(50));
    EXPECT_NE(bars->barHeights(), moving);
    pelmora::Environment::setMotionPaused(&island, true);
    EXPECT_FALSE(bars->isMoving());
    const auto still = bars->barHeights();
    loop.advance(std::chrono::seconds(1));
    bars->repaint();
    EXPECT_EQ(bars->barHeights(), still);
    pelmora::Environment::setMotionPaused(&island, false);
    EXPECT_TRUE(bars->isMoving());
    pelmora::PandaView::setVoiceLevels(before);
}

TEST_F(Renders, EachShotSetsUpItsState) {
    auto shots = IslandRenders::shots(std::chrono::system_clock::now());
    auto run = [&](const std::string& name) {
        IslandRenders::reset(hub());
        for (const auto& shot : shots)
            if (shot.name == name)
                shot.setup(hub());
    };
    run("call-start");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->title, "Meet call") << "the sample call's app";
    EXPECT_TRUE(hub().island().notice()->hasButtons());
    run("airpods");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->detail, "Connected · sound plays here");
    EXPECT_EQ(hub().island().notice()->level, 0.5);
    run("volume");
    ASSERT_TRUE(hub().island().hud());
    EXPECT_DOUBLE_EQ(hub().island().hud()->level, 0.62);
    run("call-tab-muted");
    EXPECT_TRUE(hub().micMuted());
    EXPECT_EQ(hub().island().mode(), IslandModel::Mode::expanded);
    // What the voice hears and says is in the picture's language, as the person speaks it.
    struct Voice {
        pelmora::Language language;
        std::string heard;
        std::string said;
    };
    for (const Voice& v : {Voice{pelmora::Language::en, "pause the music", "Timer for 5 minutes."},
                           Voice{pelmora::Language::ru, "поставь музыку на паузу", "Таймер на 5 минут."},
                           Voice{pelmora::Language::uk, "постав музику на паузу", "Таймер на 5 хвилин."},
                           Voice{pelmora::Language::fr, "mets la musique en pause", "Minuteur de 5 minutes."}}) {
        const pelmora::Language kept = pelmora::currentLanguage();
        pelmora::setCurrentLanguage(v.language);
        run("voice-listening");
        ASSERT_TRUE(hub().island().voice());
        EXPECT_EQ(hub().island().voice()->text, v.heard);
        run("voice-speaking");
        ASSERT_TRUE(hub().island().voice());
        EXPECT_EQ(hub().island().voice()->text, v.said);
        pelmora::setCurrentLanguage(kept);
    }
    run("agent-start");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->detail, "api-server · gpt-6");
    IslandRenders::reset(hub());
    expectReset();
}

// The live rows' samples read in the picture's language, none of their words in another: a
// conversion titled as the format wheel titles it, and an assistant's question.
TEST_F(Renders, TheLiveRowsSpeakThePicturesLanguage) {
    const auto cyrillic = [](const std::string& text) {
        for (const QChar c : QString::fromStdString(text))
            if (c.script() == QChar::Script_Cyrillic)
                return true;
        return false;
    };
    struct Case {
        pelmora::Language language;
        std::string converting;
        bool cyrillicWords;
    };
    for (const Case& c : {Case{pelmora::Language::en, "Converting to MP4", false},
                          Case{pelmora::Language::ru, "Конвертирую в MP4", true},
                          Case{pelmora::Language::uk, "Конвертую в MP4", true},
                          Case{pelmora::Language::fr, "Conversion en MP4", false}}) {
        const pelmora::Language kept = pelmora::currentLanguage();
        pelmora::setCurrentLanguage(c.language);
        const auto rows = IslandRenders::liveSamples(hub().loop().now());
        pelmora::setCurrentLanguage(kept);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0]->title(), c.converting);
        EXPECT_TRUE(rows[0]->progress());
        EXPECT_FALSE(rows[1]->progress());
        for (const auto& row : rows)
            EXPECT_EQ(cyrillic(row->title()), c.cyrillicWords) << row->title();
    }
}

TEST_F(Renders, AFolderThatCannotBeWrittenFailsButEveryShotStillRuns) {
    const auto file = folder / "taken";
    std::ofstream(file) << "a file";
    EXPECT_FALSE(IslandRenders::writeStates(hub(), file));
    EXPECT_FALSE(IslandRenders::writeHome(hub(), file / "below"));
    expectReset();
}

TEST_F(Renders, HomeTabOnBlackAtScaleTwo) {
    EXPECT_TRUE(IslandRenders::writeHome(hub(), folder));
    const QImage image(QString::fromStdString((folder / "panels-island-home.png").string()));
    EXPECT_EQ(image.size(), QSize(1280, 464));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
    // The sample cover on the left: warm, lit, red above blue.
    const QRgb cover = image.pixel(2 * 40, 2 * 40);
    EXPECT_GT(qRed(cover), 60) << std::hex << cover;
    EXPECT_GT(qRed(cover), qBlue(cover) + 20) << std::hex << cover;
    // The title and the lyric line beside it, and the calendar tile's faint card in the column.
    EXPECT_GT(litPixels(image, QRectF(136, 14, 220, 24)), 100);
    EXPECT_GT(litPixels(image, QRectF(136, 56, 220, 20)), 100);
    const QRgb card = image.pixel(2 * 550, 2 * 15);
    EXPECT_GT(qRed(card), 5);
    EXPECT_LT(qRed(card), 40);
    // The hub's slots are left as they were.
    EXPECT_EQ(hub().nowPlaying(), nullptr);
    EXPECT_EQ(hub().lyrics(), nullptr);
    EXPECT_EQ(hub().calendar(), nullptr);
}

TEST_F(Renders, EveryViewFromItsSamplesAndTheHubsSlotsLeftAsTheyWere) {
    EXPECT_TRUE(IslandRenders::writeViews(hub(), folder));
    for (const std::string& name : IslandRenders::viewNames()) {
        const QImage image(QString::fromStdString((folder / ("panels-" + name + ".png")).string()));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GT(litPixels(image, QRectF(QPointF(0, 0), QSizeF(image.size()) / 2)), 200) << name;
    }
    EXPECT_EQ(hub().shelf(), nullptr);
    EXPECT_EQ(hub().downloads(), nullptr);
}

// Nothing playing: the players' chips under the explanation, each its own picture.
TEST_F(Renders, TheIdleCardsPlayersEachShowTheirOwnIcon) {
    EXPECT_TRUE(IslandRenders::writeViews(hub(), folder));
    const QImage image(QString::fromStdString((folder / "panels-idle-media.png").string()));
    ASSERT_FALSE(image.isNull());
    // The chips' row: the band below the explanation, right of the artwork; a chip is a run of
    // columns with something drawn in it.
    const int top = image.height() * 36 / 100, bottom = image.height() * 52 / 100, left = image.width() * 30 / 100;
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < image.width(); ++x) {
        bool drawn = false;
        for (int y = top; y < bottom && !drawn; ++y)
            drawn = qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) > 40;
        if (drawn && (runs.empty() || runs.back().second < x - 4))
            runs.emplace_back(x, x);
        else if (drawn)
            runs.back().second = x;
    }
    ASSERT_EQ(runs.size(), 3u);
    std::vector<QImage> chips;
    for (const auto& [from, to] : runs)
        chips.push_back(image.copy(from, top, 30, bottom - top));
    EXPECT_NE(chips[0], chips[1]);
    EXPECT_NE(chips[1], chips[2]);
    EXPECT_NE(chips[0], chips[2]);
}

// The island's tiles stand on its black within their rounded outline: no square of black shows
// at their corners, nor around them, while the tile's own edge is on black.
TEST_F(Renders, TheTilesPicturesShowNoSquareCornersAroundTheRoundedTile) {
    EXPECT_TRUE(IslandRenders::writeViews(hub(), folder));
    for (const char* name : {"home-calendar", "call-block", "download-block"}) {
        const QImage image(QString::fromStdString((folder / ("panels-" + std::string(name) + ".png")).string()));
        ASSERT_FALSE(image.isNull()) << name;
        // The tile's box: the rows and columns with an opaque pixel.
        QRect tile;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    tile |= QRect(x, y, 1, 1);
        ASSERT_TRUE(tile.isValid()) << name;
        EXPECT_GT(tile.width(), image.width() / 2) << name;
        EXPECT_LT(tile.width(), image.width()) << name;
        // Its corners are clear, the middles of its edges are ground.
        for (const QPoint corner : {tile.topLeft(), tile.topRight(), tile.bottomLeft(), tile.bottomRight()})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << name << " " << corner.x() << "," << corner.y();
        for (const QPoint edge : {QPoint(tile.center().x(), tile.top()), QPoint(tile.left(), tile.center().y())})
            EXPECT_EQ(qAlpha(image.pixel(edge)), 255) << name << " " << edge.x() << "," << edge.y();
    }
}

} // namespace
