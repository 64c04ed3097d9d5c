// SPDX-License-Identifier: MIT
#include "island/TimerBlock.h"

#include "island/PandaPhrases.h"
#include "island/TimerCenter.h"

#include "platform/kit/QtText.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kMinutes{"min", "мин", "хв", "min"};
constexpr auto kRowEvery = std::chrono::milliseconds(500);
constexpr double kRing = 22, kRingLine = 2.5;
constexpr int kRowGap = 9;


QFont chipFont() { return KitFont::rounded(11.5, KitFont::Semibold); }
QFont timerTextFont() { return KitFont::rounded(13, KitFont::Semibold); }
QFont labelFont() { return KitFont::system(10.5); }

std::string number(double minutes) { return std::to_string(static_cast<long long>(minutes)); }

const IslandTimer* timerWithId(const TimerCenter& timers, const QUuid& id) {
    for (const IslandTimer& t : timers.timers())
        if (t.id == id)
            return &t;
    return nullptr;
}

// A symbol drawn in a fixed frame, or a one-line text at its own width.
class Glyph final : public QWidget {
public:
    Glyph(std::string symbol, double points, QColor colour, int frame, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_points(points), m_colour(std::move(colour)) {
        setFixedSize(frame, 22);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, m_symbol, QRectF(rect()).center(), m_points, m_colour);
    }

private:
    std::string m_symbol;
    double m_points;
    QColor m_colour;
};

class UnitText final : public QWidget {
public:
    explicit UnitText(QWidget* parent) : QWidget(parent) {
        // Never cut: the spacer beside it gives way first.
        const QFontMetricsF fm(font());
        setFixedSize(int(std::ceil(fm.horizontalAdvance(qs(kMinutes.text())))) + 1, 22);
    }
    static QFont font() { return KitFont::system(10.5, KitFont::Medium); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Palette::tertiary());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, qs(kMinutes.text()));
    }
};

// A line of text at the rows' leading edge: the count of timers that have no row.
class MoreText final : public QWidget {
public:
    MoreText(std::string text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setFixedHeight(int(std::ceil(QFontMetricsF(font()).height())));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    static QFont font() { return KitFont::system(10.5, KitFont::Medium); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Palette::tertiary());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, elideText(qs(m_text), font(), width()));
    }

private:
    std::string m_text;
};

// The plus of the preset row: opens the menu of every preset length.
class PlusButton final : public IslandButton {
public:
    PlusButton(QMenu* menu, QWidget* parent) : IslandButton(nullptr, parent), m_menu(menu) { setFixedSize(22, 22); }

protected:
    void clicked() override { m_menu->popup(mapToGlobal(QPoint(0, height()))); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        applyPress(p);
        Symbols::paint(p, "plus", QRectF(rect()).center(), 10, Palette::secondary());
    }

private:
    QMenu* m_menu;
};

} // namespace

PresetChip::PresetChip(double minutes, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_minutes(minutes) {
    setFixedHeight(22);
    setMinimumWidth(sizeHint().width());
    setToolTip(qs(TimerCenter::label(minutes * 60)));
}

QSize PresetChip::sizeHint() const {
    const double w = QFontMetricsF(chipFont()).horizontalAdvance(qs(number(m_minutes))) + 12;
    return {std::max(26, int(std::ceil(w))), 22};
}

void PresetChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(hovered() ? Palette::accent() : Palette::white(0.08));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(chipFont());
    p.setPen(hovered() ? Palette::onLight() : Palette::ink());
    p.drawText(r, Qt::AlignCenter, qs(number(m_minutes)));
}

TimerRow::TimerRow(const QUuid& id, TimerCenter& timers, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_id(id), m_timers(timers), m_loop(loop) {
    const IslandTimer* t = timerWithId(timers, id);
    const bool ringing = t && t->ringing;
    const bool running = t && t->running();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowGap);
    // The ring and the texts are drawn by the row into the room the first items leave.
    layout->addSpacing(int(kRing));
    layout->addStretch(1);
    TimerCenter* centre = &timers;
    const QUuid timer = id;
    // Each action may rebuild the block that holds this row: they capture no row.
    layout->addWidget(new RoundIcon("plus", std::string(Phrases::plusMinute.text()),
                                    [centre, timer] { centre->extend(timer, 1); }, this));
    if (!ringing)
        layout->addWidget(new RoundIcon(running ? "pause.fill" : "play.fill", "", [centre, timer] { centre->toggle(timer); },
                                        this));
    layout->addWidget(new RoundIcon("xmark", std::string(Phrases::cancel.text()), [centre, timer] { centre->cancel(timer); },
                                    this));
    const QFontMetricsF tm(timerTextFont()), lm(labelFont());
    setMinimumHeight(int(std::ceil(std::max(kRing, tm.height() + lm.height()))));
}

std::string TimerRow::timeText() const {
    const IslandTimer* t = timerWithId(m_timers, m_id);
    if (!t)
        return {};
    if (t->ringing)
        return std::string(Phrases::timerDone.text());
    const double left = t->remaining(m_loop.now());
    return Say::clock(std::ceil(std::isfinite(left) ? std::max(0.0, left) : 0.0));
}

