// SPDX-License-Identifier: MIT
#include "host/X11KeyboardWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
// Xlib's event type names stand in the way of the project's own.
#undef KeyPress

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace pelmora {

namespace {

// Shift, Control, Alt, Super, Hyper, Caps and Num Lock, the ISO level and group keys: pressing
// one of them alone types nothing and is no key press of its own.
bool isModifierSym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
           sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

// The programs whose windows only ask for a password or passphrase, by WM_CLASS: the keyring's
// and other secret services' prompter, gpg's pinentry, ssh's askpass and the polkit agents.
bool isPasswordPrompt(const char* name) {
    if (!name)
        return false;
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* part : {"gcr-prompter", "pinentry", "askpass", "polkit"})
        if (lowered.find(part) != std::string::npos)
            return true;
    return false;
}

int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

struct XkbDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

} // namespace

struct X11KeyboardWatch::Impl {
    ::Display* display = nullptr;
    int opcode = -1;
    // The first XKB event number on `display`; -1 when the server sends none.
    int xkbEvent = -1;
    // Where the keymap is fetched from, kept open for when the desktop changes it.
    xcb_connection_t* connection = nullptr;
    std::int32_t device = -1;
    std::unique_ptr<xkb_context, XkbDeleter> context;
    std::unique_ptr<xkb_keymap, XkbDeleter> keymap;
    std::unique_ptr<xkb_state, XkbDeleter> state;
    // The layouts or keys changed; fetched again before the next press is read.
    bool keymapStale = false;
    std::set<int> held;
    // Focused windows already looked at: whether each belongs to a password prompt.
    std::map<::Window, bool> prompts;
    Callback onPress;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Impl() {
        notifier.reset();
        if (connection)
            xcb_disconnect(connection);
        if (display)
            XCloseDisplay(display);
    }

    bool connectKeymap(const std::string& name) {
        connection = xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return false;
        device = xkb_x11_get_core_keyboard_device_id(connection);
        context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        return device >= 0 && context && loadKeymap();
    }

    // The server's keymap and the keyboard's present state; on failure the old ones stay.
    bool loadKeymap() {
        keymapStale = false;
        std::unique_ptr<xkb_keymap, XkbDeleter> fresh(
            xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!fresh)
            return false;
        std::unique_ptr<xkb_state, XkbDeleter> freshState(xkb_x11_state_new_from_device(fresh.get(), connection, device));
        if (!freshState)
            return false;
        keymap = std::move(fresh);
        state = std::move(freshState);
        return true;
    }

    // Layout switches (a locked group) and modifiers come from the server on the same connection
    // as the raw presses, so each press is read in the state it was made in.
    void followKeyboard() {
        int xkbOpcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &xkbOpcode, &xkbEvent, &error, &major, &minor)) {
            xkbEvent = -1;
            return;
        }
        const unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbStateNotifyMask;
        if (!XkbSelectEvents(display, XkbUseCoreKbd, events, events)) {
            xkbEvent = -1;
            return;
        }
        const unsigned long parts = XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask |
                                    XkbModifierLockMask | XkbGroupStateMask | XkbGroupBaseMask | XkbGroupLatchMask |
                                    XkbGroupLockMask;
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, parts, parts);
    }

    void handleKeyboard(const XkbEvent& event) {
        switch (event.any.xkb_type) {
        case XkbNewKeyboardNotify:
        case XkbMapNotify:
            keymapStale = true;
            break;
        case XkbStateNotify:
            if (keymapStale)
                loadKeymap();
            xkb_state_update_mask(state.get(), event.state.base_mods, event.state.latched_mods, event.state.locked_mods,
                                  static_cast<xkb_layout_index_t>(event.state.base_group),
                                  static_cast<xkb_layout_index_t>(event.state.latched_group),
                                  static_cast<xkb_layout_index_t>(event.state.locked_group));
            break;
        default:
            break;
        }
    }

    void handle(XEvent& event) {
        if (xkbEvent >= 0 && event.type == xkbEvent) {
            handleKeyboard(reinterpret_cast<const XkbEvent&>(event));
            return;
        }
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode || !XGetEventData(display, &event.xcookie))
            return;
        const int type = event.xcookie.evtype;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const int keycode = raw->detail;
        if (keymapStale)
            loadKeymap();
        if (type == XI_RawKeyRelease) {
            held.erase(keycode);
            if (xkbEvent < 0)
                xkb_state_update_key(state.get(), static_cast<xkb_keycode_t>(keycode), XKB_KEY_UP);
        } else if (type == XI_RawKeyPress) {
            const bool repeat = (raw->flags & XIKeyRepeat) != 0 || held.contains(keycode);
            held.insert(keycode);
            press(static_cast<xkb_keycode_t>(keycode), repeat);
        }
        XFreeEventData(display, &event.xcookie);
    }

    // Whether the keyboard's focus is in a password prompt's window: the focused window or one
    // of its parents up to the top level carries such a program's class.
    bool focusInPasswordPrompt() {
        ::Window focus = 0;
        int revert = 0;
        const auto previous = XSetErrorHandler(ignoreErrors);
        XGetInputFocus(display, &focus, &revert);
        bool prompt = false;
        if (focus != None && focus != PointerRoot) {
            if (const auto known = prompts.find(focus); known != prompts.end()) {
                prompt = known->second;
            } else {
                ::Window at = focus;
                for (int depth = 0; depth < 16 && !prompt; ++depth) {
                    XClassHint hint{};
                    if (XGetClassHint(display, at, &hint)) {
                        prompt = isPasswordPrompt(hint.res_name) || isPasswordPrompt(hint.res_class);
                        XFree(hint.res_name);
                        XFree(hint.res_class);
                    }
                    ::Window root = 0, parent = 0, *children = nullptr;
                    unsigned int count = 0;
                    const bool walked = XQueryTree(display, at, &root, &parent, &children, &count) != 0;
                    if (children)
                        XFree(children);
                    if (!walked || parent == root || parent == None)
                        break;
                    at = parent;
                }
                // Windows come and go; the cache stays small.
                if (prompts.size() > 256)
                    prompts.clear();
                prompts[focus] = prompt;
            }
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        return prompt;
    }

    void press(xkb_keycode_t keycode, bool repeat) {
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), keycode);
        if (!repeat && !isModifierSym(sym) && onPress) {
            KeyPress key;
            key.repeat = false;
            key.secret = focusInPasswordPrompt();
            key.shortcut = xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0 ||
                           xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
            if (!key.shortcut && !key.secret) {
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
        // Without the server's state events the presses and releases keep the modifiers.
        if (!repeat && xkbEvent < 0)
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
    if (!impl->connectKeymap(m_displayName))
        return false;
    impl->followKeyboard();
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
    // A round trip first, so every press the server has made by now is read, each while the
    // focus it went to is still where it was.
    XSync(m_impl->display, False);
    while (XPending(m_impl->display) > 0) {
        XEvent event;
        XNextEvent(m_impl->display, &event);
        m_impl->handle(event);
    }
}

} // namespace pelmora
