// SPDX-License-Identifier: MIT
#include "windows/Switcher.h"

#include "platform/AX.h"
#include "platform/GioLaunch.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr const char* kClient = "switcher";
using namespace InputFlags;

// The combinations the switcher grabs: name, keys as pressed, key, hot-key modifiers, the flags
// its key down carries, and whether it belongs to the Ctrl+Tab option.
struct Combination {
    const char* name;
    const char* keys;
    std::uint16_t key;
    std::uint32_t modifiers;
    std::uint64_t flags;
    bool commandTab;
};
constexpr std::uint32_t kOpt = KeyCombo::optionMask, kShift = KeyCombo::shiftMask, kCmd = KeyCombo::commandMask;
const Combination kCombinations[] = {
    {"switcher.windows", "Alt+Tab", Switcher::kTab, kOpt, option, false},
    {"switcher.windows.back", "Alt+Shift+Tab", Switcher::kTab, kOpt | kShift, option | shift, false},
    {"switcher.front", "Alt+`", Switcher::kGrave, kOpt, option, false},
    {"switcher.front.back", "Alt+Shift+`", Switcher::kGrave, kOpt | kShift, option | shift, false},
    {"switcher.ctrl", "Ctrl+Tab", Switcher::kTab, kCmd, command | control, true},
    {"switcher.ctrl.back", "Ctrl+Shift+Tab", Switcher::kTab, kCmd | kShift, command | control | shift, true},
};

bool running(std::int32_t pid) {
    for (const RunningApp& app : platformHosts().apps->runningApplications())
        if (app.pid == pid && !app.terminated)
            return true;
    return false;
}

} // namespace

Switcher::Effects Switcher::Effects::desktop() {
    Effects e;
    e.activate = [](const WindowEntry& entry) { Switcher::activate(entry); };
    e.activateApp = [](std::int32_t pid) { AX::set(AX::app(pid), "AXFrontmost", AXValue::boolean(true)); };
    // Quitting asks each window to close, as the window's own close button would; nothing is killed.
    e.quitApp = [](std::int32_t pid) {
        for (const AXElement& w : AX::windows(pid))
            AX::close(w);
    };
    e.hideApp = [](std::int32_t pid) {
        for (const AXElement& w : AX::windows(pid))
            AX::minimize(w);
    };
    e.closeWindow = [](const AXElement& w) { AX::close(w); };
    e.minimizeWindow = [](const AXElement& w) { AX::minimize(w); };
    return e;
}

void Switcher::activate(const WindowEntry& entry) {
    if (!running(entry.pid))
        return;
    // A hidden application's windows are all minimised: they come back with it.
    if (entry.hidden)
        for (const AXElement& w : AX::windows(entry.pid))
            if (!entry.element || w != entry.element)
                AX::set(w, "AXMinimized", AXValue::boolean(false));
    if (entry.element) {
        AX::focus(entry.element, entry.pid);
        return;
    }
    // Without a window to focus, starting the application again brings it forward: a running
    // one answers by raising or opening a window of its own.
    if (entry.appPath && entry.appPath->ends_with(".desktop")) {
        gioLaunch(*entry.appPath);
        return;
    }
    AX::set(AX::app(entry.pid), "AXFrontmost", AXValue::boolean(true));
}

Switcher::Switcher(RunLoop& loop, WindowCatalog& catalog, InputTap& tap, HotKeyCenter& keys, KeyboardGrabHost& keyboard,
                   std::unique_ptr<SwitcherSurface> surface, Effects effects)
    : m_loop(loop), m_catalog(catalog), m_tap(tap), m_keys(keys), m_keyboard(keyboard), m_surface(std::move(surface)),
      m_effects(std::move(effects)), m_self(std::make_shared<Switcher*>(this)) {}

Switcher::~Switcher() {
    disable();
    *m_self = nullptr;
}

bool Switcher::enabled() const { return m_tap.has(kClient); }

void Switcher::enable(bool commandTab) {
    if (!m_tap.has(kClient)) {
        std::weak_ptr<Switcher*> self = m_self;
        m_tap.add(kClient, kPriority,
                  {InputEventType::keyDown, InputEventType::keyUp, InputEventType::flagsChanged},
                  [self](std::uint32_t type, const InputEvent& e) -> std::optional<InputEvent> {
                      auto alive = self.lock();
                      if (!alive || !*alive)
                          return e;
                      return (*alive)->handle(type, e);
                  });
    }
    m_commandTab = commandTab;
    registerKeys();
}

void Switcher::registerKeys() {
    m_refused.clear();
    std::weak_ptr<Switcher*> self = m_self;
    for (const Combination& c : kCombinations) {
        if (c.commandTab && !m_commandTab) {
            m_keys.unregister(c.name);
            continue;
        }
        // A combination the desktop refused is asked for again at the next pass.
        if (m_keys.isRegistered(c.name))
            continue;
        const std::uint16_t key = c.key;
        const std::uint64_t flags = c.flags;
        if (!m_keys.registerHotKey(c.name, KeyCombo{c.key, c.modifiers}, [self, key, flags] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->pressed(key, flags);
            }))
            m_refused.push_back(c.name);
    }
}

