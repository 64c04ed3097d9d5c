// SPDX-License-Identifier: MIT
#include "phonelink/BeamWindow.h"

#include "host/X11Display.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

Display* x11() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->display() : nullptr;
}

void sendState(Display* d, Window w, const char* message, long a, long b, long c) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a;
    e.xclient.data.l[1] = b;
    e.xclient.data.l[2] = c;
    e.xclient.data.l[3] = 2; // from a pager: the window manager obeys
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

} // namespace

bool BeamWindow::compositing() {
    Display* d = x11();
    if (!d)
        return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

void BeamWindow::everyWorkspace(QWidget& window) {
    Display* d = x11();
    if (!d)
        return;
    const auto w = Window(window.winId());
    X11Display::setOnAllDesktops(d, w);
    if (window.isVisible()) {
        constexpr long kAdd = 1;
        sendState(d, w, "_NET_WM_DESKTOP", 0xFFFFFFFFL, 2, 0);
        sendState(d, w, "_NET_WM_STATE", kAdd, long(XInternAtom(d, "_NET_WM_STATE_STICKY", False)), 0);
        XFlush(d);
    }
}

BeamWindow::BeamWindow(QWidget& window) : QObject(&window), m_window(window) { window.installEventFilter(this); }

void BeamWindow::shapeToDrawing(QWidget& window) {
    if (compositing() || window.findChild<BeamWindow*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new BeamWindow(window);
}

bool BeamWindow::eventFilter(QObject*, QEvent* event) {
    // Measuring paints the window once more; that paint must not ask for another.
    if ((event->type() == QEvent::Paint || event->type() == QEvent::Show) && !m_pending && !m_shaping) {
        m_pending = true;
        QTimer::singleShot(0, this, [this] { reshape(); });
    }
    return false;
}

void BeamWindow::reshape() {
    m_pending = false;
    if (!m_window.isVisible())
        return;
    // A quarter-size rendering tells where the window draws at a sixteenth of the cost.
    constexpr int kScale = 4;
    const QSize size = m_window.size();
    QImage small((size.width() + kScale - 1) / kScale, (size.height() + kScale - 1) / kScale,
                 QImage::Format_ARGB32_Premultiplied);
    if (small.isNull())
        return;
    small.fill(Qt::transparent);
    m_shaping = true;
    {
        QPainter painter(&small);
        painter.scale(1.0 / kScale, 1.0 / kScale);
        m_window.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
    }
    m_shaping = false;
    QRegion region;
    for (const QRect& r : drawnRegion(small, 1))
        region += QRect(r.x() * kScale, r.y() * kScale, r.width() * kScale, r.height() * kScale);
    // An empty mask would mean none at all: one pixel stands for nothing drawn.
    m_window.setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

QRegion BeamWindow::drawnRegion(const QImage& source, int cell, int threshold) {
    if (source.isNull() || cell <= 0)
        return {};
    const QImage picture = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Rows of spans; a row like the one above only makes that band taller, so the region comes
    // out banded and merged the way QRegion keeps its own.
    QList<QRect> rects;
    qsizetype bandStart = 0;
    std::vector<std::pair<int, int>> spans, above;
    for (int y = 0; y < picture.height(); y += cell) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        spans.clear();
        int start = -1;
        for (int x = 0; x <= picture.width(); x += cell) {
            const bool in = x < picture.width() && qAlpha(line[x]) > threshold;
            if (in && start < 0)
                start = x;
            if (!in && start >= 0) {
                spans.emplace_back(start, std::min(x, picture.width()));
                start = -1;
            }
        }
        const int height = std::min(cell, picture.height() - y);
        if (!spans.empty() && spans == above && rects.size() > bandStart && rects.back().bottom() + 1 == y) {
            for (qsizetype i = bandStart; i < rects.size(); ++i)
                rects[i].setHeight(rects[i].height() + height);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [from, to] : spans)
            rects.append(QRect(from, y, to - from, height));
        above = spans;
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

} // namespace pelmora
