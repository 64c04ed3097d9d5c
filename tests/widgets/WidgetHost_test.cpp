// SPDX-License-Identifier: MIT
// The widget host end to end on a private session bus: a snapshot written into a temporary
// container as the feed writes it, the application's reload signal (or, without a bus, the file
// watch) making the host read again, the timelines' reload times, the placements file, the
// gallery, and a tap whose link reaches the application's bus name.
#include "../spine/BusProcesses.h"

#include "WidgetHost.h"
#include "WidgetViews.h"
#include "Words.h"

#include "host/QtAppBus.h"
#include "host/WidgetCenter.h"

#include <Base/Files.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace pelmora;
using namespace pelmora::widgets;
using namespace pelmora::test;

namespace {

PrivateBus* g_bus = nullptr;

const WidgetDate now = WidgetDate(std::chrono::duration<double>(1'800'000'000));
const std::string music(WidgetShared::Kind::music), mac(WidgetShared::Kind::mac), agents(WidgetShared::Kind::agents);

class WidgetHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_bus && !g_bus->address().empty()) << "dbus-daemon did not start";
        container = scratch.path() / "data" / "Widgets";
        base::makePrivateFolders(container);
    }

    WidgetHost::Options options(bool bus = true) {
        WidgetHost::Options o;
        o.folder = [this] { return std::optional(container); };
        o.clock = [] { return now; };
        o.placements = scratch.path() / "config" / "widgets.json";
        o.open = [this](const std::string& link) { opened.push_back(link); };
        o.showWindows = false;
        o.autostart = scratch.path() / "autostart" / "com.pelmora.menu.widgets.desktop";
        o.executable = "/opt/my \"apps\"/PELMORAWidgets";
        if (!bus)
            o.busAddress = QStringLiteral("unix:path=/nonexistent/bus");
        return o;
    }
    WidgetSnapshot snapshot(const std::string& title) {
        WidgetSnapshot s = *SnapshotEntry::sample(now).snapshot;
        s.language = "en";
        s.track->title = title;
        return s;
    }
    void write(const WidgetSnapshot& s) {
        ASSERT_TRUE(base::writeFileAtomically(container / "snapshot.json", *WidgetShared::encode(s), 0600));
    }
    static std::string titleOf(const WidgetWindow* window) {
        const auto& snapshot = window->entry().snapshot;
        return snapshot && snapshot->track ? snapshot->track->title : std::string();
    }
    static bool settle(const std::function<bool()>& condition) {
        return eventually([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    }

    Scratch scratch;
    std::filesystem::path container;
    std::vector<std::string> opened;
};

TEST_F(WidgetHostTest, TheReloadSignalMakesTheHostReadAgainAndDrawTheNewTitle) {
    write(snapshot("First"));
    WidgetHost host(options());
    ASSERT_TRUE(host.listening());
    host.start();
    WidgetWindow* song = host.add(music, Family::medium, {10, 10});
    WidgetWindow* computer = host.add(mac, Family::small, {10, 200});
    WidgetWindow* coders = host.add(agents, Family::medium, {200, 200});
    ASSERT_TRUE(song && computer && coders);
    EXPECT_EQ(titleOf(song), "First");
    EXPECT_TRUE(computer->entry().snapshot->mac);
    EXPECT_EQ(coders->entry().snapshot->agents.size(), 2u);
    const QImage before = song->picture();

    write(snapshot("Second"));
    QCoreApplication::processEvents();
    EXPECT_EQ(titleOf(song), "First") << "nothing is read before the signal";
    DBusWidgetCenter center;
    center.reloadTimelines(WidgetShared::Kind::mac);
    ASSERT_TRUE(settle([&] { return titleOf(computer) == "Second"; }));
    EXPECT_EQ(titleOf(song), "First") << "one kind at a time";
    center.reloadTimelines(WidgetShared::Kind::music);
    ASSERT_TRUE(settle([&] { return titleOf(song) == "Second"; }));
    EXPECT_NE(song->picture(), before) << "the new title is drawn";
    center.reloadTimelines("PELMORAUnknown");
    QCoreApplication::processEvents();
}

TEST_F(WidgetHostTest, WithoutABusTheFileWatchMakesTheHostReadAgain) {
    write(snapshot("First"));
    WidgetHost host(options(false));
    EXPECT_FALSE(host.listening());
    host.start();
    WidgetWindow* song = host.add(music, Family::small, {0, 0});
    EXPECT_EQ(titleOf(song), "First");
    write(snapshot("Second"));
    EXPECT_TRUE(settle([&] { return titleOf(song) == "Second"; }));
    std::filesystem::remove(container / "snapshot.json");
    EXPECT_TRUE(settle([&] { return !song->entry().snapshot; })) << "the no-snapshot state";
}

TEST_F(WidgetHostTest, EachKindIsReadAgainAtItsTimelinesReloadTime) {
    WidgetSnapshot s = snapshot("Song");
    s.track->at = now;
    write(s);
    WidgetHost host(options());
    host.start();
    EXPECT_FALSE(host.nextReload(music)) << "no widget of the kind";
    host.add(music, Family::large, {0, 0});
    host.add(agents, Family::small, {0, 0});
    ASSERT_TRUE(host.nextReload(music));
    EXPECT_NEAR((*host.nextReload(music) - now).count(), 214 - 74 + 2, 1e-6);
    EXPECT_NEAR((*host.nextReload(agents) - now).count(), 900, 1e-6);
    EXPECT_FALSE(host.nextReload(mac));
}

TEST_F(WidgetHostTest, PlacementsAreKeptAndADamagedFileIsSetAside) {
    {
        WidgetHost host(options());
        host.start();
        host.add(music, Family::large, {30, 40});
        host.add(mac, Family::medium, {50, 60});
        EXPECT_EQ(host.add(mac, Family::large, {0, 0}), nullptr) << "a family the kind does not offer";
        EXPECT_EQ(host.add("PELMORAOther", Family::small, {0, 0}), nullptr);
        host.remove(host.windows().front());
        std::ifstream entry(options().autostart);
        const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\nExec=\"/opt/my \\\\\"apps\\\\\"/PELMORAWidgets\"\n"), std::string::npos)
            << "the widgets come back after a restart: " << text;
    }
    const auto placements = Placements::load(options().placements);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0], (Placement{mac, Family::medium, {50, 60}}));
    {
        WidgetHost again(options());
        again.start();
        ASSERT_EQ(again.windows().size(), 1u);
        EXPECT_EQ(again.windows()[0]->placement().kind, mac);
    }
    std::ofstream(options().placements) << R"([{"kind":"PELMORAMac","family":"medium","x":1,"y":2},)"
                                        << R"({"kind":"PELMORAMac","family":"large","x":1,"y":2},{"kind":7}])";
    EXPECT_EQ(Placements::load(options().placements).size(), 1u) << "what cannot be placed is dropped";
    std::ofstream(options().placements) << "{ not json";
    EXPECT_TRUE(Placements::load(options().placements).empty());
    EXPECT_FALSE(std::filesystem::exists(options().placements)) << "set aside";
    int asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(options().placements.parent_path()))
        asides += entry.path().filename().string().starts_with("widgets.json.damaged-");
    EXPECT_EQ(asides, 1);
    {
        WidgetHost last(options());
        last.start();
        last.add(music, Family::small, {0, 0});
        EXPECT_TRUE(std::filesystem::exists(options().autostart));
        last.remove(last.windows().front());
        EXPECT_FALSE(std::filesystem::exists(options().autostart)) << "nothing placed, nothing to bring back";
    }
}

