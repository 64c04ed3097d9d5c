// SPDX-License-Identifier: MIT
#include "island/IslandHome.h"

#include "island/CalendarBlock.h"
#include "island/CallBlock.h"
#include "island/DownloadBlock.h"
#include "island/DownloadWatcher.h"
#include "island/HomeFeeds.h"
#include "island/MediaCard.h"
#include "island/TimerBlock.h"

#include "island/FeatureHub.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// A block of the old arrangement may be running the change that brought us here.
template <typename T> void retire(T*& block) {
    if (!block)
        return;
    block->hide();
    block->setParent(nullptr);
    block->deleteLater();
    block = nullptr;
}

} // namespace

IslandHome::IslandHome(FeatureHub& suite, QWidget* parent) : IslandHome(suite, MediaCard::Idle{}, parent) {}

IslandHome::IslandHome(FeatureHub& suite, MediaCard::Idle idle, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_idle(std::move(idle)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(insetX, insetTop, insetX, insetBottom);
    row->setSpacing(gap);
    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(columnGap);
    column->setAlignment(Qt::AlignTop);
    row->addWidget(m_column, 1, Qt::AlignTop);
    SuiteSettings& settings = suite.settings;
    for (Setting<bool>* s : {&settings.islandMusic, &settings.islandCalls, &settings.islandCalendar,
                             &settings.islandTimers, &settings.islandDownloads})
        m_switches.push_back(s->observe([this] { rebuild(); }));
    // A feature may fill its slot after the tab was made (music that was already playing when
    // the program started, a player that came later).
    m_hubObserver = suite.observe([this](FeatureHub::Field field) {
        if (field != FeatureHub::Field::feeds)
            return;
        // A card or block made over another feed than the slot's goes at once: its feed leaves
        // the slot before it is gone, and the view unsubscribes from it as it goes.
        if (m_media && (m_mediaFeed != m_suite.nowPlaying() || m_mediaLyrics != m_suite.lyrics())) {
            delete m_media;
            m_media = nullptr;
        }
        if (m_calendar && m_calendarFeed != m_suite.calendar()) {
            delete m_calendar;
            m_calendar = nullptr;
        }
        follow();
        rebuild();
    });
    follow();
    rebuild();
}

void IslandHome::follow() {
    // A feed that left its slot may be gone: it is not told, and its word reaches nobody.
    std::weak_ptr<int> life = m_life;
    const auto again = [life, this] {
        if (life.lock())
            rebuild();
    };
    if (m_calls != m_suite.calls()) {
        m_calls = m_suite.calls();
        m_callsObserver = m_calls ? m_calls->observe(again) : 0;
    }
    if (m_downloads != m_suite.downloads()) {
        m_downloads = m_suite.downloads();
        m_downloadsObserver = m_downloads ? m_downloads->observe(again) : 0;
    }
}

IslandHome::~IslandHome() {
    SuiteSettings& settings = m_suite.settings;
    std::size_t i = 0;
    for (Setting<bool>* s : {&settings.islandMusic, &settings.islandCalls, &settings.islandCalendar,
                             &settings.islandTimers, &settings.islandDownloads})
        s->unobserve(m_switches.at(i++));
    m_suite.unobserve(m_hubObserver);
    if (m_calls && m_suite.calls() == m_calls)
        m_calls->unobserve(m_callsObserver);
    if (m_downloads && m_suite.downloads() == m_downloads)
        m_downloads->unobserve(m_downloadsObserver);
}

QRect IslandHome::column() const { return m_column->geometry(); }

std::vector<QWidget*> IslandHome::blocks() const {
    std::vector<QWidget*> list;
    for (QWidget* block : {static_cast<QWidget*>(m_call), static_cast<QWidget*>(m_calendar),
                           static_cast<QWidget*>(m_timers), static_cast<QWidget*>(m_download)})
        if (block)
            list.push_back(block);
    return list;
}

void IslandHome::rebuild() {
    const SuiteSettings& settings = m_suite.settings;
    // The media card, while its switch is on and now playing is part of the program.
    const bool media = settings.islandMusic && m_suite.nowPlaying();
    if (media && !m_media) {
        m_mediaFeed = m_suite.nowPlaying();
        m_mediaLyrics = m_suite.lyrics();
        m_media = new MediaCard(m_suite, *m_mediaFeed, m_mediaLyrics, m_idle, this);
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_media, 0, Qt::AlignTop);
        if (isVisible())
            m_media->show();
    } else if (!media) {
        retire(m_media);
    }
    // The call takes the calendar's place while it lasts.
    const std::optional<CallMonitor::Call> call =
        settings.islandCalls && m_suite.calls() ? m_suite.calls()->current() : std::nullopt;
    if (call) {
        retire(m_calendar);
        if (m_call && !sameCall(m_call->call(), *call))
            retire(m_call);
        if (!m_call)
            m_call = new CallBlock(m_suite, *call, m_column);
    } else {
        retire(m_call);
        if (settings.islandCalendar && m_suite.calendar()) {
            if (!m_calendar) {
                m_calendarFeed = m_suite.calendar();
                m_calendar = new CalendarBlock(*m_calendarFeed, m_suite.loop(), m_column);
            }
        } else {
            retire(m_calendar);
        }
    }
    if (settings.islandTimers) {
        if (!m_timers)
            m_timers = new TimerBlock(m_suite.timers(), m_suite.loop(), m_column);
    } else {
        retire(m_timers);
    }
    // Only the first download in progress shows.
    std::optional<DownloadWatcher::Active> first;
    if (settings.islandDownloads && m_suite.downloads()) {
        const std::vector<DownloadWatcher::Active>& active = m_suite.downloads()->active();
        if (!active.empty())
            first = active.front();
    }
    if (first) {
        if (m_download)
            m_download->setItem(*first);
        else
            m_download = new DownloadBlock(*first, m_column);
    } else {
        retire(m_download);
    }
    // Lay the column out again in its order.
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    while (column->count() > 0)
        delete column->takeAt(0);
    for (QWidget* block : blocks()) {
        column->addWidget(block);
        if (isVisible())
            block->show();
    }
}

} // namespace pelmora
