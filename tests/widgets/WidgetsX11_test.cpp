// SPDX-License-Identifier: MIT
// The widget program on a private X server and session bus: the application's feed writes the
// snapshot, the program shows the three placed widgets, a click on the play button opens its
// link (through a stand-in xdg-open that hands it over as a second launch does) and the running
// application carries the command out; after the feed's reload signal the new title is drawn.
#include "../island/HomeDoubles.h"
#include "../platform/X11Session.h"
#include "HubFixture.h"

#include "updates/WidgetFeed.h"

#include "island/FeatureHub.h"
#include "host/QtAppBus.h"

#include <Base/Files.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A session bus of the test's own.
std::string g_bus;

// A folder of its own, removed with everything in it.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/widgets-x11-XXXXXX";
        if (::mkdtemp(pattern))
            folder = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path folder;
};

class WidgetsX11Test : public HubFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(g_bus.empty()) << "dbus-daemon did not start";
        x = X11Session::start();
        ASSERT_TRUE(x);
        setenv("PELMORA_HOME", scratch.path().c_str(), 1);
        makeModel();
        model->hub().setNowPlaying(&player);
        NowPlayingItem item;
        item.title = "First Song";
        item.artist = "Someone";
        item.duration = 300;
        item.elapsed = 20;
        item.rate = 1;
        item.playing = true;
        item.stamp = loop.now();
        player.current = item;
        // The placements: music (medium), Mac (small), agents (medium), one below the other.
        base::makePrivateFolders(scratch.path() / "config");
        std::ofstream(scratch.path() / "config" / "widgets.json")
            << R"([{"kind":"PELMORAMusic","family":"medium","x":40,"y":40},)"
            << R"({"kind":"PELMORAMac","family":"small","x":40,"y":260},)"
            << R"({"kind":"PELMORAAgents","family":"medium","x":260,"y":260}])";
        // xdg-open as the desktop would run it: the link goes to the running copy's bus name.
        const auto opener = scratch.path() / "bin" / "xdg-open";
        std::filesystem::create_directories(opener.parent_path());
        std::ofstream(opener) << "#!/bin/sh\nexec /usr/bin/gdbus call --address \"$PELMORA_TEST_BUS\" --dest com.pelmora.menu "
                                 "--object-path /com/pelmora/menu --method com.pelmora.menu.Post com.pelmora.menu.open \"$1\"\n";
        ::chmod(opener.c_str(), 0755);
    }
    void TearDown() override {
        program.reset();
        feed.reset();
        unsetenv("PELMORA_HOME");
    }

    std::unique_ptr<TestProcess> launch() {
        std::vector<std::string> env = x->env();
        env.push_back("PELMORA_HOME=" + scratch.path().string());
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + g_bus);
        env.push_back("PELMORA_TEST_BUS=" + g_bus);
        env.push_back("PATH=" + (scratch.path() / "bin").string() + ":/usr/bin:/bin");
        env.push_back("HOME=" + scratch.path().string());
        env.push_back("LANG=C.UTF-8");
        env.push_back("LANGUAGE=en");
        env.push_back("QT_QPA_PLATFORM=xcb");
        return TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORAWidgets"}, env);
    }
    static bool settle(const std::function<bool()>& condition) {
        return eventually(condition, std::chrono::seconds(20), [] { QCoreApplication::processEvents(); });
    }
    // The window's picture as the X server has it.
    QImage picture(unsigned long window) {
        const auto file = scratch.path() / ("window-" + std::to_string(shots++) + ".png");
        if (x->run({"/usr/bin/import", "-window", std::to_string(window), file.string()}) != 0)
            return {};
        return QImage(QString::fromStdString(file.string()));
    }
    // The window's top-left corner on the screen.
    std::pair<int, int> origin(unsigned long window) {
        std::istringstream out(x->xdotoolOutput({"getwindowgeometry", "--shell", std::to_string(window)}));
        int left = 0, top = 0;
        for (std::string line; std::getline(out, line);) {
            if (line.starts_with("X="))
                left = std::stoi(line.substr(2));
            if (line.starts_with("Y="))
                top = std::stoi(line.substr(2));
        }
        return {left, top};
    }

    Scratch scratch;
    std::unique_ptr<X11Session> x;
    FakeNowPlaying player{loop};
    std::unique_ptr<DBusWidgetCenter> center = std::make_unique<DBusWidgetCenter>();
    std::unique_ptr<WidgetFeed> feed;
    std::unique_ptr<TestProcess> program;
    int shots = 0;
};

