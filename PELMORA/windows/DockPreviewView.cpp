// SPDX-License-Identifier: MIT
#include "windows/DockPreviewView.h"

#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "windows/SwitcherPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace pelmora {

namespace {

QPainterPath dockRounded(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void paintAppIcon(QPainter& p, const std::optional<std::string>& path, QRectF square, const char* fallback,
                  double opacity) {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    QIcon icon;
    if (path)
        icon = IconCache::shared().iconForPath(*path);
    if (!icon.isNull())
        icon.paint(&p, square.toAlignedRect());
    else
        Symbols::paint(p, fallback, square.center(), square.width() * 0.8, Palette::ink());
    p.restore();
}

} // namespace

DockPreviewView::DockPreviewView(DockPreviewModel& model, std::function<void(const WindowEntry&)> pick,
                                 std::function<void(const WindowEntry&)> close, QWidget* parent)
    : QWidget(parent), m_model(model), m_pick(std::move(pick)), m_close(std::move(close)) {
    setMouseTracking(true);
}

void DockPreviewView::refresh() {
    if (m_hovered >= int(m_model.entries.size()))
        m_hovered = -1;
    update();
}

QRectF DockPreviewView::tileRect(int index) const {
    if (index < 0 || index >= int(m_model.entries.size()))
        return {};
    const double w = m_model.tile.width, h = m_model.tile.height;
    const double top = 12 + 22 + 8;
    return m_model.horizontal ? QRectF(12 + index * (w + 8), top, w, h) : QRectF(12, top + index * (h + 8), w, h);
}

QRectF DockPreviewView::closeRect(int index) const {
    const QRectF t = tileRect(index);
    return t.isEmpty() ? QRectF() : QRectF(t.right() - 9 - 20, t.top() + 9, 20, 20);
}

void DockPreviewView::setHovered(int index) {
    if (index == m_hovered)
        return;
    m_hovered = index;
    update();
}

int DockPreviewView::tileAt(QPointF point) const {
    for (int i = 0; i < int(m_model.entries.size()); ++i)
        if (tileRect(i).contains(point))
            return i;
    return -1;
}

void DockPreviewView::mouseMoveEvent(QMouseEvent* event) { setHovered(tileAt(event->position())); }

void DockPreviewView::leaveEvent(QEvent*) { setHovered(-1); }

void DockPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    const int i = tileAt(event->position());
    if (i < 0 || event->button() != Qt::LeftButton)
        return;
    // A copy: the action may change the model's list.
    const WindowEntry entry = m_model.entries[std::size_t(i)];
    if (i == m_hovered && closeRect(i).contains(event->position())) {
        if (m_close)
            m_close(entry);
    } else if (m_pick) {
        m_pick(entry);
    }
}

void DockPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The header: icon, name and window count at the leading edge.
    const QRectF header(12, 12, width() - 24, 22);
    paintAppIcon(p, m_model.appPath, QRectF(header.left(), header.center().y() - 9, 18, 18), "app", 1);
    const QFont countFont = KitFont::system(11, KitFont::Semibold);
    const QString count = QString::number(m_model.entries.size());
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    const QFont nameFont = KitFont::system(12.5, KitFont::Semibold);
    const double nameRoom = std::max(0.0, header.width() - 25 - 7 - countWidth);
    const QString name = elideText(QString::fromStdString(m_model.appName), nameFont, nameRoom);
    const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
    p.setFont(nameFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(header.left() + 25, header.top(), nameWidth + 1, header.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setFont(countFont);
    p.setPen(Palette::tertiary());
    p.drawText(QRectF(header.left() + 25 + nameWidth + 7, header.top(), countWidth + 1, header.height()),
               Qt::AlignLeft | Qt::AlignVCenter, count);

    for (int i = 0; i < int(m_model.entries.size()); ++i) {
        const WindowEntry& entry = m_model.entries[std::size_t(i)];
        const QRectF tile = tileRect(i);
        const bool hover = i == m_hovered;
        p.fillPath(dockRounded(tile, 13), Palette::white(hover ? 0.12 : 0.04));
        const QRectF inner = tile.adjusted(6, 6, -6, -6);
        double titleTop = inner.center().y() - 8;
        if (m_model.previews) {
            const QRectF well(inner.left(), inner.top(), inner.width(), tile.height() - 34);
            p.fillPath(dockRounded(well, 9), Palette::black(0.28));
            const QImage* image = nullptr;
            if (entry.windowID)
                if (auto it = m_model.thumbnails.find(*entry.windowID); it != m_model.thumbnails.end())
                    image = &it->second;
            if (image && !image->isNull()) {
                const QRectF room = well.adjusted(5, 5, -5, -5);
                QSizeF fitted = QSizeF(image->size()).scaled(room.size(), Qt::KeepAspectRatio);
                const QRectF target(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2,
                                    fitted.width(), fitted.height());
                p.save();
                p.setClipPath(dockRounded(target, 7));
                p.drawImage(target, *image);
                p.restore();
            } else {
                paintAppIcon(p, entry.appPath, QRectF(well.center().x() - 20, well.center().y() - 20, 40, 40),
                             "macwindow", 0.7);
            }
            titleTop = well.bottom() + 6;
        }
        double x = inner.left();
        if (entry.minimized) {
            Symbols::paint(p, "minus.circle.fill", QPointF(x + 5, titleTop + 8), 9.5, Palette::warning());
            x += 15;
        }
        const QFont labelFont = KitFont::system(11.5, KitFont::Medium);
        p.setFont(labelFont);
        p.setPen(Palette::ink());
        const QString label = QString::fromStdString(entry.label());
        p.drawText(QRectF(x, titleTop, inner.right() - x, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(label, labelFont, inner.right() - x));
        if (hover) {
            const QRectF c = closeRect(i);
            p.setBrush(Palette::black(0.55));
            p.setPen(QPen(Palette::white(0.2), 0.6));
            p.drawEllipse(c);
            Symbols::paint(p, "xmark", c.center(), 8.5, Palette::ink());
        }
    }
}

QImage DockPreviewView::picture() {
    if (!isVisible() && !parentWidget()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

DockPreviewPanel::DockPreviewPanel(RunLoop& loop, DockPreviewModel& model) : m_loop(loop), m_model(model) {}

std::unique_ptr<DockPreview> DockPreviewPanel::controller(RunLoop& loop, DockSource& dock, WindowCatalog& catalog,
                                                          WindowSource& apps, InputTap& tap) {
    // The panel draws the controller's model, so it is wired once both exist.
    struct Late final : DockPreviewSurface {
        std::unique_ptr<DockPreviewPanel> inner;
        void show(const Rect& f, double lift) override { inner->show(f, lift); }
        void move(const Rect& f) override { inner->move(f); }
        void fadeOut() override { inner->fadeOut(); }
        std::optional<Rect> frame() override { return inner->frame(); }
        Point pointer() override { return inner->pointer(); }
        Screen screen(const Rect& r) override { return inner->screen(r); }
        double primaryHeight() override { return inner->primaryHeight(); }
        void refresh() override { inner->refresh(); }
    };
    auto late = std::make_unique<Late>();
    Late* holder = late.get();
    auto controller = std::make_unique<DockPreview>(loop, dock, catalog, apps, tap, std::move(late));
    holder->inner = std::make_unique<DockPreviewPanel>(loop, controller->model());
    DockPreview* d = controller.get();
    holder->inner->onPick = [d](const WindowEntry& e) { d->pick(e); };
    holder->inner->onClose = [d](const WindowEntry& e) { d->close(e); };
    return controller;
}

DockPreviewPanel::~DockPreviewPanel() { m_model.onChange = nullptr; }

void DockPreviewPanel::make() {
    if (m_panel)
        return;
    // The pop-up menus' level.
    m_panel = std::make_unique<OverlayPanel>(QSize(300, 200), false, 101);
    m_view = new DockPreviewView(
        m_model,
        [this](const WindowEntry& e) {
            if (onPick)
                onPick(e);
        },
        [this](const WindowEntry& e) {
            if (onClose)
                onClose(e);
        });
    m_view->resize(300, 200);
    m_host = Glass::host(m_view, QSize(300, 200), DockPreviewView::kCornerRadius);
    m_host->setParent(m_panel.get());
    DockPreviewView* view = m_view;
    m_model.onChange = [view] { view->refresh(); };
}

QRect DockPreviewPanel::toQt(const Rect& frame) const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    return QRect(int(std::lround(p.x() + frame.origin.x)),
                 int(std::lround(p.y() + p.height() - (frame.origin.y + frame.size.height))),
                 int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
}

void DockPreviewPanel::show(const Rect& frame, double lift) {
    make();
    m_move.cancel();
    const QRect target = toQt(frame);
    m_host->resize(target.size());
    m_view->refresh();
    Glass::fadeIn(m_loop, *m_panel, target, lift, false);
}

void DockPreviewPanel::move(const Rect& frame) {
    make();
    const QRect target = toQt(frame);
    const QRect from = m_panel->geometry();
    m_host->resize(target.size());
    m_view->refresh();
    // 0.16 s, easing out, from wherever the panel is now.
    const base::WallTime start = m_loop.now();
    OverlayPanel* panel = m_panel.get();
    RunLoop* loop = &m_loop;
    m_move = Timer(m_loop, m_loop.every(std::chrono::milliseconds(16), [this, panel, loop, start, from, target] {
                       const double t = std::min(1.0, std::chrono::duration<double>(loop->now() - start).count() / 0.16);
                       const double e = Glass::easeOut(t);
                       const auto mix = [e](int a, int b) { return int(std::lround(a + (b - a) * e)); };
                       panel->setGeometry(QRect(mix(from.x(), target.x()), mix(from.y(), target.y()),
                                                mix(from.width(), target.width()), mix(from.height(), target.height())));
                       if (t >= 1)
                           m_move.cancel();
                   }));
}

void DockPreviewPanel::fadeOut() {
    m_move.cancel();
    if (m_panel)
        Glass::fadeOut(m_loop, *m_panel, 0.12);
}

std::optional<Rect> DockPreviewPanel::frame() {
    if (!m_panel)
        return std::nullopt;
    const QRect g = m_panel->geometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    return Rect(g.x() - p.x(), p.y() + p.height() - (g.y() + g.height()), g.width(), g.height());
}

Point DockPreviewPanel::pointer() { return platformHosts().screens->pointer().value_or(Point{}); }

DockPreviewSurface::Screen DockPreviewPanel::screen(const Rect& topLeft) {
    const Rect frame = ScreenSpace::screen(topLeft).frame;
    std::vector<std::pair<QRect, QRect>> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.emplace_back(primary->geometry(), primary->availableGeometry());
    for (const QScreen* s : QGuiApplication::screens())
        if (s != primary)
            screens.emplace_back(s->geometry(), s->availableGeometry());
    return Screen{ScreenSpace::toAX(frame), ScreenSpace::toAX(SwitcherPanel::visibleFrame(frame, screens))};
}

double DockPreviewPanel::primaryHeight() { return ScreenSpace::primaryHeight(); }

void DockPreviewPanel::refresh() {
    if (m_view)
        m_view->refresh();
}

} // namespace pelmora
