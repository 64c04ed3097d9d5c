// SPDX-License-Identifier: MIT
#include "faceunlock/LockScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace pelmora;

namespace {

std::vector<std::size_t> lengths(const std::vector<std::u16string>& chunks) {
    std::vector<std::size_t> result;
    for (const auto& chunk : chunks)
        result.push_back(chunk.size());
    return result;
}

TEST(LockScreen, ChunksNeverSplitACharacter) {
    const struct {
        const char* name;
        std::string text;
        std::size_t size;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"45 plain letters", std::string(45, 'a'), 20, {20, 20, 5}},
        {"a two-unit character at the edge", std::string(19, 'a') + "\xF0\x9F\x98\x80", 20, {19, 2}},
        {"nothing", "", 20, {}},
        {"a family emoji longer than the size", "ab\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
         3, {2, 5}},
        {"a letter with a combining accent", "e\xCC\x81" "f", 2, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lengths(LockScreen::chunks(c.text, c.size)), c.lengths);
    }
    EXPECT_EQ(LockScreen::chunks("p\xC3\xA4ss", 20).front(), u"p\u00e4ss");
}

struct Fixture {
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    std::shared_ptr<MemoryLockKeyboard> keyboard = std::make_shared<MemoryLockKeyboard>();
    LockScreen screen{presence, keyboard};
};

TEST(LockScreen, TypesOnlyWhileLockedAndTheLockerHoldsTheKeyboard) {
    const std::int32_t self = ::getpid();
    const struct {
        const char* name;
        std::optional<bool> locked;
        LockKeyboard::Holder holder;
        bool typed;
        bool fromSystem = true;
        std::optional<std::int32_t> focus = 4321;
    } cases[] = {
        {"locked, locker holds the keyboard", true, LockKeyboard::Holder::other, true},
        {"locked, nobody holds the keyboard", true, LockKeyboard::Holder::none, false},
        {"locked, holder unknown (Wayland, no display)", true, LockKeyboard::Holder::unknown,
         false},
        {"not locked", false, LockKeyboard::Holder::other, false},
        {"lock unknown", std::nullopt, LockKeyboard::Holder::other, false},
        {"locked only by the screen saver's word on the session bus", true,
         LockKeyboard::Holder::other, false, false},
        {"locked, but no client's window has the focus", true, LockKeyboard::Holder::other, false,
         true, std::nullopt},
        {"locked, the focus on a window of this program", true, LockKeyboard::Holder::other,
         false, true, self},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.presence->lockedValue = c.locked;
        f.presence->lockFromSystem = c.fromSystem;
        f.keyboard->held = c.holder;
        f.keyboard->focusPid = c.focus;
        EXPECT_EQ(f.screen.passwordFieldIsUp(), c.typed);
        EXPECT_EQ(f.screen.type("secret"), c.typed);
        EXPECT_EQ(f.keyboard->received, c.typed ? u"<clear>secret\n" : u"");
    }
}

TEST(LockScreen, StopsWhenTheLockEndsBetweenChunks) {
    Fixture f;
    f.presence->lockedValue = true;
    f.keyboard->onType = [&] { f.presence->lockedValue = false; };
    EXPECT_FALSE(f.screen.type(std::string(25, 'x')));
    EXPECT_EQ(f.keyboard->received, u"<clear>" + std::u16string(20, u'x'));
}

TEST(LockScreen, StopsWhenTheLockerLetsGoBetweenChunks) {
    Fixture f;
    f.presence->lockedValue = true;
    f.keyboard->onType = [&] { f.keyboard->held = LockKeyboard::Holder::none; };
    EXPECT_FALSE(f.screen.type(std::string(45, 'y')));
    EXPECT_EQ(f.keyboard->received, u"<clear>" + std::u16string(20, u'y'));
}

TEST(LockScreen, TypesAnEmptyTextAsClearAndReturn) {
    Fixture f;
    f.presence->lockedValue = true;
    EXPECT_TRUE(f.screen.type(""));
    EXPECT_EQ(f.keyboard->received, u"<clear>\n");
}

TEST(LockScreen, NamesTheHolderAndReadsTheIdleTime) {
    Fixture f;
    f.presence->lockedValue = true;
    EXPECT_EQ(f.screen.keyboardOwner(), "locked, keyboard held by another client");
    f.keyboard->held = LockKeyboard::Holder::unknown;
    EXPECT_EQ(f.screen.keyboardOwner(), "locked, keyboard holder unknown");
    EXPECT_TRUE(std::isinf(f.screen.secondsSinceInput()));
    f.presence->idleValue = 4.5;
    EXPECT_EQ(f.screen.secondsSinceInput(), 4.5);
    f.screen.wake();
    EXPECT_EQ(f.keyboard->wakes, 1);
}

} // namespace
