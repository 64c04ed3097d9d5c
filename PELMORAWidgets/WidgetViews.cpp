// SPDX-License-Identifier: MIT
#include "WidgetViews.h"

#include "Tone.h"
#include "WidgetFormat.h"
#include "WidgetParts.h"
#include "Words.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora::widgets::WidgetViews {

namespace {

using WidgetShared::Command;
namespace P = WidgetParts;
namespace F = WidgetFormat;

// The corner the host rounds every widget to, and the margins the Mac and agents widgets keep.
constexpr double kCorner = 22;
constexpr double kMargin = 16;

struct Button {
    QRectF frame;
    Command command;
};
using Buttons = std::vector<Button>;

QColor alpha(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QRectF boundsOf(Family family) { return QRectF(QPointF(0, 0), QSizeF(familySize(family))); }

Words wordsOf(const SnapshotEntry& entry) {
    return Words(entry.snapshot ? std::optional(entry.snapshot->language) : std::nullopt);
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// --- music

void cover(QPainter& painter, const QRectF& frame, const QImage& image, const QColor& tint, double radius) {
    painter.save();
    P::clipRounded(painter, frame, radius);
    if (!image.isNull()) {
        const QSizeF filled = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center().x() - filled.width() / 2, frame.center().y() - filled.height() / 2,
                            filled.width(), filled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    } else {
        QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
        gradient.setColorAt(0, alpha(tint, 0.9));
        gradient.setColorAt(1, alpha(tint, 0.35));
        painter.fillRect(frame, gradient);
        P::symbol(painter, "music.note", frame.center(), 34, QColor(255, 255, 255, 191));
    }
    painter.restore();
}

// The glyph and the upper-cased player's name; gives the width used.
double sourceLabel(QPainter& painter, QPointF topLeft, double width, const WidgetSnapshot::Track& track,
                   const Words& words, const QColor& colour, bool trailing) {
    QFont label = P::font(painter, 9.5, QFont::Bold);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const std::string text = F::source(track, words);
    const double height = std::max(10.0, lineHeight(label));
    const double textWidth = std::min(P::width(painter, text, label) + 1, std::max(0.0, width - 15));
    const double used = 10 + 5 + textWidth;
    const double left = trailing ? topLeft.x() + width - used : topLeft.x();
    const QColor ink = alpha(colour, 0.95);
    P::symbol(painter, F::sourceGlyph(track), QPointF(left + 5, topLeft.y() + height / 2), 10, ink);
    P::text(painter, QRectF(left + 15, topLeft.y(), textWidth, height), text, label, ink, 1);
    return height;
}

void progressBar(QPainter& painter, const QRectF& bar, const WidgetSnapshot::Track& track, WidgetDate now) {
    const F::Progress progress = F::progress(track, now);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(alpha(Tone::ink(), 0.22));
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    if (progress.fraction > 0) {
        painter.setBrush(Tone::ink());
        painter.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * progress.fraction, bar.height()),
                                bar.height() / 2, bar.height() / 2);
    }
    painter.restore();
}

// The three buttons centred in the row; gives their frames.
void controls(QPainter& painter, const QRectF& row, const WidgetSnapshot::Track& track, double size, Buttons& out) {
    const std::vector<F::Control> buttons = F::controls(track, size);
    const double spacing = F::controlSpacing(size);
    double total = spacing * double(buttons.size() - 1);
    for (const F::Control& button : buttons)
        total += button.width;
    double x = row.center().x() - total / 2;
    for (const F::Control& button : buttons) {
        const QRectF frame(x, row.center().y() - button.height / 2, button.width, button.height);
        P::symbol(painter, button.glyph, frame.center(), button.glyphSize, Tone::ink());
        out.push_back({frame, button.command});
        x += frame.width() + spacing;
    }
}

// Title over artist from the top of the box; gives the height used.
double titleBlock(QPainter& painter, const QRectF& box, const WidgetSnapshot::Track& track, double titleSize,
                  double artistSize, int lines) {
    const QFont title = P::font(painter, titleSize, QFont::DemiBold);
    const QFont artist = P::font(painter, artistSize, QFont::Normal);
    const double used = P::text(painter, box, track.title, title, Tone::ink(), lines);
    const double artistHeight = lineHeight(artist);
    P::text(painter, QRectF(box.left(), box.top() + used + 1, box.width(), artistHeight), track.artist, artist,
            Tone::secondary(), 1);
    return used + 1 + artistHeight;
}

double titleBlockHeight(QPainter& painter, const WidgetSnapshot::Track& track, double width, double titleSize,
                        double artistSize, int lines) {
    return P::height(painter, track.title, P::font(painter, titleSize, QFont::DemiBold), width, lines) + 1 +
           lineHeight(P::font(painter, artistSize, QFont::Normal));
}

void musicSmall(QPainter& painter, const QRectF& bounds, const SnapshotEntry& entry, const WidgetSnapshot::Track& track,
                const QColor& tint, Buttons& out) {
    cover(painter, bounds, entry.artwork, tint, 0);
    QLinearGradient shade(bounds.topLeft(), bounds.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(0.5, QColor(0, 0, 0, 38));
    shade.setColorAt(1, QColor(0, 0, 0, 199));
    painter.fillRect(bounds, shade);
    const QRectF inner = bounds.adjusted(12, 12, -12, -12);
    const double block = titleBlockHeight(painter, track, inner.width(), 13.5, 11.5, 2);
    titleBlock(painter, QRectF(inner.left(), inner.bottom() - block, inner.width(), block), track, 13.5, 11.5, 2);
    const QRectF button(bounds.right() - 10 - 28, bounds.top() + 10, 28, 28);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 97));
    painter.drawEllipse(button);
    P::symbol(painter, F::playGlyph(track), button.center(), 12, Tone::ink());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 46), 0.5));
    painter.drawEllipse(button.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.restore();
    out.push_back({button, Command::toggle});
}