void Switcher::retry() {
    if (m_tap.has(kClient) && !m_refused.empty())
        registerKeys();
}

std::string Switcher::keys(const std::string& name) {
    for (const Combination& c : kCombinations)
        if (name == c.name)
            return c.keys;
    return {};
}

void Switcher::disable() {
    m_tap.remove(kClient);
    for (const Combination& c : kCombinations)
        m_keys.unregister(c.name);
    m_refused.clear();
    m_commandTab = false;
    if (m_open)
        close();
}

void Switcher::pressed(std::uint16_t key, std::uint64_t flags) {
    // While the keyboard is held, the same press comes through the grab.
    if (m_open && m_keyboard.grabbed())
        return;
    InputEvent e;
    e.type = InputEventType::keyDown;
    e.keyCode = key;
    e.flags = flags;
    e.userData = kGrabbedCombination;
    m_tap.handle(InputEventType::keyDown, e);
}

void Switcher::onGrabbed(std::uint32_t type, const InputEvent& event) { m_tap.handle(type, event); }

std::optional<InputEvent> Switcher::handle(std::uint32_t type, const InputEvent& e) {
    using namespace InputEventType;
    if (type == flagsChanged) {
        if (m_open && (m_trigger & ~e.flags) != 0)
            commit();
        return e;
    }
    if (type == keyUp)
        return m_open ? std::nullopt : std::optional<InputEvent>(e);
    if (type != keyDown)
        return e;
    const bool shifted = (e.flags & shift) != 0;
    if (m_open) {
        switch (e.keyCode) {
        case kTab:
        case kGrave: step(shifted ? -1 : 1); break;
        case kLeft: step(-1); break;
        case kRight: step(1); break;
        case kDown: step(m_model.columns); break;
        case kUp: step(-m_model.columns); break;
        case kReturn:
        case kSpace: commit(); break;
        case kEscape: close(); break;
        case kW: act(Action::close); break;
        case kM: act(Action::minimize); break;
        case kH: act(Action::hide); break;
        case kQ: act(Action::quit); break;
        default: break;
        }
        return std::nullopt;
    }
    // Only a combination the switcher holds opens it: other programs never saw that press.
    if (e.userData != kGrabbedCombination)
        return e;
    const bool opt = (e.flags & option) != 0, cmd = (e.flags & command) != 0, ctrl = (e.flags & control) != 0;
    if (e.keyCode == kTab && opt && !cmd && !ctrl) {
        begin(option, false, shifted);
        return std::nullopt;
    }
    if (e.keyCode == kGrave && opt && !cmd && !ctrl) {
        begin(option, true, shifted);
        return std::nullopt;
    }
    // Command is Ctrl here, the same key as Control, so only Alt must be absent.
    if (e.keyCode == kTab && m_commandTab && cmd && !opt) {
        begin(command, false, shifted);
        return std::nullopt;
    }
    return e;
}

void Switcher::begin(std::uint64_t trigger, bool onlyFront, bool backwards) {
    m_open = true;
    m_trigger = trigger;
    m_loaded = false;
    m_pendingSteps = backwards ? -1 : 1;
    const std::uint64_t generation = ++m_generation;
    m_model.entries.clear();
    m_model.selection = 0;
    m_model.thumbnails.clear();
    m_model.loading = true;
    std::optional<std::int32_t> only;
    m_model.onlyApp.reset();
    if (onlyFront)
        if (auto front = m_catalog.frontApp()) {
            only = front->pid;
            if (!front->name.empty())
                m_model.onlyApp = front->name;
        }
    m_model.previews = previewsWanted() && m_catalog.canCapture();
    const bool previews = m_model.previews;
    m_model.changed();
    std::weak_ptr<Switcher*> self = m_self;
    m_loop.post([self, generation, only, onlyFront, previews] {
        if (auto alive = self.lock(); alive && *alive)
            (*alive)->load(generation, only, !onlyFront, previews);
    });
    m_showWork = Timer(m_loop, m_loop.after(std::chrono::milliseconds(110), [self] {
                           if (auto alive = self.lock(); alive && *alive)
                               (*alive)->show();
                       }));
    // The keys go to no other program while the switcher is open; when the keyboard cannot be
    // had, the switcher still follows what the tap sees.
    m_keyboard.grab([self](std::uint32_t type, const InputEvent& e) {
        if (auto alive = self.lock(); alive && *alive)
            (*alive)->onGrabbed(type, e);
    });
}

void Switcher::load(std::uint64_t generation, std::optional<std::int32_t> only, bool includeEmptyApps, bool previews) {
    if (!m_open || generation != m_generation)
        return;
    m_model.entries = m_catalog.entries(only, includeEmptyApps);
    m_model.loading = false;
    m_loaded = true;
    select(m_pendingSteps);
    layout();
    if (m_visible)
        present(false);
    m_model.changed();
    if (previews)
        loadThumbnails(generation);
}

