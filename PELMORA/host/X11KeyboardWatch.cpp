// SPDX-License-Identifier: MIT
#include "host/X11KeyboardWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's event type names stand in the way of the project's own.
#undef KeyPress

#include <array>
#include <set>

namespace pelmora {

namespace {

// Shift, Control, Alt, Super, Hyper, Caps and Num Lock, the ISO level and group keys: pressing
// one of them alone types nothing and is no key press of its own.
bool isModifierSym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
           sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

struct XkbDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

} // namespace

struct X11KeyboardWatch::Impl {
    ::Display* display = nullptr;
    int opcode = -1;
    std::unique_ptr<xkb_context, XkbDeleter> context;
    std::unique_ptr<xkb_keymap, XkbDeleter> keymap;
    std::unique_ptr<xkb_state, XkbDeleter> state;
    std::set<int> held;
    Callback onPress;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Impl() {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }

    // The server's keymap and the keyboard's present modifier state, through xcb.
    bool loadKeymap(const std::string& name) {
        xcb_connection_t* connection = xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return false;
        }
        bool ok = false;
        if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
            const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
            context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
            if (device >= 0 && context) {
                keymap.reset(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
                if (keymap)
                    state.reset(xkb_x11_state_new_from_device(keymap.get(), connection, device));
                ok = keymap && state;
            }
        }
        xcb_disconnect(connection);
        return ok;
    }

    void handle(XEvent& event) {
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode || !XGetEventData(display, &event.xcookie))
            return;
        const int type = event.xcookie.evtype;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const int keycode = raw->detail;
        if (type == XI_RawKeyRelease) {
            held.erase(keycode);
            xkb_state_update_key(state.get(), static_cast<xkb_keycode_t>(keycode), XKB_KEY_UP);
        } else if (type == XI_RawKeyPress) {
            const bool repeat = (raw->flags & XIKeyRepeat) != 0 || held.contains(keycode);
            held.insert(keycode);
            press(static_cast<xkb_keycode_t>(keycode), repeat);
        }
        XFreeEventData(display, &event.xcookie);
    }

    void press(xkb_keycode_t keycode, bool repeat) {
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), keycode);
        if (!repeat && !isModifierSym(sym) && onPress) {
            KeyPress key;
            key.repeat = false;
            key.shortcut = xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0 ||
                           xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
            if (!key.shortcut) {
                // The text goes straight into the press's own fixed buffer as UTF-16 units.
                std::array<char, 64> utf8{};
                const int size = xkb_state_key_get_utf8(state.get(), keycode, utf8.data(), utf8.size());
                const std::u16string units =
                    size > 0 ? QString::fromUtf8(utf8.data(), std::min<int>(size, int(utf8.size()) - 1)).toStdU16String()
                             : std::u16string();
                key.length = static_cast<int>(std::min<std::size_t>(units.size(), key.units.size()));
                std::copy_n(units.begin(), key.length, key.units.begin());
            }
            onPress(key);
        }
        if (!repeat)
            xkb_state_update_key(state.get(), keycode, XKB_KEY_DOWN);
    }
};

X11KeyboardWatch::X11KeyboardWatch(std::string displayName) : m_displayName(std::move(displayName)) {}

X11KeyboardWatch::~X11KeyboardWatch() = default;

int X11KeyboardWatch::fd() const { return m_impl ? ConnectionNumber(m_impl->display) : -1; }

bool X11KeyboardWatch::start(Callback onPress) {
    if (m_impl) {
        m_impl->onPress = std::move(onPress);
        return true;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(m_displayName.empty() ? nullptr : m_displayName.c_str());
    if (!impl->display)
        return false;
    int event = 0, error = 0;
    if (!XQueryExtension(impl->display, "XInputExtension", &impl->opcode, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(impl->display, &major, &minor) != Success)
        return false;
    if (!impl->loadKeymap(m_displayName))
        return false;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(impl->display, DefaultRootWindow(impl->display), &mask, 1);
    XSync(impl->display, False);
    impl->onPress = std::move(onPress);
    m_impl = std::move(impl);
    if (QCoreApplication::instance()) {
        m_impl->notifier = std::make_unique<QSocketNotifier>(fd(), QSocketNotifier::Read);
        QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, [this] { dispatchPending(); });
    }
    dispatchPending();
    return true;
}

void X11KeyboardWatch::dispatchPending() {
    if (!m_impl)
        return;
    while (XPending(m_impl->display) > 0) {
        XEvent event;
        XNextEvent(m_impl->display, &event);
        m_impl->handle(event);
    }
}

} // namespace pelmora