void musicMedium(QPainter& painter, const QRectF& bounds, const SnapshotEntry& entry, const WidgetSnapshot::Track& track,
                 const Words& words, const QColor& tint, WidgetDate now, Buttons& out) {
    const QRectF inner = bounds.adjusted(14, 14, -14, -14);
    const QRectF art(inner.left(), inner.center().y() - 59, 118, 118);
    P::shadow(painter, art, 14, 8, QPointF(0, 4), 0.35);
    cover(painter, art, entry.artwork, tint, 14);
    const QRectF column(art.right() + 14, inner.top(), inner.right() - art.right() - 14, inner.height());
    double y = column.top();
    y += sourceLabel(painter, QPointF(column.left(), y), column.width(), track, words, tint, false);
    y += 4;
    y += P::text(painter, QRectF(column.left(), y, column.width(), 60), track.title,
                 P::font(painter, 15, QFont::DemiBold), Tone::ink(), 2);
    const QFont artist = P::font(painter, 12.5, QFont::Normal);
    P::text(painter, QRectF(column.left(), y, column.width(), lineHeight(artist)), track.artist, artist,
            Tone::secondary(), 1);
    const double controlsHeight = 15 * 1.35 + 12;
    const QRectF row(column.left(), column.bottom() - controlsHeight, column.width(), controlsHeight);
    progressBar(painter, QRectF(column.left(), row.top() - 6 - 4, column.width(), 4), track, now);
    controls(painter, row, track, 15, out);
}

void musicLarge(QPainter& painter, const QRectF& bounds, const SnapshotEntry& entry, const WidgetSnapshot::Track& track,
                const Words& words, const QColor& tint, WidgetDate now, Buttons& out) {
    const QRectF inner = bounds.adjusted(16, 16, -16, -16);
    const double block = titleBlockHeight(painter, track, inner.width() / 2, 16.5, 13, 1);
    const double controlsHeight = 18 * 1.35 + 12;
    const double below = 12 + block + 10 + 4 + 8 + controlsHeight;
    const double side = std::max(0.0, std::min(inner.width(), inner.height() - below));
    const QRectF art(inner.left(), inner.top(), side, side);
    P::shadow(painter, art, 18, 10, QPointF(0, 5), 0.35);
    cover(painter, art, entry.artwork, tint, 18);
    const double rowTop = art.bottom() + 12;
    // The source label sits at the trailing end, level with the artist line.
    QFont label = P::font(painter, 9.5, QFont::Bold);
    const double labelWidth = std::min(inner.width() * 0.45, 15 + P::width(painter, F::source(track, words), label) + 4);
    titleBlock(painter, QRectF(inner.left(), rowTop, inner.width() - labelWidth - 8, block), track, 16.5, 13, 1);
    const double labelHeight = std::max(10.0, lineHeight(label));
    sourceLabel(painter, QPointF(inner.right() - labelWidth, rowTop + block - labelHeight - 1), labelWidth, track, words,
                tint, true);
    const double barTop = rowTop + block + 10;
    progressBar(painter, QRectF(inner.left(), barTop, inner.width(), 4), track, now);
    controls(painter, QRectF(inner.left(), barTop + 4 + 8, inner.width(), controlsHeight), track, 18, out);
}

