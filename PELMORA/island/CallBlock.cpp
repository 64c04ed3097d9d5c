// SPDX-License-Identifier: MIT
#include "island/CallBlock.h"

#include "island/IslandModel.h"

#include "platform/kit/QtText.h"
#include "spine/HubPhrases.h"
#include "spine/Say.h"
#include "island/FeatureHub.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr auto kLiveEvery = std::chrono::seconds(1);
constexpr double kBadge = 24, kDot = 7, kCallGap = 9, kLiveGap = 5, kCamera = 8.5;


QFont nameFont() { return KitFont::system(12, KitFont::Semibold); }
QFont liveFont() { return KitFont::system(10.5); }

} // namespace

// The badge, the name and the live line, painted; taps pass through to the tile.
class CallContent final : public QWidget {
public:
    explicit CallContent(CallBlock& block, QWidget* parent) : QWidget(parent), m_block(block) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const double h = std::max(kBadge, lineHeight(nameFont()) + 1 + lineHeight(liveFont()));
        setMinimumHeight(int(std::ceil(h)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    QRectF cameraRect() const {
        if (!m_block.m_call.camera)
            return {};
        const double x = textX() + textWidth(qs(m_block.liveText()), liveFont()) + kLiveGap;
        const double mid = liveTop() + lineHeight(liveFont()) / 2;
        return {x, mid - kCamera / 2, kCamera, kCamera};
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            if (cameraRect().adjusted(-2, -2, 2, 2).contains(help->pos()))
                QToolTip::showText(help->globalPos(), qs(Phrases::camera.text()), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double mid = height() / 2.0;
        const QRectF badge(0, mid - kBadge / 2, kBadge, kBadge);
        if (auto icon = m_block.m_icon ? m_block.m_icon->currentIcon() : std::nullopt) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const int px = int(std::ceil(kBadge * devicePixelRatioF()));
            p.drawPixmap(badge, icon->pixmap(QSize(px, px)), QRectF());
        } else {
            Symbols::paint(p, "phone.fill", badge.center(), 13, Palette::positive());
        }
        // The live dot over the badge's lower-right corner, ringed in black.
        const QRectF dot(badge.right() - kDot, badge.bottom() - kDot, kDot, kDot);
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Palette::positive());
        p.drawEllipse(dot);
        const double x = textX(), w = std::max(0.0, width() - x);
        p.setFont(nameFont());
        p.setPen(Palette::ink());
        p.drawText(QRectF(x, nameTop(), w, lineHeight(nameFont())), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(m_block.m_call.name), nameFont(), w));
        p.setFont(liveFont());
        p.setPen(Palette::positive());
        p.drawText(QRectF(x, liveTop(), w, lineHeight(liveFont())), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(m_block.liveText()), liveFont(), w));
        if (const QRectF camera = cameraRect(); !camera.isEmpty())
            Symbols::paint(p, "video.fill", camera.center(), kCamera, Palette::secondary());
    }

private:
    double textX() const { return kBadge + kCallGap; }
    double nameTop() const {
        return height() / 2.0 - (lineHeight(nameFont()) + 1 + lineHeight(liveFont())) / 2;
    }
    double liveTop() const { return nameTop() + lineHeight(nameFont()) + 1; }

    CallBlock& m_block;
};

MicButton::MicButton(bool muted, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_muted(muted) {
    setFixedSize(side, side);
    setToolTip(qs((muted ? Phrases::unmute : Phrases::mute).text()));
}

void MicButton::setMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    setToolTip(qs((muted ? Phrases::unmute : Phrases::mute).text()));
    update();
}

void MicButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    p.setPen(Qt::NoPen);
    p.setBrush(m_muted ? Palette::danger() : Palette::white(hovered() ? 0.18 : 0.10));
    p.drawEllipse(QRectF(rect()));
    Symbols::paint(p, symbol(), QRectF(rect()).center(), 11.5, m_muted ? QColor(Qt::white) : Palette::ink());
}

CallBlock::CallBlock(FeatureHub& suite, CallMonitor::Call call, QWidget* parent)
    : IslandTile(new QWidget, parent), m_suite(suite), m_call(std::move(call)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(content());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_body = new CallContent(*this, content());
    row->addWidget(m_body, 1);
    if (m_call.appPath) {
        m_icon = new AppIconView({.bundleID = std::nullopt, .path = *m_call.appPath, .size = kBadge}, nullptr, m_body);
        // Painted by the content, under the live dot.
        m_icon->hide();
    }
    FeatureHub* hub = &suite;
    m_mic = new MicButton(suite.callMicOff(), [hub] { hub->toggleCallMic(); }, content());
    row->addWidget(m_mic, 0, Qt::AlignVCenter);
    m_observer = suite.observe([this](FeatureHub::Field field) {
        if (field == FeatureHub::Field::micMuted)
            m_mic->setMuted(m_suite.callMicOff());
    });
}

CallBlock::~CallBlock() { m_suite.unobserve(m_observer); }

std::string CallBlock::liveText() const {
    const double seconds = std::chrono::duration<double>(m_suite.loop().now() - m_call.since).count();
    return std::string(Phrases::onCallNow.text()) + " · " + Say::clock(seconds);
}

bool CallBlock::phoneShown() const { return !m_icon || !m_icon->currentIcon(); }

QRect CallBlock::cameraRect() const {
    const QRectF r = static_cast<CallContent*>(m_body)->cameraRect();
    return r.isEmpty() ? QRect() : r.translated(m_body->mapTo(this, QPoint(0, 0))).toAlignedRect();
}

void CallBlock::showEvent(QShowEvent*) {
    if (!m_timeline.active())
        m_timeline = Timer(m_suite.loop(), m_suite.loop().every(kLiveEvery, [this] { m_body->update(); }));
}

void CallBlock::hideEvent(QHideEvent*) { m_timeline.cancel(); }

void CallBlock::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CallBlock::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap) {
        // The call tab replaces the home tab, and this tile with it: switch after this event.
        FeatureHub* hub = &m_suite;
        m_suite.loop().post([hub] { hub->island().setTab(IslandTab::call); });
    }
}

} // namespace pelmora
