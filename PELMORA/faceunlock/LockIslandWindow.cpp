// SPDX-License-Identifier: MIT
#include "faceunlock/LockIslandWindow.h"

#include "faceunlock/FacePhrases.h"

#include "island/NotchShape.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/Symbols.h"

#include "host/ManualRunLoop.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {

constexpr double shakeSeconds = 0.45;
constexpr double sweepSeconds = 1.2;

double secondsNow() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void drawTicks(QPainter& p, QPointF centre, double sweep, bool done) {
    for (int i = 0; i < 30; ++i) {
        QColor colour = Palette::positive();
        if (!done) {
            const double behind = std::fmod(sweep - i / 30.0 + 1.0, 1.0);
            colour = QColor(255, 255, 255);
            colour.setAlphaF(static_cast<float>(std::max(1 - 2.2 * behind, 0.14)));
        }
        p.save();
        p.translate(centre);
        p.rotate(i * 12.0);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(-1.3, -35 - 4.5, 2.6, 9), 1.3, 1.3);
        p.restore();
    }
}

} // namespace

LockIslandWindow::LockIslandWindow(const LockIsland& island)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      m_island(island) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(static_cast<int>(LockIsland::panelSize.width),
                 static_cast<int>(LockIsland::panelSize.height));
    m_frames = new QTimer(this);
    m_frames->setInterval(33);
    QObject::connect(m_frames, &QTimer::timeout, this, [this] { update(); });
}

LockIslandWindow::~LockIslandWindow() = default;

void LockIslandWindow::orderFront() {
    show();
    raise();
}

LockIsland::Size LockIslandWindow::place() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return m_island.notch();
        screen = screens.front();
    }
    const QRect frame = screen->geometry();
    const QRect free = screen->availableGeometry();
    const double bar = std::max(static_cast<double>(free.top() - frame.top()), 24.0);
    const double centre = frame.x() + frame.width() / 2.0;
    move(static_cast<int>(std::round(centre - LockIsland::panelSize.width / 2)), frame.top());
    return {150, bar};
}

void LockIslandWindow::changed() {
    if (m_island.shakes() != m_shakesShown) {
        m_shakesShown = m_island.shakes();
        m_shakeStart = secondsNow();
    }
    const bool moving = m_island.phase() == LockIsland::Phase::scanning || m_shakeStart >= 0;
    if (moving && !m_frames->isActive())
        m_frames->start();
    update();
}

void LockIslandWindow::paintEvent(QPaintEvent*) {
    const double now = secondsNow();
    double shake = 0;
    if (m_shakeStart >= 0) {
        const double t = (now - m_shakeStart) / shakeSeconds;
        if (t >= 1)
            m_shakeStart = -1;
        else
            shake = 7 * std::sin(4 * std::numbers::pi * t);
    }
    if (m_island.phase() != LockIsland::Phase::scanning && m_shakeStart < 0)
        m_frames->stop();
    QPainter p(this);
    // At the screen's own pixels, sharp on a dense one.
    p.drawImage(QPointF(0, 0), picture(m_island, std::fmod(now, sweepSeconds) / sweepSeconds, shake, devicePixelRatioF()));
}

