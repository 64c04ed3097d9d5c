// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct _XDisplay;

namespace pelmora::X11KeyMap {

// The program speaks in virtual key codes of key positions (0 is the key that types A on a
// US layout, 49 the space bar) and in modifier masks where the Command key exists. On X11
// the Command key is Ctrl, like the Control key: this is the one place that says so.

// Key symbol for a virtual key code; none for a code without one.
std::optional<unsigned long> keysym(std::uint32_t keyCode);
// The virtual key code of a key symbol (letters in either case); none when there is none.
std::optional<std::uint16_t> keyCode(unsigned long keysym);

// Hot-key modifier mask (0x100 command, 0x200 shift, 0x800 option, 0x1000 control) to the
// X modifier state; other bits are dropped. Command or control alone is Ctrl; the two together
// are Ctrl+Super.
unsigned int modifierState(std::uint32_t hotKeyModifiers);

// Event flags (0x20000 shift, 0x40000 control, 0x80000 option, 0x100000 command, 0x10000
// caps lock) to and from the X modifier state. Ctrl reads as both control and command.
unsigned int stateFromFlags(std::uint64_t flags);
std::uint64_t flagsFromState(unsigned int state);

// The modifier bit Num Lock sets on this display, 0 when it has none: grabs are made with and
// without it, so a combination works whichever way the lock stands.
unsigned int numLockMask(_XDisplay* display);

// Whether a key symbol is a modifier key (its presses are flag changes, not key downs).
bool isModifier(unsigned long keysym);

// The key symbol that types one character (Latin-1 as itself, the rest as Unicode symbols).
unsigned long characterKeysym(char32_t character);
// Spare keycodes lent to characters the keymap lacks, with the symbol each was given.
struct LentKeys {
    std::vector<std::pair<unsigned char, unsigned long>> keys;
};
// Types one character through XTest: with Shift when the keymap has it on the shifted level,
// else on a spare keycode lent to it. False when the display has no XTest or no spare keycode.
bool typeCharacter(_XDisplay* display, char32_t character, LentKeys& lent);
// Takes the lent symbols out of the keymap again.
void giveBack(_XDisplay* display, LentKeys& lent);
// Presses and lets go the key of a virtual key code, Ctrl held when `command` is set.
bool pressKey(_XDisplay* display, std::uint32_t keyCode, bool command);

} // namespace pelmora::X11KeyMap
