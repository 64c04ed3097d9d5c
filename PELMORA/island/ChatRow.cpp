// SPDX-License-Identifier: MIT
#include "island/ChatRow.h"

#include "agents/AgentPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr const char* kDot = " \u00B7 ";

bool mentionsInput(const std::optional<std::string>& text) {
    if (!text)
        return false;
    return QString::fromStdString(*text).contains(QStringLiteral("input"), Qt::CaseInsensitive);
}

TabClock clockOf(AgentDate date) { return std::chrono::time_point_cast<TabClock::duration>(date); }

void capsuleText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& ink,
                 const QColor& fill) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

QColor kindTint(AgentKind kind, double opacity) {
    const AgentTint tint = agentTint(kind);
    return QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue), float(opacity));
}

void paintAgentBadge(QPainter& p, QPointF centre, double size, AgentKind kind, bool working, double phase) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kindTint(kind, 0.16));
    p.drawEllipse(centre, size / 2, size / 2);
    Symbols::paint(p, agentSymbol(kind), centre, size * 0.46, kindTint(kind));
    if (working) {
        QConicalGradient gradient(centre, -phase * 360);
        gradient.setColorAt(0, kindTint(kind));
        gradient.setColorAt(1.0 / 3, kindTint(kind, 0));
        gradient.setColorAt(1, kindTint(kind, 0));
        QPen pen(QBrush(gradient), 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF ring(centre.x() - size / 2, centre.y() - size / 2, size, size);
        p.drawArc(ring, int(-phase * 360 * 16), 120 * 16);
    }
    p.restore();
}

// --- ChatRow

std::string ChatRow::title() const {
    if (chat.title)
        return *chat.title;
    if (chat.project)
        return *chat.project;
    return std::string(agentTitle(kind));
}

std::string ChatRow::detail() const {
    std::vector<std::string> parts;
    if (chat.waiting) {
        if (chat.asksPermission())
            parts.emplace_back(AgentPhrases::waitsPermission.text());
        else if (mentionsInput(chat.waitingFor))
            parts.emplace_back(AgentPhrases::waitsAnswer.text());
        else
            parts.emplace_back(AgentPhrases::waitsGeneric.text());
    }
    if (chat.project && chat.project != chat.title)
        parts.push_back(*chat.project);
    if (chat.surface)
        parts.emplace_back(pelmora::title(*chat.surface));
    if ((chat.working || chat.waiting) && chat.task)
        parts.push_back("\u00AB" + *chat.task + "\u00BB");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : kDot) + part;
    return text;
}

ChatRow::Trailing ChatRow::trailing() const {
    if (hover)
        return Trailing::arrow;
    if (chat.waiting)
        return Trailing::waiting;
    if (chat.working)
        return Trailing::clock;
    return Trailing::age;
}

std::string ChatRow::trailingText(TabClock now) const {
    switch (trailing()) {
    case Trailing::clock:
        return Say::clock(chat.since ? std::chrono::duration<double>(now - clockOf(*chat.since)).count() : 0);
    case Trailing::age:
        return chat.last == kDistantPast ? std::string() : Say::ago(clockOf(chat.last), now);
    case Trailing::waiting:
        return std::string(AgentPhrases::waits.text());
    case Trailing::arrow:
        break;
    }
    return {};
}

