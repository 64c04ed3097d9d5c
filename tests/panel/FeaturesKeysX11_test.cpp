// SPDX-License-Identifier: MIT
// The features pane on a real X server under Debian's stock openbox, which keeps Alt+Space for
// its window menu: the command bar's row shows the key that opens the bar, says that the other
// one is held by another program, and the keys it shows open the bar when pressed.
#include "PanelFixture.h"
#include "X11Session.h"

#include "commands/CommandsSuite.h"
#include "panel/FeaturesPane.h"

#include "host/QtRunLoop.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "spine/SuiteSettings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

X11Session* g_session = nullptr;
Desktop* g_desktop = nullptr;

void pump() {
    if (g_desktop)
        g_desktop->dispatchPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What xdotool types for the caps on screen: "ctrl+alt+space".
std::string xdotoolKeys(const std::vector<std::string>& caps) {
    std::string keys;
    for (std::string cap : caps) {
        std::transform(cap.begin(), cap.end(), cap.begin(), [](unsigned char c) { return std::tolower(c); });
        keys += (keys.empty() ? "" : "+") + cap;
    }
    return keys;
}

class FeaturesKeysX11 : public PanelFixture {};

} // namespace

TEST_F(FeaturesKeysX11, TheCommandBarsRowShowsTheKeyThatWorksAndNamesTheOneTheWindowManagerHolds) {
    QtRunLoop desktopLoop;
    static Desktop* desktop = Desktop::open(desktopLoop).release();
    g_desktop = desktop;
    model->start();
    FeaturesPane pane(*model, model->hub());
    pane.resize(372, 800);

    auto bar = CommandBar::onDesktop(desktopLoop, [] { return CommandSources{}; });
    CommandsSuite suite(HotKeyCenter::shared(), std::move(bar));
    SuiteSettings settings;
    settings.commandBar = true;
    suite.apply(settings);
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered(CommandsSuite::barKey));

    const auto shown = [&]() -> std::optional<FeaturesPane::ShownKeys> {
        for (const FeaturesPane::CardView& card : pane.cards())
            if (card.group == "commands")
                if (auto it = card.keys.find("commandBar"); it != card.keys.end())
                    return it->second;
        return std::nullopt;
    };
    // The pane hears of the keys taken after it was built and draws them again.
    ASSERT_TRUE(eventually([&] { return shown() && shown()->caps != std::vector<std::string>{"Alt", "Space"}; }, 5s, pump))
        << "the row still shows Alt+Space, which the window manager holds";
    EXPECT_EQ(shown()->caps, (std::vector<std::string>{"Ctrl", "Alt", "Space"}));
    EXPECT_EQ(shown()->note, "Alt+Space is held by another program, so Ctrl+Alt+Space works here");

    // The keys on screen open the bar.
    const bool opened = eventually([&] {
        if (!suite.bar().isOpen())
            g_session->xdotool({"key", "--clearmodifiers", xdotoolKeys(shown()->caps)});
        return eventually([&] { return suite.bar().isOpen(); }, 2s, pump);
    }, 15s);
    EXPECT_TRUE(opened) << "pressing " << xdotoolKeys(shown()->caps) << " did not open the bar";
    suite.bar().close();

    // Turned off, the key is let go and the row shows the catalogue's key without a note.
    settings.commandBar = false;
    suite.apply(settings);
    ASSERT_TRUE(eventually([&] { return shown() && shown()->note.empty(); }, 5s, pump));
    EXPECT_EQ(shown()->caps, (std::vector<std::string>{"Alt", "Space"}));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No configuration file given: openbox reads Debian's own, which binds Alt+Space.
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    g_session = session.get();
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    g_session = nullptr;
    return status;
}
