// SPDX-License-Identifier: MIT
#include "phonelink/BeamStage.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryScreens.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>
#include <filesystem>

using namespace pelmora;
using namespace std::chrono_literals;
using Kind = BeamItem::Kind;
using Side = BeamItem::Side;
using Stage = BeamLandingModel::Stage;

namespace {

std::string pngBase64(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// A phone's picture: HEVC in a HEIF file, made here with libheif's own encoder.
Bytes heicOf(const QImage& source) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + std::ptrdiff_t(y) * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 80);
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    Bytes out;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* to) {
                           auto* bytes = static_cast<const std::uint8_t*>(data);
                           static_cast<Bytes*>(to)->insert(static_cast<Bytes*>(to)->end(), bytes, bytes + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    heif_context_write(context, &writer, &out);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return out;
}

struct StageTest : testing::Test {
    ManualRunLoop loop;
    MemoryScreens screens;
    std::filesystem::path downloads;
    std::vector<std::string> texts;
    std::vector<std::pair<Bytes, std::string>> pictures;
    std::vector<IslandNotice> notices;
    std::vector<std::pair<std::string, base::WallTime>> opened;
    bool listening = false;
    std::function<void(double)> heard;
    // Work handed to the background; run at once unless held.
    bool holdBackground = false;
    std::vector<std::function<void()>> held;
    std::unique_ptr<BeamStage> stage;

    void SetUp() override {
        downloads = std::filesystem::temp_directory_path() /
                    ("beam-stage-" + std::to_string(::getpid()) + "-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(downloads);
        std::filesystem::create_directories(downloads);
        screens.list = {{"one", Rect(0, 0, 1440, 900), 0, std::nullopt}};
        screens.main = 0;
        BeamStage::Hosts hosts;
        hosts.screens = &screens;
        hosts.settling = {[this](const std::string& t) { texts.push_back(t); },
                          [this](const Bytes& b, const std::string& m) { pictures.emplace_back(b, m); },
                          [this](IslandNotice n) { notices.push_back(std::move(n)); },
                          [this](const std::string& a) { opened.emplace_back(a, loop.now()); },
                          [](const std::filesystem::path&) {}};
        hosts.downloads = [this]() -> std::optional<std::filesystem::path> { return downloads; };
        hosts.background = [this](std::function<void()> work) {
            if (holdBackground)
                held.push_back(std::move(work));
            else
                work();
        };
        hosts.reduceMotion = [] { return false; };
        hosts.beacon = [this](bool on, std::function<void(double)> callback) {
            listening = on;
            heard = std::move(callback);
        };
        hosts.showPanels = false;
        stage = std::make_unique<BeamStage>(loop, std::move(hosts));
    }
    void TearDown() override {
        stage.reset();
        loop.runPending();
        std::filesystem::remove_all(downloads);
    }

    void run(Duration d) {
        loop.runPending();
        loop.advance(d);
        loop.runPending();
    }

    BeamItem item(const std::string& id, Kind kind) const {
        return BeamItem{.id = id, .kind = kind, .from = "Phone", .date = loop.now()};
    }
    BeamItem picture(const std::string& id) const {
        BeamItem it = item(id, Kind::image);
        it.image = pngBase64(30, 20);
        return it;
    }
    BeamItem link(const std::string& id, bool near) const {
        BeamItem it = item(id, Kind::link);
        it.url = "https://example.org/" + id;
        it.near = near;
        return it;
    }
    std::vector<std::filesystem::path> saved() const {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(downloads))
            out.push_back(entry.path().filename());
        return out;
    }
};

TEST_F(StageTest, ASavedPictureDocksIsCopiedAndPostsNothing) {
    stage->land(picture("p1"), "Anna's phone");
    loop.runPending();
    ASSERT_NE(stage->landingModel(), nullptr);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::flash);
    EXPECT_TRUE(stage->landingModel()->burst());
    EXPECT_EQ(stage->landingModel()->picture().deviceIndependentSize(), QSizeF(15, 10));
    run(140ms);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::arrived);
    run(680ms);
    EXPECT_TRUE(stage->landingModel()->glint());
    run(1490ms);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::arrived);
    run(10ms);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::docked);
    EXPECT_GT(stage->landingModel()->dockScale(), 0);
    EXPECT_EQ(stage->dock().panel(), nullptr);
    run(520ms);
    EXPECT_EQ(stage->landingModel(), nullptr);
    ASSERT_NE(stage->dock().panel(), nullptr);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].second, "image/png");
    EXPECT_TRUE(notices.empty());
    const auto files = saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string().rfind("iPhone ", 0), 0u);
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_FALSE(stage->playing());
}

