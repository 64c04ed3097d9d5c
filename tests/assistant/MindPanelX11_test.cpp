// SPDX-License-Identifier: MIT
// The assistant's window on a real X server: Ctrl+Alt+H typed by xdotool opens and closes it.
#include "X11Session.h"

#include "assistant/MindPanel.h"
#include "host/ManualRunLoop.h"
#include "host/DefaultsStore.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/PlatformHosts.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::X11Session;

TEST(MindPanelX11, TheShortcutTogglesTheWindow) {
    auto session = X11Session::start();
    ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "mindpanel-x11-XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    int argc = 1;
    char name[] = "assistant";
    char* argv[] = {name, nullptr};
    {
        QApplication app(argc, argv);
        pelmora::ManualRunLoop loop;
        auto desktop = pelmora::Desktop::open(loop, session->display());
        ASSERT_TRUE(desktop->hasDisplay());
        pelmora::MemoryDefaults defaults;
        pelmora::MindHost host(pelmora::MindHost::Hosts{
            loop, defaults, pelmora::Paths::rootedAt(root / "pelmora", root / "home"), nullptr, nullptr, nullptr,
            [] { return false; }});
        pelmora::MindPanel panel(loop, host);
        pelmora::HotKeyCenter keys(*pelmora::platformHosts().hotKeys);
        pelmora::SuiteSettings settings;
        settings.assistant = true;
        settings.assistantHotkey = true;
        // The window toggled by the key is the one the program registers it for.
        pelmora::MindPanel::applyAssistant(settings, keys, &panel, &host);
        ASSERT_TRUE(keys.isRegistered("mind.panel"));
        auto pump = [&] {
            desktop->dispatchPending();
            QCoreApplication::processEvents();
            loop.advance(std::chrono::milliseconds(20));
        };
        ASSERT_EQ(session->run({"xdotool", "key", "ctrl+alt+h"}), 0);
        EXPECT_TRUE(eventually([&] { return panel.isOpen(); }, 5s, pump));
        ASSERT_EQ(session->run({"xdotool", "key", "ctrl+alt+h"}), 0);
        EXPECT_TRUE(eventually([&] { return !panel.isOpen(); }, 5s, pump));

        // Switched off: the key no longer opens it.
        settings.assistantHotkey = false;
        pelmora::MindPanel::applyAssistant(settings, keys, &panel, &host);
        ASSERT_EQ(session->run({"xdotool", "key", "ctrl+alt+h"}), 0);
        eventually([] { return false; }, 300ms, pump);
        EXPECT_FALSE(panel.isOpen());
    }
    std::filesystem::remove_all(root);
}

} // namespace