void Switcher::select(int steps) {
    m_model.selection = SwitcherGeometry::select(steps, int(m_model.entries.size()), m_model.selection);
}

void Switcher::step(int delta) {
    if (!m_loaded) {
        m_pendingSteps += delta;
        return;
    }
    const int n = int(m_model.entries.size());
    if (n > 0) {
        m_model.selection = SwitcherGeometry::step(m_model.selection, delta, n);
        m_model.changed();
    }
}

void Switcher::show() {
    if (!m_open || m_visible)
        return;
    m_visible = true;
    m_mouseAtShow = m_surface->pointer();
    if (m_loaded)
        layout();
    present(true);
}

void Switcher::layout() {
    const Rect frame = m_surface->screenFrame();
    const auto l = SwitcherGeometry::layout(frame.size, int(m_model.entries.size()), m_model.previews);
    m_model.tile = l.tile;
    m_model.columns = l.columns;
}

void Switcher::present(bool animated) {
    if (!m_visible)
        return;
    const Size size = SwitcherGeometry::panelSize(m_loaded, int(m_model.entries.size()), m_model.tile,
                                                  m_model.columns, m_model.onlyApp.has_value());
    m_surface->present(SwitcherGeometry::panelFrame(m_surface->screenFrame(), size), animated);
}

void Switcher::loadThumbnails(std::uint64_t generation) {
    std::vector<std::uint32_t> ids;
    for (const WindowEntry& e : m_model.entries)
        if (!e.minimized && !e.hidden && e.windowID)
            ids.push_back(*e.windowID);
    for (std::uint32_t id : ids)
        if (auto image = m_catalog.cached(id))
            m_model.thumbnails[id] = *image;
    m_model.changed();
    std::weak_ptr<Switcher*> self = m_self;
    m_catalog.thumbnails(ids, Size{m_model.tile.width - 16, m_model.tile.height - 46}, 0.6,
                         [self, generation](WindowCatalog::Thumbnails fresh) {
                             auto alive = self.lock();
                             if (!alive || !*alive)
                                 return;
                             Switcher& s = **alive;
                             if (!s.m_open || generation != s.m_generation)
                                 return;
                             for (auto& [id, image] : fresh)
                                 s.m_model.thumbnails[id] = image;
                             s.m_model.changed();
                         });
}

void Switcher::act(Action action) {
    auto& entries = m_model.entries;
    if (!m_loaded || m_model.selection < 0 || m_model.selection >= int(entries.size()))
        return;
    const WindowEntry entry = entries[std::size_t(m_model.selection)];
    const auto quit = [&] {
        m_effects.quitApp(entry.pid);
        std::erase_if(entries, [&](const WindowEntry& e) { return e.pid == entry.pid; });
    };
    switch (action) {
    case Action::quit: quit(); break;
    case Action::close:
        if (entry.element) {
            m_effects.closeWindow(entry.element);
            entries.erase(entries.begin() + m_model.selection);
        } else {
            quit();
        }
        break;
    case Action::minimize:
        if (!entry.element)
            return;
        m_effects.minimizeWindow(entry.element);
        entries[std::size_t(m_model.selection)].minimized = true;
        break;
    case Action::hide:
        m_effects.hideApp(entry.pid);
        for (WindowEntry& e : entries)
            if (e.pid == entry.pid)
                e.hidden = true;
        break;
    }
    if (entries.empty()) {
        close();
        m_model.changed();
        return;
    }
    m_model.selection = std::min(m_model.selection, int(entries.size()) - 1);
    layout();
    present(false);
    m_model.changed();
}

void Switcher::commit() {
    if (!m_open)
        return;
    std::optional<WindowEntry> chosen;
    if (m_loaded && m_model.selection >= 0 && m_model.selection < int(m_model.entries.size()))
        chosen = m_model.entries[std::size_t(m_model.selection)];
    const auto previous = m_loaded ? std::nullopt : m_catalog.previousApp();
    close();
    if (chosen)
        m_effects.activate(*chosen);
    else if (previous)
        m_effects.activateApp(*previous);
}

void Switcher::close() {
    m_open = false;
    ++m_generation;
    m_showWork.cancel();
    if (m_visible)
        m_surface->fadeOut();
    m_visible = false;
    // Given back on every way out, so no key stays away from the other programs.
    m_keyboard.release();
}

void Switcher::pick(int index) {
    m_model.selection = index;
    commit();
}

void Switcher::hover(int index) {
    const Point p = m_surface->pointer();
    if (std::hypot(p.x - m_mouseAtShow.x, p.y - m_mouseAtShow.y) <= 3)
        return;
    if (m_model.selection != index) {
        m_model.selection = index;
        m_model.changed();
    }
}

} // namespace pelmora
