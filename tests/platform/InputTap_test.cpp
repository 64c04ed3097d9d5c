// SPDX-License-Identifier: MIT
#include "platform/InputTap.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace T = InputEventType;

namespace {

InputEvent key(std::uint32_t type, std::uint16_t code, std::uint64_t flags = 0) {
    InputEvent e;
    e.type = type;
    e.keyCode = code;
    e.flags = flags;
    return e;
}

class InputTapTest : public ::testing::Test {
protected:
    InputTapTest() : hosts(PlatformHosts{nullptr, nullptr, nullptr, nullptr, &system, &loop}) {}

    // A client that notes what it sees and passes it on.
    InputTap::Handler note(const std::string& name) {
        return [this, name](std::uint32_t, const InputEvent& e) -> std::optional<InputEvent> {
            seen.push_back(name + ":" + std::to_string(e.keyCode));
            return e;
        };
    }

    MemoryEventTap system;
    ManualRunLoop loop;
    ScopedPlatformHosts hosts;
    InputTap tap{system};
    std::vector<std::string> seen;
};

TEST_F(InputTapTest, ClientsRunByPriorityThenOrderOfAddition) {
    tap.add("low", 20, {T::keyDown}, note("low"));
    tap.add("high", 70, {T::keyDown}, note("high"));
    tap.add("mid1", 50, {T::keyDown}, note("mid1"));
    tap.add("mid2", 50, {T::keyDown}, note("mid2"));
    tap.add("keyUpOnly", 90, {T::keyUp}, note("up"));
    system.deliver(key(T::keyDown, 1));
    EXPECT_EQ(seen, (std::vector<std::string>{"high:1", "mid1:1", "mid2:1", "low:1"}));

    // Re-adding a name replaces it and puts it after the others of its priority.
    seen.clear();
    tap.add("mid1", 50, {T::keyDown}, note("mid1again"));
    system.deliver(key(T::keyDown, 2));
    EXPECT_EQ(seen, (std::vector<std::string>{"high:2", "mid2:2", "mid1again:2", "low:2"}));
    EXPECT_EQ(system.installs, 1) << "replacing one of several clients keeps the tap";
}

TEST_F(InputTapTest, SwallowAndReplaceAffectLaterClientsAndTheSession) {
    tap.add("quit", 70, {T::keyDown}, [](std::uint32_t, const InputEvent& e) -> std::optional<InputEvent> {
        if (e.keyCode == 12)
            return std::nullopt; // Q is swallowed
        if (e.keyCode == 0)
            return key(T::keyDown, 1, e.flags); // A becomes S
        return e;
    });
    tap.add("switcher", 50, {T::keyDown}, note("switcher"));
    EXPECT_EQ(system.deliver(key(T::keyDown, 12)), std::nullopt);
    EXPECT_TRUE(seen.empty());
    auto out = system.deliver(key(T::keyDown, 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->keyCode, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"switcher:1"}));
    // Nobody wants key up: it passes unchanged.
    EXPECT_EQ(system.deliver(key(T::keyUp, 12)), key(T::keyUp, 12));
}

TEST_F(InputTapTest, MarkedEventsAndUnlistenedTypesReachNoClient) {
    tap.add("all", 10, {T::keyDown, T::leftMouseDown, T::mouseMoved, T::otherMouseDragged}, note("all"));
    InputEvent marked = key(T::keyDown, 3);
    marked.userData = InputTap::marker;
    EXPECT_EQ(system.deliver(marked), marked);
    InputEvent click;
    click.type = T::leftMouseDown;
    click.userData = InputTap::marker;
    system.deliver(click);
    InputEvent move;
    move.type = T::mouseMoved;
    system.deliver(move);
    move.type = T::otherMouseDragged;
    system.deliver(move);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(InputTap::marker, 0x504C4D53);
    EXPECT_FALSE(system.mask & (1ull << T::mouseMoved));
    EXPECT_TRUE(system.mask & (1ull << T::scrollWheel));
    EXPECT_EQ(InputTap::listenedTypes().size(), 12u);
}

