// SPDX-License-Identifier: MIT
#include "clipboard/ShelfPanel.h"

#include "island/ShelfStore.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace ShelfPhrases {
const Phrase title{"Shelf", "Полка", "Полиця", "Étagère"};
const Phrase drop{"Drop files, links or text here", "Бросьте сюда файлы, ссылки или текст",
                  "Киньте сюди файли, посилання або текст", "Déposez fichiers, liens ou texte ici"};
} // namespace ShelfPhrases

namespace {

constexpr double kShelfBeside = 28;
constexpr double kShelfMargin = 8;
constexpr double kShelfLow = 90;

// The pointer test of the bottom-left convention: the bottom edge is outside, the top inside.
bool shelfOnScreen(Point p, const Rect& r) { return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY(); }

} // namespace

// --- the shake

bool ShelfShake::feed(const Sample& sample) {
    switch (sample.event) {
    case Event::leftDown:
        m_dragChange = sample.dragCount;
        m_reversals.clear();
        m_direction = 0;
        m_extreme = sample.point.x;
        return false;
    case Event::leftUp:
        m_reversals.clear();
        m_direction = 0;
        return false;
    case Event::leftDragged:
        break;
    }
    // Selecting text, moving or resizing a window puts nothing on the drag selection.
    if (sample.dragCount == m_dragChange || sample.time <= m_cooldown)
        return false;
    const double x = sample.point.x;
    if (m_direction == 0) {
        if (std::abs(x - m_extreme) > startDistance) {
            m_direction = m_extreme < x ? 1 : -1;
            m_extreme = x;
        }
        return false;
    }
    if (m_direction * (x - m_extreme) > 0) {
        m_extreme = x;
    } else if (std::abs(x - m_extreme) > reversalDistance) {
        m_direction = -m_direction;
        m_extreme = x;
        m_reversals.push_back(sample.time);
    }
    std::erase_if(m_reversals, [&](base::WallTime at) { return sample.time - at > window; });
    if (m_reversals.size() < reversalsNeeded)
        return false;
    m_reversals.clear();
    m_cooldown = sample.time + cooldown;
    return true;
}

// --- the panel

ShelfPanel::ShelfPanel(RunLoop& loop, std::shared_ptr<PointerHost> pointer, Hooks hooks)
    : m_loop(loop), m_pointer(std::move(pointer)), m_hooks(std::move(hooks)) {}

ShelfPanel::~ShelfPanel() { enable(false); }

void ShelfPanel::enable(bool shake) {
    if (!m_pointer)
        return;
    if (!shake) {
        if (m_monitoring)
            m_pointer->stopMonitoring();
        m_monitoring = false;
        return;
    }
    if (m_monitoring)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_monitoring = m_pointer->monitor([this, alive](PointerHost::Event event) {
        if (alive.expired())
            return;
        // A pointer on no screen has no place to open beside: the move is not counted.
        if (const std::optional<Point> at = m_pointer->location())
            track(event, *at);
    });
    // A drag already under way when the watch starts counts from here, as if it began now.
    if (m_monitoring && m_pointer->leftButtonDown())
        if (const std::optional<Point> at = m_pointer->location())
            track(PointerHost::Event::leftDown, *at);
}

void ShelfPanel::track(PointerHost::Event event, Point point) {
    ShelfShake::Sample sample;
    sample.point = point;
    sample.time = m_loop.now();
    sample.dragCount = m_pointer ? m_pointer->dragChangeCount() : 0;
    switch (event) {
    case PointerHost::Event::leftDown:
        // Only other applications' drags count, as the panel's own tiles are dragged out of it.
        m_own = m_hooks.ownWindowAt && m_hooks.ownWindowAt(point);
        sample.event = ShelfShake::Event::leftDown;
        break;
    case PointerHost::Event::leftUp:
        sample.event = ShelfShake::Event::leftUp;
        break;
    case PointerHost::Event::leftDragged:
        if (m_own)
            return;
        sample.event = ShelfShake::Event::leftDragged;
        break;
    case PointerHost::Event::moved:
        return;
    }
    const bool shaken = m_shake.feed(sample);
    if (sample.event == ShelfShake::Event::leftUp) {
        ShelfStore* shelf = m_hooks.shelf ? m_hooks.shelf() : nullptr;
        if (m_hooks.visible && m_hooks.visible() && shelf && shelf->items().empty())
            scheduleHide();
    }
    if (shaken)
        show(point);
}

Rect ShelfPanel::frame(std::optional<Point> near, const std::vector<Screen>& screens, std::optional<Point> pointer) {
    // Without any screen a plain desktop size stands in, so the panel still has a place.
    Screen chosen{Rect(0, 0, 1280, 800), Rect(0, 0, 1280, 800)};
    if (!screens.empty()) {
        chosen = screens.front();
        const auto under = [&](Point p) {
            return std::find_if(screens.begin(), screens.end(), [&](const Screen& s) { return shelfOnScreen(p, s.frame); });
        };
        if (near && under(*near) != screens.end())
            chosen = *under(*near);
        else if (pointer && under(*pointer) != screens.end())
            chosen = *under(*pointer);
    }
    const Rect& v = chosen.visible;
    const double w = width, h = height;
    double x = 0, y = 0;
    if (!near) {
        x = v.minX() + v.width() / 2 - w / 2;
        y = v.minY() + kShelfLow;
    } else {
        x = near->x + kShelfBeside;
        if (v.maxX() - kShelfMargin < x + w)
            x = near->x - w - kShelfBeside;
        y = near->y - h / 2;
    }
    x = std::max(x, v.minX() + kShelfMargin);
    x = std::min(x, v.maxX() - w - kShelfMargin);
    y = std::max(y, v.minY() + kShelfMargin);
    y = std::min(y, v.maxY() - h - kShelfMargin);
    return {x, y, w, h};
}

void ShelfPanel::show(std::optional<Point> near) {
    m_hide.cancel();
    const std::optional<Point> pointer = m_pointer ? m_pointer->location() : std::nullopt;
    const Rect at = frame(near, m_hooks.screens ? m_hooks.screens() : std::vector<Screen>{}, pointer ? pointer : near);
    // The haptic tap that goes with a new panel has no counterpart on this desktop.
    if (m_hooks.visible && m_hooks.visible()) {
        if (m_hooks.move)
            m_hooks.move(at);
    } else if (m_hooks.show) {
        m_hooks.show(at);
    }
}

void ShelfPanel::toggle() {
    if (!m_hooks.visible || !m_hooks.visible()) {
        show(std::nullopt);
        return;
    }
    hide();
}

void ShelfPanel::hide() {
    m_hide.cancel();
    if (m_hooks.hide)
        m_hooks.hide();
}

void ShelfPanel::scheduleHide() {
    std::weak_ptr<int> alive = m_alive;
    m_hide = Timer(m_loop, m_loop.after(hideDelay, [this, alive] {
                       if (alive.expired())
                           return;
                       m_hide = Timer();
                       ShelfStore* shelf = m_hooks.shelf ? m_hooks.shelf() : nullptr;
                       const bool targeted = m_hooks.targeted && m_hooks.targeted();
                       if (shelf && shelf->items().empty() && !targeted)
                           hide();
                   }));
}

} // namespace pelmora
