// SPDX-License-Identifier: MIT
#include "tools/WallpaperView.h"

#include <OstrelMac/MacSystem.h>

#include <QCursor>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

std::function<bool()>& lowPowerSource() {
    static std::function<bool()> source = [] { return ostrel::LinuxMacSystem().lowPowerMode(); };
    return source;
}

} // namespace

WallpaperView::WallpaperView(Size size, WallpaperPlacement placement, WallpaperLandscape landscape,
                             SceneRenderer::Kind kind, QWidget* parent)
    : QWidget(parent), m_scene(size, placement, landscape) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(int(std::lround(size.width)), int(std::lround(size.height)));
    m_renderer = SceneRenderer::make(m_scene, this, kind);
    m_renderer->surface()->setGeometry(rect());
    m_rate = frameRate(lowPowerSource()(), std::nullopt, m_renderer->accelerated());
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_clock.start();
    // The painter keeps only the ground it draws from the painting. A desktop scene changes size
    // with its screen alone and then reads the file again; the panel's is resized by dragging.
    m_scene.setKeepsPainting(m_renderer->accelerated() || placement == WallpaperPlacement::panel);
    m_scene.setPixelRatio(devicePixelRatioF());
    m_scene.build();
}

WallpaperView::~WallpaperView() {
    if (m_window)
        m_window->removeEventFilter(this);
}

double WallpaperView::frameRate(bool lowPower, std::optional<double> screenRate, bool accelerated) {
    if (!accelerated)
        // Each painter frame costs the processor a few milliseconds; at twelve a second the falling
        // petals still move smoothly and the whole stays within a twentieth of one core.
        return lowPower ? 10 : 12;
    if (lowPower)
        return 30;
    if (!screenRate || !std::isfinite(*screenRate) || *screenRate <= 0)
        return 60;
    return std::clamp(*screenRate, 60.0, 120.0);
}

void WallpaperView::setLowPowerSource(std::function<bool()> source) { lowPowerSource() = std::move(source); }

void WallpaperView::setAsleep(bool asleep) {
    m_asleep = asleep;
    applyPauseRule();
}

void WallpaperView::setObscured(bool obscured) {
    m_obscured = obscured;
    applyPauseRule();
}

bool WallpaperView::paused() const {
    const QWindow* window = m_window.data();
    return !window || !window->isExposed() || !isVisible() || m_asleep || m_obscured;
}

void WallpaperView::applyPauseRule() {
    if (paused()) {
        m_timer.stop();
        return;
    }
    m_timer.setInterval(int(std::lround(1000.0 / m_rate)));
    if (!m_timer.isActive())
        m_timer.start();
}

void WallpaperView::movedToWindow() {
    QWindow* window = this->window()->windowHandle();
    const QScreen* screen = window ? window->screen() : nullptr;
    m_rate = frameRate(lowPowerSource()(), screen ? std::optional(screen->refreshRate()) : std::nullopt,
                       m_renderer->accelerated());
    m_scene.setPixelRatio(window ? window->devicePixelRatio() : devicePixelRatioF());
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window)
            m_window->installEventFilter(this);
    }
    applyPauseRule();
}

void WallpaperView::showEvent(QShowEvent*) { movedToWindow(); }

void WallpaperView::hideEvent(QHideEvent*) { applyPauseRule(); }

void WallpaperView::resizeEvent(QResizeEvent* event) {
    m_renderer->surface()->setGeometry(rect());
    m_scene.resize({double(event->size().width()), double(event->size().height())});
}

bool WallpaperView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::WinIdChange)
        movedToWindow();
    return QWidget::event(event);
}

bool WallpaperView::eventFilter(QObject* watched, QEvent* event) {
    // The window's exposure is what X tells of its visibility: mapped, unmapped, covered.
    if (watched == m_window && (event->type() == QEvent::Expose || event->type() == QEvent::Hide ||
                                event->type() == QEvent::Show))
        applyPauseRule();
    return QWidget::eventFilter(watched, event);
}

std::optional<Point> WallpaperView::pointer() const {
    if (!m_window || !m_scene.glowEnabled)
        return std::nullopt;
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (!rect().contains(local))
        return std::nullopt;
    return Point{double(local.x()), double(height() - local.y())};
}

void WallpaperView::step(double seconds) {
    m_scene.update(seconds, pointer());
    m_renderer->redraw();
}

void WallpaperView::tick() {
    if (paused()) {
        m_timer.stop();
        return;
    }
    step(double(m_clock.nsecsElapsed()) / 1e9);
}

} // namespace pelmora
