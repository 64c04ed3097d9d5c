// SPDX-License-Identifier: MIT
#include "island/CalendarBlock.h"

#include "platform/kit/QtText.h"
#include "spine/HubPhrases.h"
#include "spine/Language.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kAccessTitle{"Calendar", "Календарь", "Календар", "Calendrier"};
constexpr Phrase kAccessDetail{"See the next meeting here", "Ближайшая встреча — прямо здесь",
                               "Найближча зустріч — просто тут", "La prochaine réunion, ici"};
constexpr Phrase kEmptyTitle{"No events ahead", "Событий нет", "Подій немає", "Aucun événement"};
constexpr Phrase kEmptyDetail{"The next 36 hours are free", "Ближайшие 36 часов свободны", "Найближчі 36 годин вільні",
                              "Les 36 prochaines heures sont libres"};
constexpr Phrase kAllDay{"All day", "Весь день", "Весь день", "Toute la journée"};
constexpr Phrase kNow{"Now", "Идёт сейчас", "Триває зараз", "En cours"};

constexpr auto kRowEvery = std::chrono::seconds(30);
constexpr double kSoon = 21600; // 6 hours
constexpr double kBar = 3, kGap = 9, kMinSpacer = 4;


QFont titleFont(bool prominent) {
    return prominent ? KitFont::system(12.5, KitFont::Semibold) : KitFont::system(11.5, KitFont::Medium);
}
QFont whenFont() { return KitFont::system(10.5); }

QDate localDate(base::WallTime at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(qint64(ms)).date();
}

} // namespace

std::string EventRow::when(const CalendarFeed::Event& event, base::WallTime now) {
    if (event.allDay)
        return std::string(kAllDay.text());
    std::string prefix;
    const double until = std::chrono::duration<double>(event.start - now).count();
    if (event.isNow(now)) {
        prefix = kNow.text();
    } else if (until < kSoon) {
        prefix = Say::relative(until);
    } else {
        const QDate day = localDate(event.start), today = localDate(now);
        if (day == today.addDays(1))
            prefix = Phrases::tomorrow.text();
        else if (day == today)
            prefix = Phrases::today.text();
        else // past tomorrow: the weekday, never "Today"
            prefix = QLocale(qs(localeIdentifier(currentLanguage())))
                         .dayName(day.dayOfWeek(), QLocale::ShortFormat)
                         .toStdString();
    }
    return prefix + " · " + Say::time(event.start) + "–" + Say::time(event.end);
}

EventRow::EventRow(CalendarFeed::Event event, CalendarFeed& feed, bool prominent, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_event(std::move(event)), m_feed(feed), m_prominent(prominent), m_loop(loop) {
    setCursor(Qt::PointingHandCursor);
    if (prominent && m_event.meeting) {
        CalendarFeed* source = &feed;
        const CalendarFeed::Event shown = m_event;
        m_join = new SmallAction(std::string(Phrases::join.text()), std::string("video.fill"),
                                 [source, shown] { source->open(shown); }, this);
    }
    setMinimumHeight(sizeHint().height());
}

QSize EventRow::sizeHint() const {
    const double texts = lineHeight(titleFont(m_prominent)) + 1 + lineHeight(whenFont());
    double h = std::max({texts, m_prominent ? 30.0 : 22.0, m_join ? double(SmallAction::height) : 0.0});
    return {200, int(std::ceil(h))};
}

QSize EventRow::minimumSizeHint() const { return {int(kBar + kGap), sizeHint().height()}; }

double EventRow::textRight() const {
    if (!m_join)
        return width();
    return std::max(0.0, double(width()) - m_join->sizeHint().width() - kMinSpacer);
}

void EventRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    const double barHeight = m_prominent ? 30 : 22;
    p.setPen(Qt::NoPen);
    p.setBrush(m_event.color.isValid() ? m_event.color : QColor(10, 132, 255));
    p.drawRoundedRect(QRectF(0, mid - barHeight / 2, kBar, barHeight), kBar / 2, kBar / 2);
    const QFont title = titleFont(m_prominent), whenLine = whenFont();
    const double x = kBar + kGap, w = std::max(0.0, textRight() - x);
    const double block = lineHeight(title) + 1 + lineHeight(whenLine);
    double y = mid - block / 2;
    p.setFont(title);
    p.setPen(m_prominent ? Palette::ink() : Palette::secondary());
    p.drawText(QRectF(x, y, w, lineHeight(title)), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(m_event.title), title, w));
    y += lineHeight(title) + 1;
    p.setFont(whenLine);
    p.setPen(live() ? Palette::positive() : Palette::tertiary());
    p.drawText(QRectF(x, y, w, lineHeight(whenLine)), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(whenText()), whenLine, w));
}