// What a writer killed mid-save left beside the placements: its own temporaries go at the next
// start once old, a fresh one (perhaps still being written) and another file's stay.
TEST_F(WidgetHostTest, AStartRemovesTheOldTemporariesAKilledWriterLeft) {
    const std::filesystem::path folder = options().placements.parent_path();
    std::filesystem::create_directories(folder);
    const std::string own = "." + options().placements.filename().string() + ".tmp-";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const std::string& name : {own + "Kil1ed", own + "Fresh1", std::string(".other.json.tmp-Kil1ed")})
        std::ofstream(folder / name) << "[{";
    std::filesystem::last_write_time(folder / (own + "Kil1ed"), old);
    std::filesystem::last_write_time(folder / ".other.json.tmp-Kil1ed", old);
    WidgetHost host(options());
    host.start();
    EXPECT_FALSE(std::filesystem::exists(folder / (own + "Kil1ed")));
    EXPECT_TRUE(std::filesystem::exists(folder / (own + "Fresh1")));
    EXPECT_TRUE(std::filesystem::exists(folder / ".other.json.tmp-Kil1ed"));
}

TEST_F(WidgetHostTest, ThePlayButtonsLinkReachesTheApplication) {
    write(snapshot("Song"));
    QtAppBus application(g_bus->address());
    ASSERT_EQ(application.claim(), AppBus::Claim::owned);
    std::vector<WidgetShared::Command> received;
    application.observe(std::string(AppBus::kOpenLink), [&](const std::string& link) {
        if (const auto command = WidgetShared::command(link))
            received.push_back(*command);
    });
    // The link goes to the running copy as a second launch hands it over.
    std::vector<std::unique_ptr<Child>> senders;
    WidgetHost::Options o = options();
    o.open = [&](const std::string& link) {
        senders.push_back(std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/gdbus", "call", "--address", g_bus->address(), "--dest", "com.pelmora.menu",
                                     "--object-path", "/com/pelmora/menu", "--method", "com.pelmora.menu.Post",
                                     std::string(AppBus::kOpenLink), link},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, scratch.path() / "gdbus.log"));
    };
    WidgetHost host(o);
    host.start();
    WidgetWindow* song = host.add(music, Family::small, {0, 0});
    song->clickAt(QPointF(170 - 24, 24));
    ASSERT_TRUE(settle([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<WidgetShared::Command>{WidgetShared::Command::toggle}));
}

