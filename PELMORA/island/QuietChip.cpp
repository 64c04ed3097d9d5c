// SPDX-License-Identifier: MIT
#include "island/QuietChip.h"

#include "agents/AgentPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "spine/Phrase.h"
#include "spine/Say.h"

#include <QPainter>

namespace pelmora {

namespace {

constexpr Phrase kLimit{"Limit · resets %@", "Лимит · сброс в %@", "Ліміт · скидання о %@", "Limite · reprise à %@"};

TabClock quietClockOf(AgentDate date) { return std::chrono::time_point_cast<TabClock::duration>(date); }

} // namespace

std::optional<std::string> QuietChip::note(TabClock now) const {
    if (agent.limitHit) {
        if (agent.limitUntil)
            return kLimit(Say::time(quietClockOf(*agent.limitUntil)));
        return std::nullopt;
    }
    for (const AgentLimit& limit : agent.limits) {
        if (!limit.used)
            continue;
        std::string text = Say::percent(*limit.used * 100);
        if (agent.lastActive)
            text += " \u00B7 " + Say::ago(quietClockOf(*agent.lastActive), now);
        return text;
    }
    if (agent.lastActive)
        return Say::ago(quietClockOf(*agent.lastActive), now);
    return std::nullopt;
}

std::string QuietChip::tooltip() const {
    std::vector<std::string> parts;
    if (agent.project)
        parts.push_back(*agent.project);
    if (agent.model)
        parts.push_back(*agent.model);
    if (launchable)
        parts.emplace_back(agent.kind == AgentKind::ostrel ? AgentPhrases::openStudio.text() : AgentPhrases::newTask.text());
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " \u00B7 ") + part;
    return text;
}

double QuietChip::width(TabClock now) const {
    double w = 4 + 16 + 6 + textWidth(QString::fromStdString(std::string(agentShortName(agent.kind))), KitFont::system(11, KitFont::Semibold));
    if (const auto text = note(now))
        w += 6 + textWidth(QString::fromStdString(*text), KitFont::monospaced(10.5));
    return w + 10;
}

void QuietChip::click() const {
    if (launchable && start)
        start();
}

void QuietChip::paint(QPainter& p, double x, double centreY, TabClock now, double phase) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(x, centreY - 12, width(now), 24);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(hover && launchable ? 0.1 : 0.055));
    p.drawRoundedRect(capsule, 12, 12);
    p.setPen(QPen(Palette::white(0.06), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(capsule.adjusted(0.4, 0.4, -0.4, -0.4), 11.6, 11.6);
    double at = x + 4;
    paintAgentBadge(p, QPointF(at + 8, centreY), 16, agent.kind, agent.working, phase);
    at += 16 + 6;
    const QFont nameFont = KitFont::system(11, KitFont::Semibold);
    const QString name = QString::fromStdString(std::string(agentShortName(agent.kind)));
    p.setFont(nameFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(at, centreY - 8, textWidth(name, nameFont) + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, name);
    at += textWidth(name, nameFont) + 6;
    if (const auto text = note(now)) {
        const QFont font = KitFont::monospaced(10.5);
        const QString shown = QString::fromStdString(*text);
        p.setFont(font);
        p.setPen(agent.limitHit ? Palette::danger() : Palette::tertiary());
        p.drawText(QRectF(at, centreY - 8, textWidth(shown, font) + 1, 16), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    p.restore();
}

} // namespace pelmora