TEST_F(WidgetsX11Test, TheHostShowsTheWidgetsOpensTheirLinksAndRedrawsAfterAReload) {
    // The running application: its bus name, its feed, and the links it is handed.
    QtAppBus application(g_bus);
    ASSERT_EQ(application.claim(), AppBus::Claim::owned);
    WidgetFeed::Hosts hosts{loop, *center};
    hosts.available = true;
    hosts.computerName = [] { return std::string("Desk"); };
    WidgetFeed::Links links;
    // A sample as the sampler gives it once it has read the processor twice.
    links.sample = [](FeatureHub&) {
        SystemSnapshot taken;
        taken.cpuReady = true;
        return std::optional(taken);
    };
    feed = std::make_unique<WidgetFeed>(std::move(hosts), std::move(links));
    application.observe(std::string(AppBus::kOpenLink), [this](const std::string& link) {
        if (const auto command = WidgetShared::command(link))
            feed->perform(*command);
    });
    feed->start(model->hub());
    ASSERT_TRUE(WidgetShared::read(scratch.path() / "data" / "Widgets")) << "the feed wrote the snapshot";

    program = launch();
    ASSERT_TRUE(program);
    std::vector<X11Session::ManagedWindow> windows;
    ASSERT_TRUE(eventually([&] {
        windows = x->managedWindows(program->pid());
        return windows.size() == 3;
    }, std::chrono::seconds(20))) << windows.size();
    unsigned long song = 0;
    for (const auto& window : windows)
        if (window.name == "Now Playing")
            song = window.window;
    ASSERT_NE(song, 0u);
    std::vector<std::string> names;
    for (const auto& window : windows)
        names.push_back(window.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AI agents", "Computer", "Now Playing"}));

    // The medium layout's play button sits in the middle of its column, at the bottom.
    QImage before;
    ASSERT_TRUE(eventually([&] {
        before = picture(song);
        // Mapped and drawn: the cover's placeholder is lit.
        return !before.isNull() && before.width() == 364 && before.pixelColor(14 + 20, 26 + 20).lightness() > 60;
    }, std::chrono::seconds(20)));
    const auto [left, top] = origin(song);
    x->xdotool({"mousemove", std::to_string(left + 146 + 102), std::to_string(top + 156 - 16)});
    x->xdotool({"click", "1"});
    EXPECT_TRUE(settle([&] { return player.toggles == 1; })) << "the application played or paused";

    player.current->title = "Second Song";
    loop.advance(WidgetFeed::kInterval);
    EXPECT_EQ(WidgetShared::read(scratch.path() / "data" / "Widgets")->track->title, "Second Song");
    EXPECT_TRUE(eventually([&] {
        const QImage after = picture(song);
        // The title's rows changed; the cover and the buttons did not.
        return !after.isNull() && after.copy(146, 14, 204, 60) != before.copy(146, 14, 204, 60) &&
               after.copy(14, 26, 118, 118) == before.copy(14, 26, 118, 118);
    }, std::chrono::seconds(20))) << "the new title is drawn";
}

} // namespace

int main(int argc, char** argv) {
    auto bus = TestProcess::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    if (auto address = bus ? bus->readLine(std::chrono::seconds(10)) : std::nullopt)
        g_bus = *address;
    // The feed's reload signals go out on this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", g_bus.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