QImage LockIslandWindow::picture(const LockIsland& island, double sweep, double shake, double scale) {
    using Phase = LockIsland::Phase;
    scale = std::max(scale, 1.0);
    QImage image(static_cast<int>(std::ceil(LockIsland::panelSize.width * scale)),
                 static_cast<int>(std::ceil(LockIsland::panelSize.height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Phase phase = island.phase();
    const auto shape = island.shapeSize();
    const double radius = phase == Phase::scanning || phase == Phase::recognized ? 30 : 16;
    const QRectF body((LockIsland::panelSize.width - shape.width) / 2, 0, shape.width, shape.height);
    p.fillPath(NotchShape{7, radius}.path(body), Qt::black);
    if (phase == Phase::hidden)
        return image;
    const double top = island.notch().height + 6;
    const double midX = body.center().x();
    switch (phase) {
    case Phase::locked:
    case Phase::failed:
        Symbols::paint(p, "lock.fill", QPointF(midX + shake, top + 9), 15,
                       phase == Phase::failed ? Palette::danger() : QColor(Qt::white));
        break;
    case Phase::scanning:
    case Phase::recognized: {
        const QPointF centre(midX, top + 6 + 40);
        const bool done = phase == Phase::recognized;
        drawTicks(p, centre, sweep, done);
        if (done)
            Symbols::paint(p, "checkmark", centre, 30 * 1.08, Palette::positive());
        else
            Symbols::paint(p, "faceid", centre, 38, Qt::white);
        if (island.blinkHint() && !done) {
            p.setFont(KitFont::system(11.5, KitFont::Semibold));
            QColor ink(Qt::white);
            ink.setAlphaF(0.75f);
            p.setPen(ink);
            p.drawText(QRectF(body.left(), top + 6 + 80 + 8, body.width(), 16), Qt::AlignCenter,
                       QString::fromUtf8(FacePhrases::blink.text().data(),
                                         static_cast<qsizetype>(FacePhrases::blink.text().size())));
        }
        break;
    }
    case Phase::needsPassword: {
        const QFont font = KitFont::system(12.5, KitFont::Semibold);
        const QString text = QString::fromUtf8(
            FacePhrases::enterPasswordHint.text().data(),
            static_cast<qsizetype>(FacePhrases::enterPasswordHint.text().size()));
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const double left = midX - (textWidth + 18) / 2;
        Symbols::paint(p, "lock.fill", QPointF(left + 6, top + 9), 12.5, Qt::white);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(left + 18, top, textWidth + 2, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
        break;
    }
    case Phase::hidden:
        break;
    }
    return image;
}

bool LockIslandWindow::dump(const std::filesystem::path& folder) {
    // A screen without a notch and a 24-point menu bar.
    struct Flat final : LockIsland::Panel {
        bool shown = false;
        bool visible() const override { return shown; }
        void orderFront() override { shown = true; }
        void orderOut() override { shown = false; }
        bool lift() override { return false; }
        LockIsland::Size place() override { return {150, 24}; }
        void changed() override {}
    };
    ManualRunLoop loop;
    LockIsland island(loop, nullptr, [](const LockIsland&) { return std::make_unique<Flat>(); });
    using Phase = LockIsland::Phase;
    // At twice the pixels, as every other picture, so the states read at the size a person sees.
    constexpr double scale = 2;
    std::vector<QImage> pictures;
    const auto take = [&](double sweep, double shake) {
        pictures.push_back(picture(island, sweep, shake, scale));
    };
    island.show(Phase::locked);
    take(0, 0);
    island.show(Phase::scanning);
    take(0.3, 0);
    island.askForBlink();
    take(0.6, 0);
    island.show(Phase::recognized);
    take(0, 0);
    island.show(Phase::failed);
    take(0, 7 * std::sin(4 * std::numbers::pi * 0.125));
    island.show(Phase::needsPassword);
    take(0, 0);
    // Three across, each state at the top of a lock screen: its wallpaper and its top bar.
    const double w = LockIsland::panelSize.width;
    const double h = LockIsland::panelSize.height;
    constexpr double gap = 12;
    constexpr int across = 3;
    const int down = static_cast<int>((pictures.size() + across - 1) / across);
    const QSizeF size(across * (w + gap) + gap, down * (h + gap) + gap);
    QImage sheet(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(QColor(18, 19, 23));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QRectF cell(gap + static_cast<double>(i % across) * (w + gap), gap + static_cast<double>(i / across) * (h + gap), w, h);
        QPainterPath screen;
        screen.addRoundedRect(cell, 10, 10);
        QLinearGradient wall(cell.topLeft(), cell.bottomRight());
        wall.setColorAt(0, QColor(44, 56, 86));
        wall.setColorAt(1, QColor(20, 24, 38));
        p.fillPath(screen, wall);
        p.save();
        p.setClipPath(screen);
        p.fillRect(QRectF(cell.left(), cell.top(), cell.width(), 24), Palette::black(0.35));
        p.drawImage(cell.topLeft(), pictures[i]);
        p.restore();
    }
    p.end();
    return writePicture(sheet, folder / "panels-lock-island.png");
}

} // namespace pelmora
