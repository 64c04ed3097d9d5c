// SPDX-License-Identifier: MIT
// A session with no X display: every read is empty, every write false, nothing crashes.
#include "host/ManualRunLoop.h"
#include "platform/AX.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/RunningApps.h"
#include "platform/ScreenSpace.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;

namespace {

void expectNothingWorks() {
    EXPECT_FALSE(AX::trusted());
    EXPECT_TRUE(AX::windows(::getpid()).empty());
    EXPECT_EQ(AX::windowList(::getpid()), std::nullopt);
    EXPECT_EQ(AX::focusedWindow(::getpid()), nullptr);
    EXPECT_EQ(AX::elementAt(Point{1, 1}), nullptr);
    EXPECT_EQ(AX::role(AX::systemWide()), std::nullopt);
    EXPECT_FALSE(AX::set(AX::app(::getpid()), "AXFrontmost", AXValue::boolean(true)));
    AX::focus(AX::app(1), 1);
    EXPECT_EQ(ScreenSpace::primaryHeight(), 0);
    EXPECT_EQ(ScreenSpace::mouseScreen(), ScreenInfo{});
    EXPECT_TRUE(RunningApps::regular().empty());
    ASSERT_TRUE(platformHosts().workspace);
    EXPECT_TRUE(platformHosts().workspace->runningApplications().empty());

    HotKeyCenter center(*platformHosts().hotKeys);
    EXPECT_FALSE(center.registerHotKey("panel", KeyCombo::control(1), [] {}));
    InputTap tap(*platformHosts().events);
    tap.add("c", 0, {InputEventType::keyDown}, [](std::uint32_t, const InputEvent& e) { return e; });
    EXPECT_FALSE(tap.running());
    Keys::paste();
    InputEvent key;
    key.type = InputEventType::keyDown;
    key.keyCode = 9;
    EXPECT_FALSE(platformHosts().events->postKey(key));
    int ran = 0;
    Keys::whenModifiersReleased([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(NoDisplay, BeforeAnyHostIsInstalled) { expectNothingWorks(); }

TEST(NoDisplay, X11BackendsWithoutAServer) {
    ManualRunLoop loop;
    auto desktop = Desktop::open(loop, ":65000");
    EXPECT_FALSE(desktop->hasDisplay());
    EXPECT_EQ(desktop->access(), SessionAccess{}) << "nothing to read or drive";
    EXPECT_FALSE(desktop->waitAndDispatch(10));
    expectNothingWorks();
}

} // namespace
