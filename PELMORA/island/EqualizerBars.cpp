// SPDX-License-Identifier: MIT
#include "island/EqualizerBars.h"

#include "host/X11Tile.h"
#include "island/Artwork.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

// 1 January 2001 00:00 UTC in Unix seconds: the motion's own epoch.
constexpr double kReferenceDate = 978307200;
constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 30);
// The screen saver and the display's sleep are each a round trip to the X server: once a second.
constexpr int kLookEvery = 30;
constexpr auto kLookout = std::chrono::seconds(1);

} // namespace

EqualizerBars::EqualizerBars(bool playing, QColor tint, std::vector<float> levels, int count, double height,
                             RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_playing(playing), m_tint(std::move(tint)), m_levels(std::move(levels)),
      m_count(std::max(0, count)), m_height(height), m_loop(loop) {
    const double width = m_count > 0 ? m_count * barWidth(height) + (m_count - 1) * spacing(height) : 0;
    setFixedSize(int(std::ceil(width)), int(std::ceil(height)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

EqualizerBars::~EqualizerBars() { watchAncestors(false); }

void EqualizerBars::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    follow();
    redraw();
}

void EqualizerBars::setTint(QColor tint) {
    if (tint == m_tint)
        return;
    m_tint = std::move(tint);
    if (!present())
        update();
}

void EqualizerBars::setLevels(std::vector<float> levels) {
    if (levels == m_levels)
        return;
    m_levels = std::move(levels);
    redraw();
}

void EqualizerBars::setGround(std::optional<QColor> ground) {
    // Only a colour that hides what is beneath it lets that go undrawn.
    if (ground && ground->alpha() != 255)
        ground.reset();
    if (ground == m_ground)
        return;
    m_ground = std::move(ground);
    setAttribute(Qt::WA_OpaquePaintEvent, m_ground.has_value());
    if (!present())
        update();
}

void EqualizerBars::setPresence(const SessionPresence* presence) {
    if (presence == m_presence)
        return;
    m_presence = presence;
    m_timeline.cancel();
    m_lookout.cancel();
    follow();
}

void EqualizerBars::redraw(bool now) {
    // Levels under the floor (a quiet or silent tap) or a frame between two equal ones draw the
    // same bars: no repaint.
    std::vector<double> heights = barHeights();
    if (heights == m_drawn)
        return;
    m_drawn = std::move(heights);
    if (present())
        return;
    // A frame painted from the timer's own turn of the loop, not from one more turn it asks for.
    if (now)
        repaint();
    else
        update();
}

double EqualizerBars::level(int i, int count, const std::vector<float>& levels, bool playing, double t) {
    if (!playing)
        return 0.22;
    if (!levels.empty()) {
        const double share = double(i) / double(std::max(count - 1, 1));
        const auto last = static_cast<long>(levels.size() - 1);
        const long index = std::min(last, std::max(0L, std::lround(share * double(last))));
        const double value = levels[std::size_t(index)];
        return clamped(std::isfinite(value) ? value : 0.0, 0.14, 1.0);
    }
    const double m = 1.7 * i;
    const double a = std::sin(m + (m + 5.2) * t);
    const double b = std::sin(2 * m + (8.3 - 0.6 * m) * t);
    return clamped(0.45 * (0.5 * a + 0.3 * b) + 0.5, 0.16, 1.0);
}

double EqualizerBars::seconds() const {
    return std::chrono::duration<double>(m_loop.now().time_since_epoch()).count() - kReferenceDate;
}

std::vector<double> EqualizerBars::barHeights() const {
    std::vector<double> heights;
    const double t = seconds();
    for (int i = 0; i < m_count; ++i)
        heights.push_back(std::max(m_height * level(i, m_count, m_levels, m_playing, t), 3.0));
    return heights;
}

void EqualizerBars::follow() {
    if (!m_playing || !isVisible()) {
        m_timeline.cancel();
        m_lookout.cancel();
        retire();
        return;
    }
    if (m_timeline.active() || m_lookout.active())
        return;
    if (unseen()) {
        retire();
        m_lookout = Timer(m_loop, m_loop.every(kLookout, [this] {
                              if (unseen())
                                  return;
                              m_lookout.cancel();
                              follow();
                              redraw(true);
                          }));
        return;
    }
    m_sinceLook = 0;
    m_timeline = Timer(m_loop, m_loop.every(kFrame, [this] { frame(); }));
}

void EqualizerBars::frame() {
    if (m_presence) {
        // The lock is known without asking anyone; the rest is asked once a second.
        bool hidden = m_presence->locked().value_or(false);
        if (++m_sinceLook >= kLookEvery) {
            m_sinceLook = 0;
            hidden = hidden || m_presence->screenUnseen();
        }
        if (hidden) {
            m_timeline.cancel();
            follow();
            return;
        }
    }
    redraw(true);
}

void EqualizerBars::showEvent(QShowEvent*) { follow(); }

void EqualizerBars::hideEvent(QHideEvent*) {
    m_timeline.cancel();
    m_lookout.cancel();
    if (m_tile)
        m_tile->hide();
}

void EqualizerBars::moveEvent(QMoveEvent*) {
    if (m_tile && m_tile->shown())
        present();
}

void EqualizerBars::restack() {
    if (m_timeline.active())
        present();
}

std::uint32_t EqualizerBars::tileWindow() const { return m_tile && m_tile->shown() ? m_tile->window() : 0; }

bool EqualizerBars::event(QEvent* e) {
    if (e->type() == QEvent::WinIdChange && m_tile) {
        // This widget's own native window went, and the tile with it.
        m_tile->orphan();
        m_tile.reset();
    } else if (e->type() == QEvent::ParentChange) {
        watchAncestors(false);
        m_tile.reset();
        m_untileable = 0;
    }
    return QWidget::event(e);
}

bool EqualizerBars::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::WinIdChange:
        // The island's native window went (or came anew): the tile went with the old one.
        if (m_tile && watched == window()) {
            m_tile->orphan();
            m_tile.reset();
            m_untileable = 0;
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // An ancestor's move moves the bars in the island's window: the tile follows at once.
        if (m_tile && m_tile->shown() && watched != window())
            present();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void EqualizerBars::watchAncestors(bool on) {
    for (QWidget* w : m_watched)
        w->removeEventFilter(this);
    m_watched.clear();
    if (!on)
        return;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.push_back(w);
    }
}

bool EqualizerBars::tileable() const {
    static const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!onX || !m_ground || !m_timeline.active() || !isVisible() || isWindow())
        return false;
    const QWidget* top = window();
    const double dpr = devicePixelRatioF();
    if (!top->internalWinId() || std::uintptr_t(top->internalWinId()) == m_untileable || dpr != std::round(dpr) ||
        top->graphicsEffect())
        return false;
    // Whole within each ancestor, nothing above them at any level that may draw over their place,
    // no effect between them and the window.
    for (const QWidget* w = this; !w->isWindow(); w = w->parentWidget()) {
        if (w->graphicsEffect())
            return false;
        const QWidget* parent = w->parentWidget();
        const QRect place(mapTo(parent, QPoint()), size());
        if (!parent->rect().contains(place))
            return false;
        bool above = false;
        for (const QObject* o : parent->children()) {
            if (o == w) {
                above = true;
                continue;
            }
            const auto* sibling = above && o->isWidgetType() ? static_cast<const QWidget*>(o) : nullptr;
            if (sibling && !sibling->isWindow() && sibling->isVisible() && sibling->geometry().intersects(place))
                return false;
        }
    }
    return true;
}

bool EqualizerBars::present() {
    if (!tileable()) {
        retire();
        return false;
    }
    const QWidget* top = window();
    const auto parent = std::uintptr_t(top->internalWinId());
    if (m_tile && m_tile->parent() != parent)
        m_tile.reset();
    if (!m_tile) {
        m_tile = X11Tile::create(parent);
        if (!m_tile) {
            m_untileable = parent;
            return false;
        }
        watchAncestors(true);
    }
    const int dpr = int(std::lround(devicePixelRatioF()));
    const QSize pixels = size() * dpr;
    if (m_picture.size() != pixels) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(dpr);
    }
    // As the island's backing store lays them: on nothing, then the ground and the bars.
    m_picture.fill(Qt::transparent);
    {
        QPainter p(&m_picture);
        paintBars(p);
    }
    m_tile->place(QRect(mapTo(top, QPoint()) * dpr, pixels));
    m_tile->draw(m_picture);
    m_tile->show();
    return true;
}

void EqualizerBars::retire() {
    if (!m_tile || !m_tile->shown())
        return;
    // The island's window is given the bars as they are now while the tile still covers them.
    if (isVisible())
        repaint();
    m_tile->hide();
}

void EqualizerBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBars(p);
}

void EqualizerBars::paintBars(QPainter& p) {
    if (m_ground)
        p.fillRect(rect(), *m_ground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double w = barWidth(m_height), gap = spacing(m_height);
    const double mid = height() / 2.0;
    double x = 0;
    m_drawn = barHeights();
    for (double h : m_drawn) {
        const QRectF bar(x, mid - h / 2, w, h);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, m_tint);
        QColor faded = m_tint;
        faded.setAlphaF(float(m_tint.alphaF() * 0.7));
        fill.setColorAt(1, faded);
        p.setBrush(fill);
        p.drawRoundedRect(bar, w / 2, w / 2);
        x += w + gap;
    }
}

} // namespace pelmora
