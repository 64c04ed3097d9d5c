// SPDX-License-Identifier: MIT
#include "windows/SwitcherPanel.h"

#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"
#include "platform/kit/Overlay.h"
#include "windows/SwitcherView.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace pelmora {

namespace {

// Pop-up menus' level and two more: over every menu of other programs.
constexpr int kLevel = 101 + 2;

QRect toQt(const Rect& frame) {
    // Screen frames have y up from the primary screen's bottom edge; Qt's go down from its top.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    return QRect(int(std::lround(p.x() + frame.origin.x)),
                 int(std::lround(p.y() + p.height() - (frame.origin.y + frame.size.height))),
                 int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
}

} // namespace

SwitcherPanel::SwitcherPanel(RunLoop& loop, SwitcherModel& model) : m_loop(loop), m_model(model) {}

SwitcherPanel::~SwitcherPanel() {
    m_model.onChange = nullptr;
}

void SwitcherPanel::make() {
    if (m_panel)
        return;
    m_panel = std::make_unique<OverlayPanel>(QSize(300, 120), false, kLevel);
    m_view = new SwitcherView(
        m_loop, m_model,
        [this](int i) {
            if (onPick)
                onPick(i);
        },
        [this](int i) {
            if (onHover)
                onHover(i);
        });
    m_view->resize(300, 120);
    m_host = Glass::host(m_view, QSize(300, 120), SwitcherView::kCornerRadius);
    m_host->setParent(m_panel.get());
    SwitcherView* view = m_view;
    m_model.onChange = [view] { view->refresh(); };
}

void SwitcherPanel::present(const Rect& frame, bool animated) {
    make();
    const QRect target = toQt(frame);
    m_host->resize(target.size());
    m_view->refresh();
    if (animated) {
        Glass::fadeIn(m_loop, *m_panel, target, 0, false);
        return;
    }
    m_panel->setGeometry(target);
    m_panel->show();
    m_panel->raise();
}

void SwitcherPanel::fadeOut() {
    if (m_panel)
        Glass::fadeOut(m_loop, *m_panel, 0.1);
}

Rect SwitcherPanel::visibleFrame(const Rect& frame, const std::vector<std::pair<QRect, QRect>>& screens) {
    if (screens.empty())
        return frame;
    const QRect primary = screens.front().first;
    const auto bottomLeft = [&primary](const QRect& r) {
        return Rect(r.x() - primary.x(), primary.y() + primary.height() - (r.y() + r.height()), r.width(), r.height());
    };
    for (const auto& [geometry, available] : screens) {
        if (bottomLeft(geometry) != frame)
            continue;
        // A work area that misses the screen says nothing about it.
        const QRect free = available & geometry;
        return free.isEmpty() ? frame : bottomLeft(free);
    }
    return frame;
}

Rect SwitcherPanel::screenFrame() {
    std::vector<std::pair<QRect, QRect>> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.emplace_back(primary->geometry(), primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.emplace_back(screen->geometry(), screen->availableGeometry());
    return visibleFrame(ScreenSpace::mouseScreen().frame, screens);
}

Point SwitcherPanel::pointer() { return platformHosts().screens->pointer().value_or(Point{}); }

} // namespace pelmora
