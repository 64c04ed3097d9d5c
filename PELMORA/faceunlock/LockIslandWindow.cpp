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
#include <QPainter>
#include <QScreen>
#include <QTimer>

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
    p.drawImage(0, 0, picture(m_island, std::fmod(now, sweepSeconds) / sweepSeconds, shake));
}

QImage LockIslandWindow::picture(const LockIsland& island, double sweep, double shake) {
    using Phase = LockIsland::Phase;
    QImage image(static_cast<int>(LockIsland::panelSize.width),
                 static_cast<int>(LockIsland::panelSize.height), QImage::Format_ARGB32_Premultiplied);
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
    std::vector<QImage> pictures;
    const auto take = [&](double sweep, double shake) {
        pictures.push_back(picture(island, sweep, shake));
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
    const int w = static_cast<int>(LockIsland::panelSize.width);
    const int h = static_cast<int>(LockIsland::panelSize.height);
    QImage strip(w * static_cast<int>(pictures.size()), h, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(58, 62, 70));
    QPainter p(&strip);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        p.drawImage(static_cast<int>(i) * w, 0, pictures[i]);
    p.end();
    return writePicture(strip, folder / "panels-lock-island.png");
}

} // namespace pelmora