void music(QPainter& painter, Family family, const SnapshotEntry& entry, WidgetDate now, Buttons& out) {
    const QRectF bounds = boundsOf(family);
    const Words words = wordsOf(entry);
    const auto& track = entry.snapshot ? entry.snapshot->track : std::nullopt;
    painter.fillRect(bounds, Tone::ground());
    if (!track) {
        const std::string title = entry.snapshot
                                      ? words.t("Nothing playing", "Ничего не играет", "Нічого не грає", "Aucune lecture")
                                      : words.t("Open PELMORA", "Откройте PELMORA", "Відкрийте PELMORA", "Ouvrez PELMORA");
        P::empty(painter, bounds.adjusted(16, 16, -16, -16), "music.note", title,
                 words.t("Play some music and its cover shows up here.", "Включите музыку — её обложка появится здесь.",
                         "Увімкніть музику — її обкладинка зʼявиться тут.",
                         "Lancez de la musique, sa pochette s’affichera ici."));
        return;
    }
    const QColor tint = Tone::color(track->tint);
    QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
    wash.setColorAt(0, alpha(tint, 0.42));
    wash.setColorAt(0.5, alpha(tint, 0.08));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(bounds, wash);
    if (family == Family::small)
        musicSmall(painter, bounds, entry, *track, tint, out);
    else if (family == Family::large)
        musicLarge(painter, bounds, entry, *track, words, tint, now, out);
    else
        musicMedium(painter, bounds, entry, *track, words, tint, now, out);
}

// --- Mac

void macSmall(QPainter& painter, const QRectF& box, const WidgetSnapshot::Mac& mac, const Words& words) {
    const QFont name = P::font(painter, 11, QFont::DemiBold);
    const double nameHeight = P::text(painter, box, mac.name, name, Tone::tertiary(), 1);
    const QFont caption = P::font(painter, 11, QFont::Medium);
    const std::string captionText =
        mac.battery ? F::batteryLine(mac, words) : words.t("Processor", "Процессор", "Процесор", "Processeur");
    const int lines = mac.battery ? 1 : 2;
    const double captionHeight = P::height(painter, captionText, caption, box.width(), lines);
    P::text(painter, QRectF(box.left(), box.bottom() - captionHeight, box.width(), captionHeight), captionText, caption,
            Tone::secondary(), lines, Qt::AlignHCenter);
    const QPointF centre(box.center().x(), (box.top() + nameHeight + box.bottom() - captionHeight) / 2);
    if (mac.battery) {
        std::optional<std::string> symbol;
        if (mac.charging)
            symbol = "bolt.fill";
        else if (mac.onAdapter)
            symbol = "powerplug.fill";
        P::ring(painter, centre, *mac.battery, F::batteryColor(mac), symbol, 74, 8, F::percent(*mac.battery), 19);
    } else {
        P::ring(painter, centre, mac.cpu, Tone::accent(), std::nullopt, 74, 8, F::percent(mac.cpu), 19);
    }
}