TEST_F(StageTest, LinksOpenOnlyWhenNearAndLeave) {
    const base::WallTime start = loop.now();
    stage->land(link("near", true), "Phone");
    run(1949ms);
    EXPECT_TRUE(opened.empty());
    run(1ms);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "https://example.org/near");
    EXPECT_EQ(opened[0].second - start, 1950ms);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::gone);
    run(600ms);
    EXPECT_EQ(stage->landingModel(), nullptr);
    EXPECT_EQ(texts, std::vector<std::string>{"https://example.org/near"});
    EXPECT_TRUE(notices.empty());

    stage->land(link("far", false), "Phone");
    run(3s);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(texts.back(), "https://example.org/far");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].actionTitle, std::optional<std::string>("Open"));
}

TEST_F(StageTest, LandingsNeverOverlapAndKeepArrivalOrder) {
    stage->land(link("a", false), "Phone");
    loop.runPending();
    stage->land(link("b", false), "Phone");
    stage->land(link("c", false), "Phone");
    EXPECT_EQ(stage->queued(), 2u);
    EXPECT_EQ(stage->landingModel()->item().id, "a");
    std::vector<std::string> seen;
    for (int i = 0; i < 200 && (stage->playing() || stage->queued()); ++i) {
        if (const auto* model = stage->landingModel())
            if (seen.empty() || seen.back() != model->item().id)
                seen.push_back(model->item().id);
        run(50ms);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"https://example.org/a", "https://example.org/b", "https://example.org/c"}));
}

