// SPDX-License-Identifier: MIT
// The widget program's provider over a temporary container, its texts and its tones.
#include "SnapshotProvider.h"
#include "Tone.h"
#include "WidgetCatalog.h"
#include "Words.h"

#include <Base/Files.h>

#include <QBuffer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::widgets;

namespace {

WidgetDate at(double seconds) { return WidgetDate(std::chrono::duration<double>(seconds)); }
double secondsOf(WidgetDate date) { return date.time_since_epoch().count(); }

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/widget-provider-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    SnapshotProvider provider(std::string_view kind) {
        return SnapshotProvider(std::string(kind), [this] { return std::optional(folder); }, [this] { return now; });
    }
    void write(const WidgetSnapshot& snapshot) {
        ASSERT_TRUE(base::writeFileAtomically(folder / "snapshot.json", *WidgetShared::encode(snapshot)));
    }
    WidgetSnapshot playing(double duration, double elapsed, bool isPlaying = true, bool artwork = false) {
        WidgetSnapshot s;
        s.language = "en";
        s.track = WidgetSnapshot::Track{"T", "A", "B", duration, elapsed, now, isPlaying, std::nullopt, {1, 0, 0}, artwork};
        return s;
    }
    void writeCover() {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        ASSERT_TRUE(base::writeFileAtomically(folder / "artwork.jpg", std::string_view(data.constData(), data.size())));
    }