void macMedium(QPainter& painter, const QRectF& box, const WidgetSnapshot::Mac& mac, const Words& words) {
    const QFont title = P::font(painter, 11.5, QFont::DemiBold);
    const QFont detail = P::font(painter, 10, QFont::Normal);
    const QFont free = P::font(painter, 11, QFont::Medium);
    const double header = lineHeight(title);
    const double gauge = 62 + 6 + lineHeight(title) + lineHeight(detail);
    const double top = box.top() + std::max(0.0, (box.height() - header - 10 - gauge) / 2);
    P::symbol(painter, "laptopcomputer", QPointF(box.left() + 6, top + header / 2), 11, Tone::tertiary());
    double freeWidth = 0;
    if (mac.diskFree) {
        const std::string b = F::bytes(*mac.diskFree, words);
        const std::string text = words.t(b + " free", "Свободно " + b, "Вільно " + b, b + " libres");
        freeWidth = std::min(box.width() / 2, P::width(painter, text, free) + 1);
        P::text(painter, QRectF(box.right() - freeWidth, top, freeWidth, header), text, free, Tone::tertiary(), 1,
                Qt::AlignRight);
    }
    P::text(painter, QRectF(box.left() + 18, top, box.width() - 18 - freeWidth - 8, header), mac.name, title,
            Tone::tertiary(), 1);
    struct Gauge {
        double value;
        QColor colour;
        std::optional<std::string> symbol;
        std::string title;
        std::string detail;
    };
    std::vector<Gauge> gauges;
    if (mac.battery)
        gauges.push_back({*mac.battery, F::batteryColor(mac), mac.charging ? std::optional<std::string>("bolt.fill") : std::nullopt,
                          words.t("Battery", "Батарея", "Батарея", "Batterie"), F::batteryLine(mac, words)});
    gauges.push_back({mac.cpu, Tone::accent(), std::nullopt, words.t("Processor", "Процессор", "Процесор", "Processeur"), " "});
    const std::string used = F::bytes(mac.memoryUsed, words), total = F::bytes(mac.memoryTotal, words);
    gauges.push_back({mac.memory, F::memoryColor(), std::nullopt, words.t("Memory", "Память", "Памʼять", "Mémoire"),
                      words.t(used + " of " + total, used + " из " + total, used + " з " + total, used + " sur " + total)});
    const double column = box.width() / double(gauges.size());
    const double gaugesTop = top + header + 10;
    for (std::size_t i = 0; i < gauges.size(); ++i) {
        const Gauge& g = gauges[i];
        const double left = box.left() + column * double(i);
        P::ring(painter, QPointF(left + column / 2, gaugesTop + 31), g.value, g.colour, g.symbol, 62, 7, F::percent(g.value), 15);
        const double textTop = gaugesTop + 62 + 6;
        P::text(painter, QRectF(left, textTop, column, lineHeight(title)), g.title, title, Tone::ink(), 1, Qt::AlignHCenter);
        P::text(painter, QRectF(left + 2, textTop + lineHeight(title), column - 4, lineHeight(detail)), g.detail, detail,
                Tone::tertiary(), 1, Qt::AlignHCenter);
    }
}

void macView(QPainter& painter, Family family, const SnapshotEntry& entry) {
    const QRectF bounds = boundsOf(family);
    const Words words = wordsOf(entry);
    painter.fillRect(bounds, Tone::ground());
    const QRectF box = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (!entry.snapshot || !entry.snapshot->mac) {
        P::empty(painter, box, "laptopcomputer", words.t("Open PELMORA", "Откройте PELMORA", "Відкрийте PELMORA", "Ouvrez PELMORA"),
                 words.t("PELMORA fills this in.", "PELMORA заполнит виджет.", "PELMORA заповнить віджет.", "PELMORA le remplit."));
        return;
    }
    if (family == Family::small)
        macSmall(painter, box, *entry.snapshot->mac, words);
    else
        macMedium(painter, box, *entry.snapshot->mac, words);
}

// --- agents

