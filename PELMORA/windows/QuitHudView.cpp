// SPDX-License-Identifier: MIT
#include "windows/QuitHudView.h"

#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "windows/SwitcherPanel.h"
#include "windows/WindowPhrases.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr double kHudBox = 44;
constexpr double kHudSpacing = 14;
constexpr double kHudPad = 16;
constexpr double kHudCapSize = 18;
// Pop-up menus' level and three more: over the switcher and every menu.
constexpr int kHudLevel = 101 + 3;

QString hudLine(const QuitHud::State& state) {
    return QString::fromUtf8(state.mode.isHold() ? WindowPhrases::holdToQuit.text() : WindowPhrases::pressAgain.text());
}

} // namespace

QuitHudView::QuitHudView(RunLoop& loop, const QuitHud::State& state, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_state(state), m_caps(new KeyCaps({"Ctrl", "Q"}, kHudCapSize, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(int(QuitHud::kSize.width), int(QuitHud::kSize.height));
}

double QuitHudView::textLeft() const {
    // The box and the text column sit together in the middle of the panel.
    const QFontMetricsF title(KitFont::system(13, KitFont::Semibold));
    const QFontMetricsF name(KitFont::system(11.5));
    const double row = m_caps->width() + 6 + title.horizontalAdvance(hudLine(m_state));
    const double column = std::max(row, name.horizontalAdvance(QString::fromStdString(m_state.appName)));
    const double whole = kHudBox + kHudSpacing + std::min(column, width() - 2 * kHudPad - kHudBox - kHudSpacing);
    return std::max(kHudPad, (width() - whole) / 2) + kHudBox + kHudSpacing;
}

void QuitHudView::refresh() {
    const double left = textLeft();
    const double top = (height() - (kHudCapSize + 3 + 15)) / 2;
    m_caps->move(int(std::lround(left)), int(std::lround(top)));
    update();
}

void QuitHudView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double left = textLeft();
    const QRectF box(left - kHudSpacing - kHudBox, (height() - kHudBox) / 2, kHudBox, kHudBox);
    if (m_state.mode.isHold()) {
        const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(Palette::white(0.12), 3));
        p.drawEllipse(ring);
        const double filled = QuitHud::progress(m_state, m_loop.now());
        if (filled > 0) {
            QPen arc(Palette::danger(), 3);
            arc.setCapStyle(Qt::RoundCap);
            p.setPen(arc);
            // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
            p.drawArc(ring, 90 * 16, -int(std::lround(filled * 360 * 16)));
        }
    }
    if (!m_state.icon.isNull())
        p.drawImage(QRectF(box.center().x() - 15, box.center().y() - 15, 30, 30), m_state.icon);
    const double top = (height() - (kHudCapSize + 3 + 15)) / 2;
    const double textX = left + m_caps->width() + 6;
    const double right = width() - kHudPad;
    p.setPen(Palette::ink());
    const QFont titleFont = KitFont::system(13, KitFont::Semibold);
    p.setFont(titleFont);
    p.drawText(QRectF(textX, top, std::max(0.0, right - textX), kHudCapSize), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(hudLine(m_state), titleFont, right - textX));
    const QFont nameFont = KitFont::system(11.5);
    p.setFont(nameFont);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(left, top + kHudCapSize + 3, right - left, 15), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(QString::fromStdString(m_state.appName), nameFont, right - left));
}

QImage QuitHudView::picture() {
    if (!isVisible() && !parentWidget()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    refresh();
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QuitHudPanel::QuitHudPanel(RunLoop& loop, const QuitHud::State& state) : m_loop(loop), m_state(state) {}

QuitHudPanel::~QuitHudPanel() = default;

void QuitHudPanel::make() {
    if (m_panel)
        return;
    const QSize size(int(QuitHud::kSize.width), int(QuitHud::kSize.height));
    m_panel = std::make_unique<OverlayPanel>(size, false, kHudLevel);
    // It never takes a click: the pointer reaches what lies below.
    m_panel->setWindowFlag(Qt::WindowTransparentForInput, true);
    m_view = new QuitHudView(m_loop, m_state);
    QWidget* host = Glass::host(m_view, size, QuitHudView::kCornerRadius);
    host->setParent(m_panel.get());
}

void QuitHudPanel::present(const Rect& frame, bool fadeIn) {
    make();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    const QRect target(int(std::lround(p.x() + frame.origin.x)),
                       int(std::lround(p.y() + p.height() - (frame.origin.y + frame.size.height))),
                       int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
    refresh();
    if (fadeIn) {
        Glass::fadeIn(m_loop, *m_panel, target, 8, false);
        return;
    }
    m_panel->setGeometry(target);
    m_panel->show();
    m_panel->raise();
}

void QuitHudPanel::fadeOut(double seconds) {
    m_frames.cancel();
    if (m_panel)
        Glass::fadeOut(m_loop, *m_panel, seconds);
}

Rect QuitHudPanel::screenFrame() {
    std::vector<std::pair<QRect, QRect>> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.emplace_back(primary->geometry(), primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.emplace_back(screen->geometry(), screen->availableGeometry());
    return SwitcherPanel::visibleFrame(ScreenSpace::mouseScreen().frame, screens);
}

void QuitHudPanel::refresh() {
    if (!m_view)
        return;
    m_view->refresh();
    // The ring moves by itself until it is full.
    if (m_state.mode.isHold() && !m_state.done) {
        if (!m_frames.active()) {
            QuitHudView* view = m_view;
            m_frames = Timer(m_loop, m_loop.every(std::chrono::milliseconds(16), [view] { view->update(); }));
        }
    } else {
        m_frames.cancel();
    }
}

} // namespace pelmora
