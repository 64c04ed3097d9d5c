// SPDX-License-Identifier: MIT
#include "island/IslandSamples.h"

#include "island/FeatureHub.h"

#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelmora {

namespace {

QColor sampleRgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

} // namespace

QColor IslandSamples::gold() { return sampleRgb(0.906, 0.769, 0.561); }

QImage IslandSamples::cover() {
    const QColor light = gold(), mid = sampleRgb(0.541, 0.31, 0.165), dark = sampleRgb(0.114, 0.078, 0.063);
    QImage image(208, 208, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = 104, h = 104, u = w / 100;
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, mid);
    sky.setColorAt(1, dark);
    p.fillRect(QRectF(0, 0, w, h), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QRectF(47 * u, 23 * u, 34 * u, 34 * u));
    for (int i = 0; i < 4; ++i) {
        const double y = (70 + 8 * i) * u;
        QPainterPath wave;
        wave.moveTo(0, y);
        wave.quadTo(25 * u, y - 8 * u, 50 * u, y);
        wave.quadTo(75 * u, y + 8 * u, 100 * u, y);
        wave.lineTo(w, h);
        wave.lineTo(0, h);
        wave.closeSubpath();
        QColor c = dark;
        c.setAlphaF(float(0.45 + 0.15 * i));
        p.fillPath(wave, c);
    }
    return image;
}

IslandSamples::SyncedLyrics::SyncedLyrics() {
    const char* lines[] = {"Lanterns drift across the water",         "Every window hums a tune",
                           "We were strangers on the ferry",           "Now the harbour knows our names",
                           "Hold the light until the morning",         "Let the tide carry us home"};
    for (int i = 0; i < 6; ++i)
        m_lines.emplace_back(i * trackLength / 6, lines[i]);
}

Lyrics::Lines IslandSamples::SyncedLyrics::lines(double position) const {
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), position + 0.25,
                                        [](double p, const auto& line) { return p < line.first; });
    if (after == m_lines.begin())
        return {std::nullopt, m_lines.front().second, 0};
    const auto at = after - 1;
    const double length = after == m_lines.end() ? 4 : after->first - at->first;
    Lines out;
    out.current = at->second;
    if (after != m_lines.end())
        out.next = after->second;
    out.progress = std::clamp((position - at->first) / std::max(0.5, length), 0.0, 1.0);
    return out;
}

NowPlayingItem IslandSamples::track(base::WallTime now) {
    NowPlayingItem item;
    item.title = "Lanterns Over the Quiet Harbour (Extended Night Version)";
    item.artist = "Mira Solenne & The Low Tide Choir";
    item.duration = trackLength;
    item.elapsed = trackAt;
    item.rate = 0;
    item.stamp = now;
    item.playing = true;
    return item;
}

std::vector<CalendarFeed::Event> IslandSamples::events(base::WallTime now) {
    using std::chrono::minutes;
    CalendarFeed::Event review;
    review.id = "sample-review";
    review.title = "Design review 🎨 of the onboarding screens with the whole product team";
    review.start = now + minutes(25);
    review.end = review.start + minutes(45);
    review.color = sampleRgb(0.36, 0.62, 0.98);
    review.calendar = "Work";
    review.meeting = "https://meet.example.org/review";
    CalendarFeed::Event flight;
    flight.id = "sample-flight";
    flight.title = "Flight ✈️ LIS";
    flight.start = now + std::chrono::hours(20);
    flight.end = flight.start + std::chrono::hours(3);
    flight.color = sampleRgb(0.98, 0.6, 0.3);
    flight.calendar = "Home";
    return {review, flight};
}

CallMonitor::Call IslandSamples::call(std::chrono::system_clock::time_point now) {
    CallMonitor::Call c;
    c.bundle = "org.example.Meet";
    c.name = "Meet";
    c.since = now - std::chrono::seconds(212);
    return c;
}