void agentsSmall(QPainter& painter, const QRectF& box, const std::vector<WidgetSnapshot::Agent>& agents,
                 const std::vector<WidgetSnapshot::Agent>& all, const Words& words) {
    for (std::size_t i = 0; i < agents.size() && i < 4; ++i)
        P::badge(painter, QPointF(box.left() + 13 + 20 * double(i), box.top() + 13), agents[i].kind, 26, agents[i].working);
    const auto working = std::count_if(all.begin(), all.end(), [](const auto& a) { return a.working; });
    const QFont count = P::font(painter, 38, QFont::Bold);
    const QFont status = P::font(painter, 12, QFont::DemiBold);
    const QFont line = P::font(painter, 10.5, QFont::Normal);
    double y = box.bottom() - lineHeight(line);
    const std::string k = F::tokens(all, words);
    P::text(painter, QRectF(box.left(), y, box.width(), lineHeight(line)),
            words.t(k + " tokens today", k + " токенов сегодня", k + " токенів сьогодні", k + " jetons aujourd’hui"), line,
            Tone::tertiary(), 1);
    y -= 4 + lineHeight(status);
    P::text(painter, QRectF(box.left(), y, box.width(), lineHeight(status)), F::atWork(working, words), status,
            working > 0 ? Tone::positive() : Tone::tertiary(), 1);
    y -= lineHeight(count);
    P::text(painter, QRectF(box.left(), y, box.width(), lineHeight(count)), std::to_string(working), count,
            working > 0 ? Tone::ink() : Tone::secondary(), 1);
}

void agentsMedium(QPainter& painter, const QRectF& box, const std::vector<WidgetSnapshot::Agent>& agents,
                  const std::vector<WidgetSnapshot::Agent>& all, const Words& words, WidgetDate now) {
    const QFont title = P::font(painter, 12, QFont::DemiBold);
    const QFont total = P::font(painter, 10.5, QFont::Medium);
    const double header = lineHeight(title);
    const std::string k = F::tokens(all, words);
    const std::string today = words.t(k + " today", k + " сегодня", k + " сьогодні", k + " aujourd’hui");
    const double todayWidth = std::min(box.width() / 2, P::width(painter, today, total) + 1);
    P::text(painter, QRectF(box.right() - todayWidth, box.top(), todayWidth, header), today, total, Tone::tertiary(), 1,
            Qt::AlignRight);
    P::text(painter, QRectF(box.left(), box.top(), box.width() - todayWidth - 8, header),
            words.t("AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"), title, Tone::ink(), 1);
    const QFont name = P::font(painter, 12.5, QFont::DemiBold);
    const QFont project = P::font(painter, 10.5, QFont::Normal);
    const QFont timer = P::font(painter, 11, QFont::DemiBold);
    const QFont word = P::font(painter, 11, QFont::Medium);
    double y = box.top() + header + 9;
    for (std::size_t i = 0; i < agents.size() && i < 3; ++i, y += 26 + 9) {
        const WidgetSnapshot::Agent& agent = agents[i];
        P::badge(painter, QPointF(box.left() + 13, y + 13), agent.kind, 26, agent.working);
        double statusWidth = 0;
        if (agent.working && agent.since) {
            const std::string text = F::timer(*agent.since, now);
            const double textWidth = P::width(painter, text, timer) + 1;
            statusWidth = 6 + 5 + textWidth;
            const double left = box.right() - statusWidth;
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(Tone::positive());
            painter.drawEllipse(QRectF(left, y + 13 - 3, 6, 6));
            painter.restore();
            P::text(painter, QRectF(left + 11, y + 13 - lineHeight(timer) / 2, textWidth, lineHeight(timer)), text, timer,
                    Tone::positive(), 1);
        } else {
            const std::string text = agent.working ? words.t("working", "работает", "працює", "au travail")
                                                   : words.t("resting", "свободен", "вільний", "au repos");
            statusWidth = P::width(painter, text, word) + 1;
            P::text(painter, QRectF(box.right() - statusWidth, y + 13 - lineHeight(word) / 2, statusWidth, lineHeight(word)),
                    text, word, agent.working ? Tone::positive() : Tone::tertiary(), 1);
        }
        const double textLeft = box.left() + 26 + 10;
        const double textWidth = std::max(0.0, box.right() - statusWidth - 6 - textLeft);
        const double stack = lineHeight(name) + lineHeight(project);
        const double top = y + 13 - stack / 2;
        P::text(painter, QRectF(textLeft, top, textWidth, lineHeight(name)), agent.name, name, Tone::ink(), 1);
        P::text(painter, QRectF(textLeft, top + lineHeight(name), textWidth, lineHeight(project)),
                agent.project.value_or("—"), project, Tone::tertiary(), 1);
    }
}