TEST_F(WidgetHostTest, TheGalleryOffersEachKindWithTheSampleWhileThereIsNoSnapshot) {
    WidgetHost host(options());
    host.start();
    QWidget* gallery = host.gallery();
    ASSERT_NE(gallery, nullptr);
    const auto texts = widgetKinds(Words::systemLanguage());
    for (const WidgetKindInfo& info : texts) {
        auto* name = gallery->findChild<QLabel*>(QString::fromStdString(info.kind + ".name"));
        auto* description = gallery->findChild<QLabel*>(QString::fromStdString(info.kind + ".description"));
        ASSERT_TRUE(name && description) << info.kind;
        EXPECT_EQ(name->text().toStdString(), info.name);
        EXPECT_EQ(description->text().toStdString(), info.description);
    }
    EXPECT_EQ(gallery->findChild<QPushButton*>(QStringLiteral("PELMORAMac.large")), nullptr);
    EXPECT_TRUE(host.provider(music).snapshot(true).snapshot) << "the sample";
    auto* add = gallery->findChild<QPushButton*>(QStringLiteral("PELMORAAgents.small"));
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_EQ(host.windows().size(), 1u);
    EXPECT_EQ(host.windows()[0]->placement().kind, agents);
    EXPECT_FALSE(host.windows()[0]->entry().snapshot) << "the desktop shows the real state: no snapshot";
}

// The gallery's picture: the kit's dark ground, each kind on a lighter glass card, its Add
// buttons dark capsules with light titles, at twice the pixels.
TEST_F(WidgetHostTest, TheGalleryIsDrawnInTheKitsLook) {
    WidgetHost host(options());
    QWidget* gallery = host.gallery();
    ASSERT_NE(gallery, nullptr);
    const auto file = scratch.path() / "widget-gallery.png";
    ASSERT_TRUE(host.drawGallery(file));
    const QImage picture(QString::fromStdString(file.string()));
    ASSERT_EQ(picture.size(), gallery->size() * 2);
    const QColor ground = picture.pixelColor(4, 4);
    EXPECT_NEAR(ground.redF(), 0.11, 0.01);
    EXPECT_NEAR(ground.greenF(), 0.105, 0.01);
    auto* card = gallery->findChild<QWidget*>(QStringLiteral("PELMORAMusic"));
    ASSERT_NE(card, nullptr);
    const QPoint inside = card->mapTo(gallery, QPoint(10, card->height() / 2)) * 2;
    EXPECT_GT(picture.pixelColor(inside).lightness(), ground.lightness()) << "the card is lighter than the ground";
    auto* add = gallery->findChild<QPushButton*>(QStringLiteral("PELMORAMusic.small"));
    ASSERT_NE(add, nullptr);
    const QPoint corner = add->mapTo(gallery, QPoint(0, 0));
    const QColor fill = picture.pixelColor((corner + QPoint(8, add->height() / 2)) * 2);
    EXPECT_LT(fill.lightness(), 90) << "a dark capsule, not a light system button";
    int light = 0;
    for (int x = corner.x() * 2; x < (corner.x() + add->width()) * 2; ++x)
        light += picture.pixelColor(x, (corner.y() + add->height() / 2) * 2).lightness() > 200 ? 1 : 0;
    EXPECT_GT(light, 4) << "its title in light ink";
}

TEST_F(WidgetHostTest, ClicksOpenTheWidgetsLinks) {
    write(snapshot("Song"));
    WidgetHost host(options());
    host.start();
    host.add(mac, Family::medium, {0, 0})->clickAt({100, 100});
    host.add(agents, Family::small, {0, 0})->clickAt({10, 160});
    host.add(music, Family::large, {0, 0})->clickAt({100, 100});
    EXPECT_EQ(opened, (std::vector<std::string>{"pelmora://open/system", "pelmora://open/agents", "pelmora://open/stage"}));
}

} // namespace

int main(int argc, char** argv) {
    PrivateBus bus;
    g_bus = &bus;
    // The host and the application's reload requests use the session bus: this one.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
