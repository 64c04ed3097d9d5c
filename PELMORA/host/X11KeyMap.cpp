// SPDX-License-Identifier: MIT
#include "host/X11KeyMap.h"

#include "host/EventTapHost.h"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace pelmora::X11KeyMap {

namespace {

using Entry = std::pair<std::uint16_t, unsigned long>;

// Key positions of a US layout and the symbol each types without modifiers.
constexpr std::array<Entry, 105> kTable{{
    {0, XK_a},          {1, XK_s},          {2, XK_d},           {3, XK_f},          {4, XK_h},
    {5, XK_g},          {6, XK_z},          {7, XK_x},           {8, XK_c},          {9, XK_v},
    {10, XK_section},   {11, XK_b},         {12, XK_q},          {13, XK_w},         {14, XK_e},
    {15, XK_r},         {16, XK_y},         {17, XK_t},          {18, XK_1},         {19, XK_2},
    {20, XK_3},         {21, XK_4},         {22, XK_6},          {23, XK_5},         {24, XK_equal},
    {25, XK_9},         {26, XK_7},         {27, XK_minus},      {28, XK_8},         {29, XK_0},
    {30, XK_bracketright}, {31, XK_o},      {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},
    {35, XK_p},         {36, XK_Return},    {37, XK_l},          {38, XK_j},         {39, XK_apostrophe},
    {40, XK_k},         {41, XK_semicolon}, {42, XK_backslash},  {43, XK_comma},     {44, XK_slash},
    {45, XK_n},         {46, XK_m},         {47, XK_period},     {48, XK_Tab},       {49, XK_space},
    {50, XK_grave},     {51, XK_BackSpace}, {53, XK_Escape},     {54, XK_Super_R},   {55, XK_Control_L},
    {56, XK_Shift_L},   {57, XK_Caps_Lock}, {58, XK_Alt_L},      {59, XK_Control_L}, {60, XK_Shift_R},
    {61, XK_Alt_R},     {62, XK_Control_R}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},
    {71, XK_Num_Lock},  {75, XK_KP_Divide}, {76, XK_KP_Enter},   {78, XK_KP_Subtract}, {81, XK_KP_Equal},
    {82, XK_KP_0},      {83, XK_KP_1},      {84, XK_KP_2},       {85, XK_KP_3},      {86, XK_KP_4},
    {87, XK_KP_5},      {88, XK_KP_6},      {89, XK_KP_7},       {91, XK_KP_8},      {92, XK_KP_9},
    {96, XK_F5},        {97, XK_F6},        {98, XK_F7},         {99, XK_F3},        {100, XK_F8},
    {101, XK_F9},       {103, XK_F11},      {105, XK_F13},       {107, XK_F14},      {109, XK_F10},
    {111, XK_F12},      {113, XK_F15},      {114, XK_Insert},    {115, XK_Home},     {116, XK_Prior},
    {117, XK_Delete},   {118, XK_F4},       {119, XK_End},       {120, XK_F2},       {121, XK_Next},
    {122, XK_F1},       {123, XK_Left},     {124, XK_Right},     {125, XK_Down},     {126, XK_Up},
}};

} // namespace

std::optional<unsigned long> keysym(std::uint32_t keyCode) {
    for (const auto& [code, sym] : kTable)
        if (code == keyCode)
            return sym;
    return std::nullopt;
}

std::optional<std::uint16_t> keyCode(unsigned long sym) {
    if (sym >= XK_A && sym <= XK_Z)
        sym += XK_a - XK_A;
    // Command's own position (55) shares Ctrl with Control (59); a Ctrl key reads as Control.
    if (sym == XK_Control_L)
        return 59;
    for (const auto& [code, s] : kTable)
        if (s == sym)
            return code;
    return std::nullopt;
}

unsigned int modifierState(std::uint32_t m) {
    unsigned int state = 0;
    if (m & (0x100 | 0x1000))
        state |= ControlMask;
    // Control and Command together cannot both be Ctrl: the pair is Ctrl+Super.
    if ((m & 0x100) && (m & 0x1000))
        state |= Mod4Mask;
    if (m & 0x200)
        state |= ShiftMask;
    if (m & 0x800)
        state |= Mod1Mask;
    return state;
}

