// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// What the system hands back with each hot-key event: the signature and number the
// registration was made with.
struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const HotKeyId&, const HotKeyId&) = default;
};

enum class HotKeyEvent : std::uint32_t { pressed = 5, released = 6 };

// System-wide keyboard shortcuts. Keys are the system's virtual key codes (key positions,
// independent of layout) and the modifier mask 0x100 command, 0x200 shift, 0x800 option,
// 0x1000 control. Events reach the handler on the main thread.
class HotKeyHost {
public:
    using Ref = std::uint64_t; // 0 is no registration
    // Answers a status: 0 handled, anything else passes the event on. The id is none
    // when the event carried none that could be read.
    using Handler = std::function<std::int32_t(std::optional<HotKeyId>, HotKeyEvent)>;

    virtual ~HotKeyHost() = default;
    virtual bool installHandler(Handler handler) = 0;
    // 0 when the system refuses, for instance because another client holds the combination.
    virtual Ref registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;
    // The registry's name for a registration, told right after it is made: a desktop that binds
    // shortcuts by name keeps the person's choice of keys under it.
    virtual void nameHotKey(Ref ref, const std::string& name) {
        (void)ref;
        (void)name;
    }
    // Whether the desktop itself holds the keys for the whole session (a Wayland desktop's
    // shortcut service), rather than the X server's grabs.
    virtual bool throughDesktop() const { return false; }
};

} // namespace pelmora