std::vector<DownloadWatcher::Active> IslandSamples::active(std::chrono::system_clock::time_point now) {
    DownloadWatcher::Active report;
    report.id = "sample-report";
    report.name = "تقرير المبيعات للربع الثالث.pdf";
    report.bytes = 3'400'000;
    report.total = 5'200'000;
    report.speed = 850'000;
    report.source = "https://files.example.org";
    report.started = now - std::chrono::seconds(4);
    DownloadWatcher::Active image;
    image.id = "sample-image";
    image.name = "debian-live-12.8.0-amd64-gnome-with-extra-firmware-and-a-long-name.iso";
    image.bytes = 1'200'000'000;
    image.total = 3'900'000'000;
    image.speed = 12'500'000;
    image.source = "https://cdimage.example.org";
    image.started = now - std::chrono::seconds(96);
    return {image, report};
}

std::vector<DownloadWatcher::Finished> IslandSamples::finished(std::chrono::system_clock::time_point now) {
    using std::chrono::minutes;
    return {{QUrl::fromLocalFile("/tmp/Downloads/holiday-photos-🏖️.zip"), "holiday-photos-🏖️.zip", 48'000'000,
             now - minutes(3)},
            {QUrl::fromLocalFile("/tmp/Downloads/Quarterly planning notes for the platform team, final draft.odt"),
             "Quarterly planning notes for the platform team, final draft.odt", 182'000, now - minutes(40)},
            {QUrl::fromLocalFile("/tmp/Downloads/song.flac"), "song.flac", 31'000'000, now - minutes(190)}};
}

QMimeData* IslandSamples::Shelf::provider(const ShelfItem&) { return new QMimeData; }

std::vector<ShelfItem> IslandSamples::shelf() {
    const auto item = [](ShelfItem::Kind kind, std::optional<std::string> path, std::optional<std::string> text) {
        ShelfItem i;
        i.id = QUuid::createUuid();
        i.kind = kind;
        i.path = std::move(path);
        i.text = std::move(text);
        return i;
    };
    return {item(ShelfItem::Kind::file, "/tmp/Shelf/Conference keynote slides with speaker notes, version 14 (final).pdf",
                 std::nullopt),
            item(ShelfItem::Kind::file, "/tmp/Shelf/ملاحظات الاجتماع.txt", std::nullopt),
            item(ShelfItem::Kind::text, std::nullopt, "Door code 4471 🔑 — ring twice"),
            item(ShelfItem::Kind::link, std::nullopt, "https://docs.example.org/handbook/getting-started")};
}

IslandSamples::InHub::InHub(FeatureHub& hub, NowPlaying* nowPlaying, Lyrics* lyrics, CalendarFeed* calendar,
                            CallFeed* calls, DownloadWatcher* downloads, ShelfStore* shelf)
    : m_hub(hub) {
    if (shelf && !hub.shelf()) {
        hub.setShelf(shelf);
        m_shelf = true;
    }
    // A feature the program has keeps its own slot: the pictures show it as it is.
    if (nowPlaying && !hub.nowPlaying()) {
        hub.setNowPlaying(nowPlaying);
        m_nowPlaying = true;
    }
    if (lyrics && !hub.lyrics()) {
        hub.setLyrics(lyrics);
        m_lyrics = true;
    }
    if (calendar && !hub.calendar()) {
        hub.setCalendar(calendar);
        m_calendar = true;
    }
    if (calls && !hub.calls()) {
        hub.setCalls(calls);
        m_calls = true;
    }
    if (downloads && !hub.downloads()) {
        hub.setDownloads(downloads);
        m_downloads = true;
    }
}

IslandSamples::InHub::~InHub() {
    if (m_shelf)
        m_hub.setShelf(nullptr);
    if (m_nowPlaying)
        m_hub.setNowPlaying(nullptr);
    if (m_lyrics)
        m_hub.setLyrics(nullptr);
    if (m_calendar)
        m_hub.setCalendar(nullptr);
    if (m_calls)
        m_hub.setCalls(nullptr);
    if (m_downloads)
        m_hub.setDownloads(nullptr);
}

} // namespace pelmora