    std::filesystem::path folder;
    WidgetDate now = at(1'800'000'000);
};

TEST_F(ProviderTest, TheMusicTimelineReloadsAfterTheSongButNeverWithinTwentySeconds) {
    const struct {
        const char* what;
        std::string_view kind;
        double duration, elapsed;
        bool playing;
        double reloadIn;
    } cases[] = {
        {"playing, 140 s left", WidgetShared::Kind::music, 214, 74, true, 142},
        {"playing, ended long ago", WidgetShared::Kind::music, 214, 500, true, 20},
        {"paused", WidgetShared::Kind::music, 214, 74, false, 900},
        {"no length", WidgetShared::Kind::music, 0, 74, true, 900},
        {"40 minutes left", WidgetShared::Kind::music, 2500, 100, true, 2402},
        {"the Mac widget", WidgetShared::Kind::mac, 214, 74, true, 900},
        {"the agents widget", WidgetShared::Kind::agents, 214, 74, true, 900},
    };
    for (const auto& c : cases) {
        write(playing(c.duration, c.elapsed, c.playing));
        const auto timeline = provider(c.kind).timeline();
        ASSERT_TRUE(timeline.entry.snapshot) << c.what;
        EXPECT_NEAR(secondsOf(timeline.reloadAt) - secondsOf(now), c.reloadIn, 1e-6) << c.what;
        EXPECT_EQ(timeline.entry.date, now);
    }
}

TEST_F(ProviderTest, WithoutASnapshotTheEntryIsEmptyAndTheGalleryShowsTheSample) {
    for (const std::string contents : {"", "{\"language\":\"en\"}", "not json"}) {
        if (!contents.empty()) {
            ASSERT_TRUE(base::writeFileAtomically(folder / "snapshot.json", contents));
        }
        const auto timeline = provider(WidgetShared::Kind::music).timeline();
        EXPECT_FALSE(timeline.entry.snapshot) << contents;
        EXPECT_NEAR(secondsOf(timeline.reloadAt) - secondsOf(now), 900, 1e-6);
        const SnapshotEntry gallery = provider(WidgetShared::Kind::music).snapshot(true);
        ASSERT_TRUE(gallery.snapshot);
        EXPECT_EQ(gallery.snapshot->track->duration, 214);
        EXPECT_EQ(gallery.snapshot->agents.size(), 2u);
        EXPECT_FALSE(provider(WidgetShared::Kind::music).snapshot(false).snapshot);
    }
    write(playing(10, 1));
    EXPECT_EQ(provider(WidgetShared::Kind::music).snapshot(true).snapshot->track->title, "T") << "the real entry";
}

TEST_F(ProviderTest, TheCoverIsReadOnlyWhenTheTrackSaysSo) {
    writeCover();
    write(playing(10, 1, false, false));
    EXPECT_TRUE(provider(WidgetShared::Kind::music).current().artwork.isNull()) << "flag off, file there";
    write(playing(10, 1, false, true));
    EXPECT_EQ(provider(WidgetShared::Kind::music).current().artwork.size(), QSize(40, 40)) << "a paused song's cover too";
    ASSERT_TRUE(base::writeFileAtomically(folder / "artwork.jpg", "not a picture"));
    const SnapshotEntry broken = provider(WidgetShared::Kind::music).current();
    EXPECT_TRUE(broken.snapshot);
    EXPECT_TRUE(broken.artwork.isNull());
    std::filesystem::remove(folder / "artwork.jpg");
    EXPECT_TRUE(provider(WidgetShared::Kind::music).current().artwork.isNull());
}

TEST_F(ProviderTest, TheSampleHasItsFixedFigures) {
    const SnapshotEntry sample = SnapshotEntry::sample(now);
    EXPECT_TRUE(sample.artwork.isNull());
    const WidgetSnapshot& s = *sample.snapshot;
    EXPECT_EQ(s.track->elapsed, 74);
    EXPECT_EQ(s.track->at, now);
    EXPECT_EQ(s.track->app, "Music");
    EXPECT_EQ(s.track->tint, (std::vector<double>{0.42, 0.62, 0.86}));
    EXPECT_EQ(s.mac->name, "Workstation");
    EXPECT_EQ(s.mac->minutesLeft, 312);
    EXPECT_EQ(s.mac->diskFree, 312e9);
    EXPECT_EQ(s.agents[0].since, now - std::chrono::duration<double>(754));
    EXPECT_EQ(s.agents[1].tokensToday, 380000);
    EXPECT_FALSE(s.agents[1].since);
}

TEST(WidgetWords, TheSystemLanguageIsOneOfTheFour) {
    const struct {
        std::vector<std::string> preferred;
        std::string language;
    } cases[] = {
        {{"uk-UA", "en-US"}, "uk"}, {{"pt-BR"}, "en"}, {{}, "en"},       {{"zh-Hans"}, "en"},
        {{"fr"}, "fr"},             {{"r"}, "en"},     {{"RU-ru"}, "en"}, {{"ru_RU.UTF-8"}, "ru"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Words::systemLanguage(c.preferred), c.language) << c.preferred.size();
}

TEST(WidgetWords, TheSnapshotsLanguageChoosesTheTexts) {
    EXPECT_EQ(Words("fr").t("a", "b", "c", "d"), "d");
    EXPECT_EQ(Words("ru").t("a", "b", "c", "d"), "b");
    EXPECT_EQ(Words("uk").t("a", "b", "c", "d"), "c");
    const Words german("de");
    EXPECT_EQ(german.t("a", "b", "c", "d"), "a");
    EXPECT_EQ(german.locale(), "de");
    EXPECT_EQ(Words().language(), Words::systemLanguage());
}

TEST(WidgetTone, TintsAndAgents) {
    EXPECT_EQ(Tone::color({0.42, 0.62, 0.86}), QColor::fromRgbF(0.42f, 0.62f, 0.86f));
    for (const std::vector<double>& other : std::vector<std::vector<double>>{{}, {1, 0}, {1, 0, 0, 1}})
        EXPECT_EQ(Tone::color(other), Tone::accent());
    EXPECT_EQ(Tone::agent("claude").symbol, "asterisk");
    EXPECT_EQ(Tone::agent("claude").color, QColor::fromRgbF(0.85f, 0.47f, 0.34f));
    EXPECT_EQ(Tone::agent("ostrel").symbol, "o.square");
    EXPECT_EQ(Tone::agent("Claude").symbol, "sparkles");
    EXPECT_EQ(Tone::agent("Claude").color, Tone::accent());
    EXPECT_NEAR(Tone::secondary().alphaF(), 0.62, 1e-3);
    EXPECT_EQ(Tone::ground(), QColor::fromRgbF(0.075f, 0.068f, 0.062f));
}

TEST(WidgetCatalogTexts, TheGalleryIsInTheSystemLanguage) {
    const auto english = widgetKinds("en");
    ASSERT_EQ(english.size(), 3u);
    EXPECT_EQ(english[0].kind, "PELMORAMusic");
    EXPECT_EQ(english[0].name, "Now Playing");
    EXPECT_EQ(english[0].families.size(), 3u);
    EXPECT_EQ(english[1].name, "Computer");
    EXPECT_EQ(english[2].description, "Which coding agents are at work, and for how long.");
    EXPECT_EQ(widgetKinds("uk")[1].description, "Батарея, процесор і памʼять — так, як їх бачить PELMORA.");
    EXPECT_EQ(widgetKinds("ru")[1].name, "Компьютер");
    EXPECT_EQ(widgetKinds("fr")[0].description, "Le morceau en cours sur cet ordinateur, avec sa pochette et ses boutons.");
    EXPECT_EQ(widgetKinds("de")[2].name, "AI agents");
    EXPECT_EQ(familySize(Family::medium), QSize(364, 170));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
