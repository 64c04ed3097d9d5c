// SPDX-License-Identifier: MIT
#include "island/NoticeRow.h"

#include "island/IslandAnimation.h"
#include "island/IslandMascotSlot.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {


constexpr double kNoticePad = 16;
constexpr double kNoticeSpacing = 12;
constexpr double kButtonHeight = 26;
constexpr double kButtonPad = 12;
constexpr double kButtonSpacing = 8;
constexpr double kLevelWidth = 110;
constexpr double kNoticeMinSpacer = 8;

double clamped01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

void capsule(QPainter& p, const QRectF& r, const QBrush& fill, const QPen& pen = Qt::NoPen) {
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace

// ------------------------------------------------------------------ LevelPill

LevelPill::LevelPill(double value, QColor tint, QWidget* parent)
    : QWidget(parent), m_value(value), m_tint(std::move(tint)) {
    setFixedHeight(int(height));
    m_shown = std::make_unique<SpringAnimation>(islandQuick(), clamped01(value), [this] { update(); }, nullptr);
}

LevelPill::~LevelPill() = default;

void LevelPill::setValue(double value, QColor tint) {
    m_value = value;
    m_tint = std::move(tint);
    m_shown->setTarget(clamped01(value), isVisible());
    update();
}

double LevelPill::fillWidth(double value, double width) { return std::max(height, width * clamped01(value)); }

void LevelPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    capsule(p, QRectF(0, 0, w, height), Palette::white(0.12));
    capsule(p, QRectF(0, 0, std::min(w, fillWidth(m_shown->value(), w)), height), m_tint);
}

// ------------------------------------------------------------------ NoticeRow

NoticeRow::NoticeRow(IslandNotice notice, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_notice(std::move(notice)), m_dismiss(std::move(dismiss)) {
    setFixedHeight(int(IslandModel::peekContent));
    // The mascot in the default tint; without a mascot view the symbol badge stands in.
    if (m_notice.mascot && IslandMascotSlot::maker())
        m_mascot = IslandMascotSlot::maker()(*m_notice.mascot, 52, Palette::accent(), this);
    if (m_notice.level)
        m_level = new LevelPill(*m_notice.level, m_notice.tint, this);
}

bool NoticeRow::showsButtons() const {
    // A level notice never has buttons; a button needs both its title and its action.
    return !m_notice.level && m_notice.actionTitle && m_notice.action;
}

bool NoticeRow::showsSecond() const { return showsButtons() && m_notice.secondTitle && m_notice.second; }

double NoticeRow::buttonWidth(const std::string& title) const {
    return std::ceil(QFontMetricsF(KitFont::system(12, KitFont::Semibold)).horizontalAdvance(qs(title))) + 2 * kButtonPad;
}

QRectF NoticeRow::badgeRect() const {
    const double w = m_notice.mascot ? 52 : 34;
    return {kNoticePad, (height() - 34) / 2.0, w, 34};
}

QRectF NoticeRow::mainButton() const {
    if (!showsButtons())
        return {};
    const double w = buttonWidth(*m_notice.actionTitle);
    return {width() - kNoticePad - w, (height() - kButtonHeight) / 2, w, kButtonHeight};
}

QRectF NoticeRow::secondButton() const {
    if (!showsSecond())
        return {};
    const double w = buttonWidth(*m_notice.secondTitle);
    return {mainButton().left() - kButtonSpacing - w, (height() - kButtonHeight) / 2, w, kButtonHeight};
}

QRectF NoticeRow::levelRect() const {
    if (!m_notice.level)
        return {};
    return {width() - kNoticePad - kLevelWidth, (height() - LevelPill::height) / 2, kLevelWidth, LevelPill::height};
}

double NoticeRow::textWidth() const {
    double trailing = width() - kNoticePad;
    if (m_notice.level)
        trailing = levelRect().left();
    else if (showsSecond())
        trailing = secondButton().left();
    else if (showsButtons())
        trailing = mainButton().left();
    return std::max(0.0, trailing - kNoticeMinSpacer - (badgeRect().right() + kNoticeSpacing));
}

void NoticeRow::resizeEvent(QResizeEvent*) {
    if (m_level)
        m_level->setGeometry(levelRect().toRect());
    if (m_mascot) {
        const QRectF b = badgeRect();
        m_mascot->setGeometry(QRectF(b.center().x() - 26, b.center().y() - 26 - 1, 52, 52).toRect());
    }
}

void NoticeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF badge = badgeRect();
    const QPointF centre = badge.center();
    if (m_mascot) {
        if (!m_notice.image.isNull())
            p.drawImage(QRectF(centre.x() + 17 - 10, centre.y() + 12 - 10, 20, 20), m_notice.image);
    } else if (!m_notice.image.isNull()) {
        const QSize fitted = m_notice.image.size().scaled(30, 30, Qt::KeepAspectRatio);
        p.drawImage(QRectF(centre.x() - fitted.width() / 2.0, centre.y() - fitted.height() / 2.0, fitted.width(),
                           fitted.height()),
                    m_notice.image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(m_notice.tint, 0.18));
        p.drawEllipse(centre, 16, 16);
        Symbols::paint(p, m_notice.symbol, centre, 15, m_notice.tint);
    }

    // Title and detail: one line each, cut at the end.
    const double left = badge.right() + kNoticeSpacing;
    const double textW = textWidth();
    const QFont titleFont = KitFont::system(13, KitFont::Semibold);
    const QFont detailFont = KitFont::system(11.5);
    const QFontMetricsF tm(titleFont), dm(detailFont);
    const double total = tm.height() + (m_notice.detail ? 2 + dm.height() : 0);
    double y = (height() - total) / 2;
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(left, y, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(qs(m_notice.title), Qt::ElideRight, textW));
    if (m_notice.detail) {
        y += tm.height() + 2;
        p.setFont(detailFont);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(left, y, textW, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(qs(*m_notice.detail), Qt::ElideRight, textW));
    }

    if (showsButtons()) {
        const QFont buttonFont = KitFont::system(12, KitFont::Semibold);
        p.setFont(buttonFont);
        if (showsSecond()) {
            const QRectF r = secondButton();
            capsule(p, r.adjusted(0.5, 0.5, -0.5, -0.5), Qt::NoBrush, QPen(Palette::white(0.3), 1));
            p.setPen(Palette::ink());
            p.drawText(r, Qt::AlignCenter, qs(*m_notice.secondTitle));
        }
        const QRectF r = mainButton();
        capsule(p, r, m_notice.tint);
        p.setPen(Palette::onLight());
        p.drawText(r, Qt::AlignCenter, qs(*m_notice.actionTitle));
    }
}

void NoticeRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    // Copies: the callbacks may end the notice and with it this row.
    const auto dismiss = m_dismiss;
    if (showsSecond() && secondButton().contains(at)) {
        const auto second = m_notice.second;
        second();
        if (dismiss)
            dismiss();
        return;
    }
    if (showsButtons() && mainButton().contains(at)) {
        const auto action = m_notice.action;
        action();
        if (dismiss)
            dismiss();
        return;
    }
    // A question goes only by one of its buttons.
    if (!m_notice.secondTitle && dismiss)
        dismiss();
}

// ------------------------------------------------------------------ HUDRow

HUDRow::HUDRow(IslandHUD hud, QWidget* parent) : QWidget(parent), m_hud(std::move(hud)) {
    setFixedHeight(int(IslandModel::peekContent));
    m_pill = new LevelPill(m_hud.muted ? 0 : m_hud.level, m_hud.muted ? Palette::tertiary() : Palette::ink(), this);
}

void HUDRow::setHUD(const IslandHUD& hud) {
    m_hud = hud;
    m_pill->setValue(m_hud.muted ? 0 : m_hud.level, m_hud.muted ? Palette::tertiary() : Palette::ink());
    update();
}

std::string HUDRow::amount() const { return m_hud.muted ? "—" : Say::percent(m_hud.level * 100); }

void HUDRow::resizeEvent(QResizeEvent*) {
    const double left = kNoticePad + 34 + kNoticeSpacing;
    const double w = std::max(0.0, width() - kNoticePad - left);
    const QFontMetricsF tm(KitFont::system(13, KitFont::Semibold));
    const double top = (height() - (tm.height() + 7 + LevelPill::height)) / 2;
    m_pill->setGeometry(QRectF(left, top + tm.height() + 7, w, LevelPill::height).toRect());
}

void HUDRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kNoticePad + 17, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(m_hud.muted ? 0.07 : 0.12));
    p.drawEllipse(centre, 16, 16);
    Symbols::paint(p, m_hud.symbol, centre, 14, m_hud.muted ? Palette::danger() : Palette::ink());

    const double left = kNoticePad + 34 + kNoticeSpacing;
    const double w = std::max(0.0, width() - kNoticePad - left);
    const QFont titleFont = KitFont::system(13, KitFont::Semibold);
    const QFont amountFont = KitFont::rounded(12, KitFont::Semibold);
    const QFontMetricsF tm(titleFont), am(amountFont);
    const double top = (height() - (tm.height() + 7 + LevelPill::height)) / 2;
    const QString amountText = qs(amount());
    const double amountW = am.horizontalAdvance(amountText);
    p.setFont(amountFont);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(left + w - amountW, top, amountW, tm.height()), Qt::AlignRight | Qt::AlignVCenter, amountText);
    const double titleW = std::max(0.0, w - amountW - kNoticeMinSpacer);
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(left, top, titleW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(qs(m_hud.title), Qt::ElideRight, titleW));
}

} // namespace pelmora