double TimerRow::arc() const {
    const IslandTimer* t = timerWithId(m_timers, m_id);
    if (!t || t->ringing)
        return 0;
    const double p = t->progress(m_loop.now());
    return std::isfinite(p) ? std::clamp(1 - p, 0.0, 1.0) : 0;
}

std::vector<RoundIcon*> TimerRow::buttons() const {
    std::vector<RoundIcon*> list;
    for (QObject* child : children())
        if (auto* icon = dynamic_cast<RoundIcon*>(child))
            list.push_back(icon);
    std::sort(list.begin(), list.end(), [](RoundIcon* a, RoundIcon* b) { return a->x() < b->x(); });
    return list;
}

void TimerRow::showEvent(QShowEvent*) {
    if (!m_timeline.active())
        m_timeline = Timer(m_loop, m_loop.every(kRowEvery, [this] { update(); }));
}

void TimerRow::hideEvent(QHideEvent*) { m_timeline.cancel(); }

void TimerRow::paintEvent(QPaintEvent*) {
    const IslandTimer* t = timerWithId(m_timers, m_id);
    if (!t)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    const QRectF ring(kRingLine / 2, mid - kRing / 2 + kRingLine / 2, kRing - kRingLine, kRing - kRingLine);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::white(0.12), kRingLine, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    if (const double left = arc(); left > 0) {
        p.setPen(QPen(t->ringing ? Palette::danger() : Palette::accent(), kRingLine, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise.
        p.drawArc(ring, 90 * 16, -int(std::lround(left * 360 * 16)));
    }
    double end = width();
    for (RoundIcon* b : buttons())
        end = std::min(end, double(b->x()));
    const double x = kRing + kRowGap, w = std::max(0.0, end - 4 - x);
    const QFontMetricsF tm(timerTextFont()), lm(labelFont());
    const double top = mid - (tm.height() + lm.height()) / 2;
    p.setFont(timerTextFont());
    p.setPen(t->ringing ? Palette::danger() : Palette::ink());
    p.drawText(QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(timeText()), timerTextFont(), w));
    p.setFont(labelFont());
    p.setPen(Palette::tertiary());
    p.drawText(QRectF(x, top + tm.height(), w, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(t->label), labelFont(), w));
}

TimerBlock::TimerBlock(TimerCenter& timers, RunLoop& loop, QWidget* parent)
    : IslandTile(new QWidget, parent), m_timers(timers), m_loop(loop) {
    auto* holder = new QVBoxLayout(content());
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    m_observer = timers.observe([this] { rebuild(); });
    rebuild();
}

TimerBlock::~TimerBlock() { m_timers.unobserve(m_observer); }

void TimerBlock::rebuild() {
    std::vector<QUuid> shown;
    std::vector<int> states;
    for (const IslandTimer& t : m_timers.timers()) {
        if (shown.size() == 2)
            break;
        shown.push_back(t.id);
        states.push_back(t.ringing ? 2 : t.running() ? 1 : 0);
    }
    const std::size_t hidden = m_timers.timers().size() - shown.size();
    const std::string more = hidden > 0 ? PandaPhrases::moreTimers(std::int64_t(hidden)) : std::string();
    // Rows read their timer afresh when drawn; a new body only when the rows change, a shown
    // timer's buttons would (pause, play, ringing) or the count of those without a row.
    if (m_built && shown == m_shown && states == m_states && more == m_more)
        return;
    m_built = true;
    m_shown = shown;
    m_states = states;
    m_more = more;
    if (m_body) {
        // A button of the old body may be running the change that brought us here.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_menu = nullptr;
    m_plus = nullptr;
    m_body = new QWidget(content());
    content()->layout()->addWidget(m_body);
    TimerCenter* centre = &m_timers;
    if (shown.empty()) {
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        row->addWidget(new Glyph("timer", 12, Palette::accent(), 18, m_body));
        for (double minutes : chips)
            row->addWidget(new PresetChip(minutes, [centre, minutes] { centre->add(minutes); }, m_body));
        row->addWidget(new UnitText(m_body));
        row->addStretch(1);
        m_menu = new QMenu(m_body);
        for (double minutes : TimerCenter::presets)
            m_menu->addAction(qs(TimerCenter::label(minutes * 60)), [centre, minutes] { centre->add(minutes); });
        m_plus = new PlusButton(m_menu, m_body);
        row->addWidget(m_plus);
    } else {
        auto* column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        for (const QUuid& id : shown)
            column->addWidget(new TimerRow(id, m_timers, m_loop, m_body));
        if (!more.empty())
            column->addWidget(new MoreText(more, m_body));
    }
    if (isVisible())
        m_body->show();
}

std::vector<PresetChip*> TimerBlock::presetChips() const {
    std::vector<PresetChip*> list;
    if (m_body)
        for (QObject* child : m_body->children())
            if (auto* chip = dynamic_cast<PresetChip*>(child))
                list.push_back(chip);
    return list;
}

std::vector<TimerRow*> TimerBlock::rows() const {
    std::vector<TimerRow*> list;
    if (m_body)
        for (QObject* child : m_body->children())
            if (auto* row = dynamic_cast<TimerRow*>(child))
                list.push_back(row);
    return list;
}

} // namespace pelmora