TEST_F(InputTapTest, InstallAndRemoveFollowTheClients) {
    EXPECT_FALSE(tap.start()) << "no client";
    tap.add("only", 0, {T::keyDown}, note("only"));
    EXPECT_TRUE(tap.running());
    EXPECT_TRUE(tap.start());
    EXPECT_EQ(system.installs, 1);
    tap.add("only", 0, {T::keyDown}, note("only"));
    EXPECT_EQ(system.removals, 1) << "re-adding the only client reinstalls the tap";
    EXPECT_EQ(system.installs, 2);
    tap.remove("missing");
    EXPECT_TRUE(tap.has("only"));
    EXPECT_FALSE(tap.has("onl"));
    tap.remove("only");
    EXPECT_FALSE(tap.running());
    EXPECT_FALSE(system.installed());
    tap.remove("only");
    EXPECT_EQ(system.removals, 2);
}

TEST_F(InputTapTest, ClientsOutliveARefusedTapAndGetEventsOnceItStarts) {
    system.isTrusted = false;
    tap.add("drag", 40, {T::leftMouseDown}, note("drag"));
    EXPECT_FALSE(tap.running());
    EXPECT_FALSE(tap.start());
    system.isTrusted = true;
    system.refuseTap = true;
    EXPECT_FALSE(tap.start());
    system.refuseTap = false;
    EXPECT_TRUE(tap.start());
    InputEvent down;
    down.type = T::leftMouseDown;
    system.deliver(down);
    EXPECT_EQ(seen.size(), 1u);
    tap.stop();
    EXPECT_TRUE(tap.has("drag"));
    system.deliver(down);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(InputTapTest, ChangesDuringDispatchCountFromTheNextEvent) {
    tap.add("first", 70, {T::keyDown}, [this](std::uint32_t, const InputEvent& e) -> std::optional<InputEvent> {
        seen.push_back("first");
        tap.remove("second");
        return e;
    });
    tap.add("second", 50, {T::keyDown}, note("second"));
    system.deliver(key(T::keyDown, 4));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second:4"}));
    system.deliver(key(T::keyDown, 4));
    EXPECT_EQ(seen.back(), "first");
}

TEST_F(InputTapTest, ADisabledTapIsEnabledAgainAndTheNoticePassesOn) {
    tap.add("c", 0, {T::keyDown}, note("c"));
    system.disable();
    system.disable(T::tapDisabledByUserInput);
    EXPECT_EQ(system.enables, 2);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(tap.running());
}

TEST_F(InputTapTest, SyntheticKeysCarryExactFlagsAndTheMarker) {
    tap.add("watch", 0, {T::keyDown, T::keyUp}, note("watch"));
    system.echo = true;
    system.heldFlags = InputFlags::option;
    Keys::paste();
    ASSERT_EQ(system.posted.size(), 2u);
    EXPECT_EQ(system.posted[0].type, T::keyDown);
    EXPECT_EQ(system.posted[1].type, T::keyUp);
    for (const InputEvent& e : system.posted) {
        EXPECT_EQ(e.keyCode, 9);
        EXPECT_EQ(e.flags, InputFlags::command);
        EXPECT_EQ(e.userData, InputTap::marker);
    }
    EXPECT_TRUE(seen.empty()) << "the tap let its own keys pass unseen";
    EXPECT_EQ(system.passed.size(), 2u);
}

TEST_F(InputTapTest, WaitsForModifiersOnTheMainLoop) {
    int ran = 0;
    auto action = [&] { ++ran; };

    system.heldFlags = InputFlags::capsLock | InputFlags::function;
    Keys::whenModifiersReleased(action);
    EXPECT_EQ(ran, 1) << "caps lock and fn do not count: at once";

    system.heldFlags = InputFlags::command;
    Keys::whenModifiersReleased(action);
    loop.advance(480ms);
    EXPECT_EQ(ran, 1);
    system.heldFlags = 0;
    loop.advance(30ms);
    EXPECT_EQ(ran, 2) << "on the first check after the release";

    system.heldFlags = InputFlags::shift;
    const auto start = loop.now();
    base::WallTime when{};
    Keys::whenModifiersReleased([&] {
        ++ran;
        when = loop.now();
    });
    loop.advance(5s);
    EXPECT_EQ(ran, 3) << "once, after the timeout, with the key still held";
    EXPECT_GT(when - start, 1200ms);
    EXPECT_LE(when - start, 1230ms);
    EXPECT_EQ(loop.timerCount(), 0u);
}

} // namespace