void agentsView(QPainter& painter, Family family, const SnapshotEntry& entry, WidgetDate now) {
    const QRectF bounds = boundsOf(family);
    const Words words = wordsOf(entry);
    painter.fillRect(bounds, Tone::ground());
    const QRectF box = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (!entry.snapshot) {
        P::empty(painter, box, "sparkles", words.t("Open PELMORA", "Откройте PELMORA", "Відкрийте PELMORA", "Ouvrez PELMORA"),
                 words.t("PELMORA fills this in.", "PELMORA заполнит виджет.", "PELMORA заповнить віджет.", "PELMORA le remplit."));
        return;
    }
    const auto& all = entry.snapshot->agents;
    if (all.empty()) {
        P::empty(painter, box, "sparkles", words.t("No agents yet", "Агентов пока нет", "Агентів поки немає", "Aucun agent"),
                 words.t("Claude Code, Codex, Cursor and others show up here.",
                         "Здесь появятся Claude Code, Codex, Cursor и другие.",
                         "Тут зʼявляться Claude Code, Codex, Cursor та інші.",
                         "Claude Code, Codex, Cursor et les autres s’affichent ici."));
        return;
    }
    const auto agents = F::ordered(all);
    if (family == Family::small)
        agentsSmall(painter, box, agents, all, words);
    else
        agentsMedium(painter, box, agents, all, words, now);
}

void render(QPainter& painter, std::string_view kind, Family family, const SnapshotEntry& entry, WidgetDate now,
            Buttons& buttons) {
    painter.save();
    P::clipRounded(painter, boundsOf(family), kCorner);
    if (kind == WidgetShared::Kind::music)
        music(painter, family, entry, now, buttons);
    else if (kind == WidgetShared::Kind::mac)
        macView(painter, family, entry);
    else if (kind == WidgetShared::Kind::agents)
        agentsView(painter, family, entry, now);
    painter.restore();
}

} // namespace

void paint(QPainter& painter, std::string_view kind, Family family, const SnapshotEntry& entry, WidgetDate now) {
    Buttons ignored;
    render(painter, kind, family, entry, now, ignored);
}

std::string link(std::string_view kind, Family family, const SnapshotEntry& entry, QPointF point, WidgetDate now) {
    if (kind == WidgetShared::Kind::music) {
        // The buttons' frames come from the layout, which measures its texts: drawn once aside.
        QImage scratch(familySize(family), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        Buttons buttons;
        render(painter, kind, family, entry, now, buttons);
        for (const Button& button : buttons)
            if (button.frame.contains(point))
                return WidgetShared::url(button.command);
        return WidgetShared::url(Command::stage);
    }
    if (kind == WidgetShared::Kind::mac)
        return WidgetShared::url(Command::system);
    if (kind == WidgetShared::Kind::agents)
        return WidgetShared::url(Command::agents);
    return {};
}

bool live(std::string_view kind, Family family, const SnapshotEntry& entry, WidgetDate now) {
    if (!entry.snapshot)
        return false;
    if (kind == WidgetShared::Kind::music)
        return family != Family::small && entry.snapshot->track && F::progress(*entry.snapshot->track, now).live;
    if (kind == WidgetShared::Kind::agents && family != Family::small) {
        const auto agents = F::ordered(entry.snapshot->agents);
        for (std::size_t i = 0; i < agents.size() && i < 3; ++i)
            if (agents[i].working && agents[i].since)
                return true;
    }
    return false;
}

bool dump(const std::filesystem::path& folder, const SnapshotEntry& entry, WidgetDate now) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool written = true;
    const std::pair<std::string_view, const char*> kinds[] = {
        // The pictures go by the widgets' names ("Computer"), not by the kinds stored files keep.
        {WidgetShared::Kind::music, "music"}, {WidgetShared::Kind::mac, "computer"}, {WidgetShared::Kind::agents, "agents"}};
    for (const auto& [kind, name] : kinds) {
        const auto info = widgetKind(kind, "en");
        for (Family family : info->families) {
            QImage image(familySize(family) * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            paint(painter, kind, family, entry, now);
            painter.end();
            const auto file = folder / ("widget-" + std::string(name) + "-" + std::string(familyName(family)) + ".png");
            written = image.save(QString::fromStdString(file.string()), "PNG") && written;
        }
    }
    return written;
}

} // namespace pelmora::widgets::WidgetViews