void ChatRow::paint(QPainter& p, const QRectF& rect, TabClock now, double phase) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Background and border (drawn inside the outline).
    QColor fill, border;
    double line = 0.8;
    if (chat.waiting) {
        fill = Palette::withOpacity(Palette::warning(), hover ? 0.16 : 0.11);
        const double breath = 0.35 + 0.65 * (0.5 + 0.5 * std::cos(phase * 2 * M_PI));
        border = Palette::withOpacity(Palette::warning(), 0.6 * breath);
        line = 1;
    } else if (chat.working) {
        fill = kindTint(kind, hover ? 0.12 : 0.08);
        border = kindTint(kind, 0.28);
    } else {
        fill = Palette::white(hover ? 0.08 : 0.045);
        border = Palette::white(0.06);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, 12, 12);
    p.setPen(QPen(border, line));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12 - line / 2, 12 - line / 2);

    double x = rect.left() + 9;
    const double mid = rect.center().y();
    ChatState::paint(p, QPointF(x + 8, mid), chat, kindTint(kind), phase);
    x += 16 + 10;

    // The trailing item, right to left.
    double right = rect.right() - 10;
    const Trailing shown = trailing();
    const QString trailingLabel = QString::fromStdString(trailingText(now));
    double trailingWidth = 40;
    if (shown == Trailing::arrow) {
        Symbols::paint(p, "arrow.up.forward.app", QPointF(right - 8, mid), 12, Palette::ink());
    } else if (shown == Trailing::waiting) {
        const QFont font = KitFont::system(10, KitFont::Bold);
        const double w = textWidth(trailingLabel, font) + 14;
        trailingWidth = std::max(40.0, w);
        capsuleText(p, QRectF(right - w, mid - 9, w, 18), trailingLabel, font, Palette::onLight(), Palette::warning());
    } else if (shown == Trailing::clock) {
        const QFont font = KitFont::rounded(11, KitFont::Semibold);
        trailingWidth = std::max(40.0, textWidth(trailingLabel, font));
        p.setFont(font);
        p.setPen(kindTint(kind));
        p.drawText(QRectF(right - trailingWidth, rect.top(), trailingWidth, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                   trailingLabel);
    } else {
        const QFont font = KitFont::system(10.5);
        trailingWidth = std::max(40.0, textWidth(trailingLabel, font));
        p.setFont(font);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(right - trailingWidth, rect.top(), trailingWidth, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                   trailingLabel);
    }
    right -= trailingWidth + 10;

    if (chat.effort) {
        const EffortMeter meter{*chat.effort, kindTint(kind), true};
        right -= meter.width();
        meter.paint(p, right, mid);
        right -= 10;
    }
    if (chat.model) {
        const QFont font = KitFont::system(10, KitFont::Semibold);
        const QString model = QString::fromStdString(*chat.model);
        const double w = textWidth(model, font) + 14;
        right -= w;
        capsuleText(p, QRectF(right, mid - 9, w, 18), model, font, Palette::withOpacity(Palette::ink(), 0.9),
                    Palette::white(0.08));
        right -= 10;
    }

    const double width = std::max(0.0, right - x);
    const QFont titleFont = KitFont::system(12.5, KitFont::Semibold);
    const QFont detailFont = KitFont::system(10.5, chat.waiting ? KitFont::Semibold : KitFont::Regular);
    const double titleHeight = lineHeight(titleFont);
    const double detailHeight = lineHeight(detailFont);
    double y = mid - (titleHeight + 2 + detailHeight) / 2;
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(x, y, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(QString::fromStdString(title()), titleFont, width));
    y += titleHeight + 2;
    p.setFont(detailFont);
    p.setPen(chat.waiting ? Palette::warning() : Palette::secondary());
    p.drawText(QRectF(x, y, width, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(QString::fromStdString(detail()), detailFont, width));
    p.restore();
}

// --- ChatState

void ChatState::paint(QPainter& p, QPointF centre, const AgentChat& chat, const QColor& tint, double phase) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (chat.waiting) {
        QColor colour = Palette::warning();
        colour.setAlphaF(float(0.6 + 0.4 * (0.5 + 0.5 * std::cos(phase * 2 * M_PI))));
        Symbols::paint(p, "hand.raised.fill", centre, 12, colour);
    } else if (!chat.working) {
        p.setPen(QPen(Palette::withOpacity(Palette::tertiary(), 0.7), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 4 - 0.7, 4 - 0.7);
    } else {
        QColor faint = tint;
        faint.setAlphaF(0.18f);
        p.setPen(QPen(faint, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 6.5, 6.5);
        p.setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(centre.x() - 6.5, centre.y() - 6.5, 13, 13), int(-phase * 360 * 16), int(-0.32 * 360 * 16));
    }
    p.restore();
}

// --- EffortMeter

double EffortMeter::width() const {
    double w = 5 * 2.5 + 4 * 1.5;
    if (titled)
        w += 5 + textWidth(QString::fromStdString(std::string(title(effort))), KitFont::system(10, KitFont::Semibold));
    return w;
}

QColor EffortMeter::titleColour() const { return bars(effort) <= 3 ? Palette::secondary() : tint; }

bool EffortMeter::glows() const { return bars(effort) == 5; }

std::string EffortMeter::tooltip() const { return AgentPhrases::effortHelp(title(effort)); }

void EffortMeter::paint(QPainter& p, double x, double y) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double bottom = y + 5.5;
    const int lit = bars(effort);
    for (int i = 0; i < 5; ++i) {
        const double h = 4 + 1.6 * i;
        const QRectF bar(x + i * 4.0, bottom - h, 2.5, h);
        if (i < lit && glows()) {
            QColor glow = tint;
            glow.setAlphaF(0.3f);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(bar.adjusted(-1.5, -1.5, 1.5, 1.5), 2, 2);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(i < lit ? tint : Palette::white(0.16));
        p.drawRoundedRect(bar, 1, 1);
    }
    if (titled) {
        const QFont font = KitFont::system(10, KitFont::Semibold);
        const QString text = QString::fromStdString(std::string(title(effort)));
        p.setFont(font);
        p.setPen(titleColour());
        p.drawText(QRectF(x + 18.5 + 5, y - 8, textWidth(text, font) + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.restore();
}

} // namespace pelmora