void EventRow::resizeEvent(QResizeEvent*) {
    if (m_join) {
        const QSize s = m_join->sizeHint();
        m_join->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

void EventRow::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void EventRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap) {
        // Opening may rebuild the block that holds this row.
        CalendarFeed& feed = m_feed;
        const CalendarFeed::Event shown = m_event;
        feed.open(shown);
    }
}

void EventRow::showEvent(QShowEvent*) {
    if (!m_timeline.active())
        m_timeline = Timer(m_loop, m_loop.every(kRowEvery, [this] { update(); }));
}

void EventRow::hideEvent(QHideEvent*) { m_timeline.cancel(); }

CalendarBlock::CalendarBlock(CalendarFeed& feed, RunLoop& loop, QWidget* parent)
    : IslandTile(new QWidget, parent), m_feed(feed), m_loop(loop) {
    auto* holder = new QVBoxLayout(content());
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    m_observer = feed.observe([this] { rebuild(); });
    rebuild();
}

CalendarBlock::~CalendarBlock() { m_feed.unobserve(m_observer); }

void CalendarBlock::rebuild() {
    if (m_body) {
        // A button of the old body may be running the change that brought us here.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_button = nullptr;
    m_label = nullptr;
    m_body = new QWidget(content());
    content()->layout()->addWidget(m_body);
    const CalendarFeed::Access access = m_feed.access();
    const std::optional<CalendarFeed::Event> first = access == CalendarFeed::Access::granted ? m_feed.next() : std::nullopt;
    CalendarFeed* feed = &m_feed;
    if (access != CalendarFeed::Access::granted) {
        m_state = State::access;
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_label = new TileLabel("calendar", Palette::accent(), std::string(kAccessTitle.text()),
                                std::string(kAccessDetail.text()), m_body);
        row->addWidget(m_label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        const Phrase& title = access == CalendarFeed::Access::denied ? Phrases::openSettings : Phrases::allow;
        m_button = new SmallAction(std::string(title.text()), std::nullopt, [feed] { feed->requestAccess(); }, m_body);
        row->addWidget(m_button, 0, Qt::AlignVCenter);
    } else if (!first) {
        m_state = State::empty;
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        m_label = new TileLabel("calendar", Palette::accent(), std::string(kEmptyTitle.text()),
                                std::string(kEmptyDetail.text()), m_body);
        row->addWidget(m_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
    } else {
        m_state = State::list;
        auto* column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new EventRow(*first, m_feed, true, m_loop, m_body));
        const std::vector<CalendarFeed::Event> events = m_feed.events();
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i].id != first->id) {
                column->addWidget(new EventRow(events[i], m_feed, false, m_loop, m_body));
                break;
            }
    }
    if (isVisible())
        m_body->show();
}

std::vector<EventRow*> CalendarBlock::rows() const {
    std::vector<EventRow*> list;
    if (m_body)
        for (QObject* child : m_body->children())
            if (auto* row = dynamic_cast<EventRow*>(child))
                list.push_back(row);
    return list;
}

} // namespace pelmora