TEST_F(StageTest, AHungSaveIsGivenUpAfterTenSecondsAndTheItemLeaves) {
    holdBackground = true;
    stage->land(picture("slow"), "Phone");
    // Decoding is held too: let it through, keep the save hanging.
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    held.clear();
    loop.runPending();
    ASSERT_NE(stage->landingModel(), nullptr);
    ASSERT_EQ(held.size(), 1u); // the save
    run(5s);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::arrived);
    run(5s);
    EXPECT_EQ(stage->landingModel()->stage(), Stage::gone);
    run(600ms);
    EXPECT_EQ(stage->landingModel(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(!notices[0].actionTitle); // no file to show
    ASSERT_EQ(pictures.size(), 1u);
    // The late write changes nothing now.
    held[0]();
    loop.runPending();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(StageTest, NoScreenShowsAndSettlesNothingButGoesOn) {
    screens.list.clear();
    stage->land(link("a", true), "Phone");
    stage->land(link("b", true), "Phone");
    run(5s);
    EXPECT_FALSE(stage->playing());
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(StageTest, AtMostThreeWaitAndTheEarliestGoes) {
    stage->arm(link("1", false), "Phone");
    run(1s);
    stage->arm(link("2", false), "Phone");
    run(1s);
    stage->arm(link("3", false), "Phone");
    stage->arm(link("2", false), "Phone"); // re-armed: newer until
    run(1s);
    stage->arm(link("4", false), "Phone");
    EXPECT_FALSE(stage->isArmed("1"));
    EXPECT_TRUE(stage->isArmed("2") && stage->isArmed("3") && stage->isArmed("4"));
    EXPECT_EQ(stage->armed().size(), 3u);
    EXPECT_TRUE(listening);
    EXPECT_TRUE(stage->expiryActive() && stage->glowCheckActive());
    run(400ms);
    EXPECT_TRUE(stage->warmed());
    // A touch for an id not waiting does nothing.
    stage->touched(BeamTouch{.id = "1", .near = true});
    loop.runPending();
    EXPECT_FALSE(stage->playing());
}

TEST_F(StageTest, TheGlowHasAFloorThenFollowsTheBeaconAndFades) {
    BeamItem first = link("a", false);
    first.side = Side::left;
    stage->arm(first, "Phone");
    ASSERT_NE(stage->readyModel(), nullptr);
    EXPECT_DOUBLE_EQ(stage->readyModel()->closeness(), 0.26);
    EXPECT_EQ(stage->readyModel()->side(), Side::left);
    ASSERT_TRUE(heard);
    heard(0.9);
    EXPECT_DOUBLE_EQ(stage->readyModel()->closeness(), 0.9);
    // What is drawn eases out to it over 0.3 s, from where it showed (the glow only just came up).
    const base::WallTime from = loop.now();
    EXPECT_NEAR(stage->readyModel()->shownCloseness(from), 0, 1e-9);
    const double halfway = stage->readyModel()->shownCloseness(from + 150ms);
    EXPECT_GT(halfway, 0.9 / 2); // ease-out: past the middle at half time
    EXPECT_LT(halfway, 0.9);
    EXPECT_DOUBLE_EQ(stage->readyModel()->shownCloseness(from + 300ms), 0.9);
    heard(0);
    EXPECT_DOUBLE_EQ(stage->readyModel()->closeness(), 0.26);
    // 30 s after arming and 15 s after last heard, the floor is gone.
    run(29s);
    EXPECT_DOUBLE_EQ(stage->readyModel()->closeness(), 0.26);
    run(1s); // the 2 s check at 30 s sees it
    ASSERT_NE(stage->readyModel(), nullptr);
    EXPECT_DOUBLE_EQ(stage->readyModel()->closeness(), 0);
    // Fading out over 0.5 s before the panel goes.
    EXPECT_GT(stage->readyModel()->shownCloseness(loop.now() + 250ms), 0);
    EXPECT_DOUBLE_EQ(stage->readyModel()->shownCloseness(loop.now() + 500ms), 0);
    run(650ms);
    EXPECT_EQ(stage->readyModel(), nullptr);
    // The last armed item disarmed: the beacon stops, timers go, nothing heard.
    stage->disarm("a");
    EXPECT_FALSE(listening);
    EXPECT_FALSE(heard);
    EXPECT_FALSE(stage->expiryActive() || stage->glowCheckActive());
    EXPECT_EQ(stage->heard(), 0);
}

TEST_F(StageTest, ArmedItemsRunOutAndTheBeaconStops) {
    stage->arm(link("a", false), "Phone");
    run(180s);
    EXPECT_TRUE(stage->isArmed("a"));
    run(500ms);
    EXPECT_FALSE(stage->isArmed("a"));
    EXPECT_FALSE(listening);
    run(1s);
    EXPECT_EQ(stage->readyModel(), nullptr);
    EXPECT_TRUE(texts.empty());
}

TEST_F(StageTest, ATouchLandsTheArmedItemOnTheKnockedSide) {
    BeamItem waiting = picture("w");
    waiting.side = Side::left;
    waiting.armed = true;
    stage->arm(waiting, "Anna's phone");
    stage->arm(link("other", false), "Phone");
    run(5s);
    stage->touched(BeamTouch{.id = "w", .side = Side::top, .near = true});
    loop.runPending();
    ASSERT_NE(stage->landingModel(), nullptr);
    EXPECT_EQ(stage->landingModel()->item().side, Side::top);
    EXPECT_TRUE(stage->landingModel()->item().near);
    EXPECT_FALSE(stage->landingModel()->item().armed.has_value());
    EXPECT_EQ(stage->landingModel()->from(), "Anna's phone");
    EXPECT_FALSE(stage->isArmed("w"));
    EXPECT_TRUE(stage->isArmed("other"));
    run(3s);
    EXPECT_NE(stage->dock().panel(), nullptr);

    // Without a side the item keeps its own.
    BeamItem own = link("own", false);
    own.side = Side::right;
    stage->arm(own, "Phone");
    stage->touched(BeamTouch{.id = "own", .near = false});
    loop.runPending();
    EXPECT_EQ(stage->landingModel()->item().side, Side::right);
}

TEST_F(StageTest, LateItemsSettleQuietly) {
    stage->quietly(picture("late"));
    loop.runPending();
    EXPECT_EQ(stage->landingModel(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].actionTitle, std::optional<std::string>("Open"));
    EXPECT_EQ(saved().size(), 1u);
    stage->quietly(link("late-link", true));
    loop.runPending();
    EXPECT_TRUE(opened.empty()); // never opened by itself
    EXPECT_EQ(texts.back(), "https://example.org/late-link");
    // Undecodable bytes: nothing saved, copied or said.
    BeamItem broken = item("broken", Kind::image);
    broken.image = QByteArray("not a picture at all").toBase64().toStdString();
    stage->quietly(broken);
    loop.runPending();
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(saved().size(), 1u);
}

TEST(BeamStageScreens, TheHousingScreenThenTheMainThenTheFirst) {
    MemoryScreens screens;
    EXPECT_FALSE(BeamStage::chooseScreen(&screens));
    EXPECT_FALSE(BeamStage::chooseScreen(nullptr));
    screens.list = {{"a", Rect(0, 0, 100, 100), 0, std::nullopt}, {"b", Rect(100, 0, 100, 100), 0, std::nullopt}, {"c", Rect(200, 0, 100, 100), 0, std::nullopt}};
    EXPECT_EQ(BeamStage::chooseScreen(&screens)->name, "a");
    screens.main = 1;
    EXPECT_EQ(BeamStage::chooseScreen(&screens)->name, "b");
    screens.list[2].safeAreaTop = 32;
    EXPECT_EQ(BeamStage::chooseScreen(&screens)->name, "c");
}

TEST(BeamStagePictures, BoundedAndBrokenPictures) {
    BeamItem item{.id = "x", .kind = Kind::image};
    item.image = pngBase64(2400, 1200);
    item.thumb = pngBase64(1800, 900);
    const auto pictures = BeamStage::pictures(item);
    ASSERT_TRUE(pictures.data);
    EXPECT_EQ(pictures.shown.size(), QSize(1100, 550));
    EXPECT_EQ(pictures.thumb.size(), QSize(900, 450));
    // Truncated bytes decode to nothing but are still the bytes as sent.
    Bytes truncated(pictures.data->begin(), pictures.data->begin() + 40);
    EXPECT_TRUE(BeamStage::decoded(truncated, 1100).isNull());
    item.image = "@@@";
    EXPECT_FALSE(BeamStage::pictures(item).data);
}

TEST(BeamStagePictures, HeicFromThePhoneDecodesBounded) {
    QImage source(1600, 800, QImage::Format_RGB32);
    source.fill(QColor(200, 30, 40));
    const Bytes heic = heicOf(source);
    ASSERT_GT(heic.size(), 12u);
    const QImage shown = BeamStage::decoded(heic, 900);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(900, 450));
    const QColor middle = shown.pixelColor(450, 225);
    EXPECT_NEAR(middle.red(), 200, 12);
    EXPECT_NEAR(middle.green(), 30, 12);
    EXPECT_NEAR(middle.blue(), 40, 12);
    // Cut short, it is no picture; nor is a side of 0.
    EXPECT_TRUE(BeamStage::decoded(Bytes(heic.begin(), heic.begin() + std::ptrdiff_t(heic.size() / 2)), 900).isNull());
    EXPECT_TRUE(BeamStage::decoded(heic, 0).isNull());
}

} // namespace