unsigned int stateFromFlags(std::uint64_t flags) {
    unsigned int state = 0;
    if (flags & (InputFlags::command | InputFlags::control))
        state |= ControlMask;
    if (flags & InputFlags::shift)
        state |= ShiftMask;
    if (flags & InputFlags::option)
        state |= Mod1Mask;
    return state;
}

std::uint64_t flagsFromState(unsigned int state) {
    std::uint64_t flags = 0;
    if (state & ControlMask)
        flags |= InputFlags::command | InputFlags::control;
    if (state & ShiftMask)
        flags |= InputFlags::shift;
    if (state & Mod1Mask)
        flags |= InputFlags::option;
    if (state & LockMask)
        flags |= InputFlags::capsLock;
    return flags;
}

unsigned int numLockMask(_XDisplay* d) {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map)
        return 0;
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    for (int mod = 0; mod < 8 && numLock; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                mask = 1u << mod;
    XFreeModifiermap(map);
    return mask;
}

bool isModifier(unsigned long sym) {
    return (sym >= XK_Shift_L && sym <= XK_Hyper_R) || sym == XK_Num_Lock || sym == XK_ISO_Level3_Shift ||
           sym == XK_Mode_switch;
}

unsigned long characterKeysym(char32_t c) {
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return c;
    return 0x01000000UL | c;
}

namespace {

bool hasXTest(Display* d) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(d, &event, &error, &major, &minor);
}

void tap(Display* d, KeyCode keycode, KeyCode modifier) {
    if (modifier)
        XTestFakeKeyEvent(d, modifier, True, CurrentTime);
    XTestFakeKeyEvent(d, keycode, True, CurrentTime);
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    if (modifier)
        XTestFakeKeyEvent(d, modifier, False, CurrentTime);
}

// A keycode the keymap leaves without symbols, other than those lent already.
KeyCode spareKeycode(Display* d, const LentKeys& lent) {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(d, &low, &high);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
    if (!map)
        return 0;
    KeyCode spare = 0;
    for (int code = high; code >= low && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode && empty; ++i)
            empty = map[(code - low) * perCode + i] == NoSymbol;
        for (const auto& entry : lent.keys)
            empty = empty && entry.first != code;
        if (empty)
            spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    return spare;
}

} // namespace

bool typeCharacter(Display* d, char32_t character, LentKeys& lent) {
    if (!d || !hasXTest(d))
        return false;
    const KeySym sym = characterKeysym(character);
    for (const auto& [key, given] : lent.keys) {
        if (given == sym) {
            tap(d, key, 0);
            XSync(d, False);
            return true;
        }
    }
    const KeyCode keycode = XKeysymToKeycode(d, sym);
    if (keycode) {
        if (XkbKeycodeToKeysym(d, keycode, 0, 0) == sym) {
            tap(d, keycode, 0);
            XSync(d, False);
            return true;
        }
        if (XkbKeycodeToKeysym(d, keycode, 0, 1) == sym) {
            tap(d, keycode, XKeysymToKeycode(d, XK_Shift_L));
            XSync(d, False);
            return true;
        }
    }
    const KeyCode spare = spareKeycode(d, lent);
    if (!spare)
        return false;
    KeySym given[2] = {sym, sym};
    XChangeKeyboardMapping(d, spare, 2, given, 1);
    XSync(d, False);
    lent.keys.emplace_back(spare, sym);
    tap(d, spare, 0);
    XSync(d, False);
    return true;
}

void giveBack(Display* d, LentKeys& lent) {
    if (d) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        for (const auto& [key, sym] : lent.keys)
            XChangeKeyboardMapping(d, key, 2, none, 1);
        XSync(d, False);
    }
    lent.keys.clear();
}

bool pressKey(Display* d, std::uint32_t virtualKey, bool command) {
    const auto sym = keysym(virtualKey);
    if (!d || !sym || !hasXTest(d))
        return false;
    const KeyCode keycode = XKeysymToKeycode(d, *sym);
    if (!keycode)
        return false;
    tap(d, keycode, command ? XKeysymToKeycode(d, XK_Control_L) : 0);
    XSync(d, False);
    return true;
}

} // namespace pelmora::X11KeyMap
