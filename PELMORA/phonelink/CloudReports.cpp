// SPDX-License-Identifier: MIT
#include "phonelink/CloudReports.h"

#include "phonelink/Graphemes.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

double clamped(double value, double low, double high) { return std::clamp(finiteOr(value, low), low, high); }

std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

double roundedTo(double value, double step) { return std::round(value / step) * step; }

double ageSeconds(base::WallTime later, base::WallTime earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

std::string trimmedWhite(std::string_view text) {
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && white(text[first]))
        ++first;
    while (last > first && white(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

OptionalText cut(const std::optional<std::string>& text, std::size_t count) {
    if (!text)
        return std::nullopt;
    return CloudText(Graphemes::prefix(*text, count));
}

// The image drawn to fill a side × side square, centred, in sRGB without alpha.
QImage filledSquare(const QImage& image, int side) {
    if (image.isNull() || side <= 0)
        return {};
    QImage source = image;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace::SRgb)
        source.convertToColorSpace(QColorSpace::SRgb);
    QImage square(side, side, QImage::Format_RGB32);
    if (square.isNull())
        return {};
    square.fill(Qt::black);
    const double scale = std::max(double(side) / source.width(), double(side) / source.height());
    const double width = source.width() * scale;
    const double height = source.height() * scale;
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF((side - width) / 2, (side - height) / 2, width, height), source);
    painter.end();
    square.setColorSpace(QColorSpace::SRgb);
    return square;
}

std::optional<std::string> jpegBase64(const QImage& square, double quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "JPEG", static_cast<int>(std::lround(quality * 100))))
        return std::nullopt;
    return bytes.toBase64().toStdString();
}

} // namespace

// --- commands

const std::set<std::string>& CloudReports::allowedActions() {
    static const std::set<std::string> actions = {"media.toggle", "media.next", "media.previous", "media.seek",
                                                  "volume.set",   "mac.ping",   "agent.start",    "agent.answer"};
    return actions;
}

bool CloudReports::runs(const RemoteCommand& command, bool mediaAllowed, bool tasksAllowed,
                        const std::optional<std::string>& answers, base::WallTime now) {
    if (!allowedActions().contains(command.action))
        return false;
    // A command dated ahead of this clock beyond a little skew could wait for its moment and
    // be carried out long after it was sent.
    const double age = ageSeconds(now, command.date);
    if (!(age < commandMaxAge && age > -commandSkew))
        return false;
    const std::string& action = command.action;
    if (action == "mac.ping")
        return true;
    if (action == "media.toggle" || action == "media.next" || action == "media.previous")
        return mediaAllowed;
    if (action == "media.seek")
        return mediaAllowed && command.value && std::isfinite(*command.value) && *command.value >= 0;
    if (action == "volume.set")
        return mediaAllowed && command.value && std::isfinite(*command.value) && *command.value >= 0 &&
               *command.value <= 1;
    if (action == "agent.start") {
        if (!tasksAllowed || !command.kind || !command.project || !command.text)
            return false;
        const std::string text = trimmedWhite(*command.text);
        return !text.empty() && Graphemes::count(text) <= commandTextLimit;
    }
    // agent.answer
    if (!answers || !command.target || command.target->empty() || !command.choice)
        return false;
    if (*command.choice == "allow")
        return *answers == "all";
    if (*command.choice == "deny")
        return !command.text || Graphemes::count(*command.text) <= commandTextLimit;
    return false;
}

// --- status

MacStatus CloudReports::status(const Machine& machine, base::WallTime now) {
    MacStatus status;
    status.name = machine.name;
    if (machine.battery) {
        MacStatus::Battery battery = *machine.battery;
        battery.percent = clamped(battery.percent, 0, 100);
        status.battery = battery;
    }
    status.cpu = finite(machine.cpu);
    status.memory = clamped(machine.memoryFraction, 0, 1);
    status.pressure = CloudText(machine.pressure);
    status.temperature = finite(machine.temperature);
    status.awake = machine.awake;
    status.uptime = finite(machine.uptime);
    status.version = machine.version;
    status.updated = now;
    std::vector<double> history;
    for (const double value : machine.history)
        if (std::isfinite(value))
            history.push_back(roundedTo(value, 0.1));
    if (!history.empty())
        status.history = std::move(history);
    std::vector<MacStatus::App> apps;
    for (const auto& app : machine.busiest) {
        if (apps.size() == 3)
            break;
        apps.push_back({CloudText(app.name), roundedTo(clamped(app.cpu, 0, 100), 0.1), std::nullopt});
    }
    status.apps = std::move(apps);
    if (machine.disk && std::isfinite(machine.disk->free) && std::isfinite(machine.disk->total))
        status.disk = machine.disk;
    std::vector<double> fans;
    for (const double rpm : machine.fans)
        if (std::isfinite(rpm))
            fans.push_back(rpm);
    if (!fans.empty())
        status.fans = std::move(fans);
    if (machine.front && !machine.front->empty())
        status.front = CloudText(*machine.front);
    if (auto idle = finite(machine.idle))
        status.idle = roundedTo(*idle, 0.1);
    status.locked = machine.locked;
    status.lidClosed = machine.lidClosed;
    status.language = CloudText(machine.language);
    return status;
}

bool CloudReports::same(const MacStatus& a, const MacStatus& b) {
    const auto step = [](const std::optional<double>& value, double size) -> std::optional<double> {
        if (!value)
            return std::nullopt;
        return std::round(*value / size);
    };
    if (step(a.cpu, 5) != step(b.cpu, 5))
        return false;
    if (step(a.memory, 0.01) != step(b.memory, 0.01))
        return false;
    if (step(a.temperature, 1) != step(b.temperature, 1))
        return false;
    if (a.awake != b.awake || a.pressure != b.pressure)
        return false;
    if (a.battery.has_value() != b.battery.has_value())
        return false;
    if (a.battery && (std::round(a.battery->percent) != std::round(b.battery->percent) ||
                      a.battery->charging != b.battery->charging || a.battery->onAdapter != b.battery->onAdapter))
        return false;
    if (a.front != b.front || a.locked != b.locked || a.lidClosed != b.lidClosed || a.language != b.language)
        return false;
    const bool longIdleA = a.idle.value_or(0) > 60;
    const bool longIdleB = b.idle.value_or(0) > 60;
    return longIdleA == longIdleB;
}

// --- media

std::string CloudReports::Track::key() const { return artist + "\x1F" + title; }

double CloudReports::Track::position(base::WallTime at) const {
    double p = finiteOr(elapsed, 0);
    if (playing)
        p += ageSeconds(at, readAt) * std::max(0.0, finiteOr(rate, 0));
    if (!(p > 0))
        p = 0;
    if (duration > 0 && duration < p)
        p = duration;
    return p;
}

MediaNow CloudReports::media(const Track& track, const std::optional<std::string>& app,
                             const std::optional<std::string>& cover, const std::optional<Output>& output,
                             base::WallTime now) {
    MediaNow media;
    media.title = track.title;
    media.artist = track.artist;
    if (!track.album.empty())
        media.album = CloudText(track.album);
    if (app)
        media.app = CloudText(*app);
    media.playing = track.playing;
    media.duration = std::max(0.0, finiteOr(track.duration, 0));
    media.elapsed = track.position(now);
    const double rate = finiteOr(track.rate, 0);
    media.rate = track.playing ? std::max(rate, 1.0) : 0;
    media.stamp = now;
    if (cover)
        media.artwork = CloudText(*cover);
    if (output) {
        if (auto volume = finite(output->volume))
            media.volume = std::round(std::clamp(*volume, 0.0, 1.0) * 100) / 100;
        media.muted = output->muted;
        media.output = CloudText(output->name);
    }
    return media;
}

bool CloudReports::mediaChanged(const std::optional<MediaNow>& last, const MediaNow& next) {
    if (!last)
        return true;
    if (last->title != next.title || last->artist != next.artist || last->playing != next.playing ||
        last->app != next.app)
        return true;
    if (!last->artwork && next.artwork)
        return true;
    if (last->muted != next.muted || last->output != next.output)
        return true;
    if (std::abs(last->volume.value_or(0) - next.volume.value_or(0)) >= 0.02 - 1e-9)
        return true;
    return std::abs(last->position(next.stamp) - next.elapsed) > 3;
}

LyricsReport CloudReports::lyrics(const std::vector<LyricLine>& lines, const std::optional<std::string>& plain,
                                  const std::string& track) {
    LyricsReport report;
    report.track = track;
    for (const auto& line : lines) {
        if (report.lines.size() == 400)
            break;
        report.lines.push_back({std::max(0.0, finiteOr(line.time, 0)), CloudText(Graphemes::prefix(line.text, 200))});
    }
    if (report.lines.empty())
        report.plain = cut(plain, 8000);
    return report;
}

std::optional<std::string> CloudReports::cover(const QImage& image, int side) {
    const QImage square = filledSquare(image, side);
    if (square.isNull())
        return std::nullopt;
    return jpegBase64(square, 0.72);
}

std::optional<std::string> CloudReports::artwork(const QImage& image, int side, std::size_t budget) {
    if (image.isNull())
        return std::nullopt;
    int edge = std::min(std::max(image.width(), image.height()), side);
    if (edge < 256)
        return std::nullopt;
    while (true) {
        const QImage square = filledSquare(image, edge);
        if (!square.isNull())
            for (const double quality : {0.86, 0.76, 0.66})
                if (auto text = jpegBase64(square, quality); text && text->size() <= budget)
                    return text;
        if (edge * 3 < 1024)
            return std::nullopt;
        edge = edge * 3 / 4;
    }
}

// --- work and live

WorkReport CloudReports::work(const std::vector<Usage>& rows, const std::string& day, base::WallTime now) {
    WorkReport report;
    report.day = day;
    report.updated = now;
    std::vector<const Usage*> order;
    for (const auto& row : rows) {
        const double seconds = std::max(0.0, finiteOr(row.seconds, 0));
        report.active += seconds;
        if (row.category == "editor")
            report.editors += seconds;
        else if (row.category == "assistant")
            report.assistants += seconds;
        if (row.category != "other")
            report.characters += std::max<std::int64_t>(0, row.characters);
        order.push_back(&row);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Usage* a, const Usage* b) { return finiteOr(a->seconds, 0) > finiteOr(b->seconds, 0); });
    for (const Usage* row : order) {
        if (report.apps.size() == 6)
            break;
        report.apps.push_back({row->name, std::max(0.0, finiteOr(row->seconds, 0)), row->category, std::nullopt});
    }
    return report;
}

LiveReport CloudReports::live(const std::vector<IslandTimer>& timers, const std::vector<Download>& downloads,
                              base::WallTime now) {
    LiveReport report;
    for (const auto& timer : timers) {
        LiveReport::Countdown countdown;
        countdown.id = timer.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        countdown.label = timer.label;
        countdown.total = std::max(0.0, finiteOr(timer.total, 0));
        countdown.endsAt = timer.endsAt;
        if (!timer.endsAt)
            countdown.remaining = finite(timer.pausedRemaining);
        report.timers.push_back(std::move(countdown));
    }
    for (const auto& download : downloads) {
        LiveReport::Download item;
        item.id = download.id;
        item.name = download.name;
        item.bytes = static_cast<double>(std::max<std::int64_t>(0, download.bytes));
        if (download.total)
            item.total = static_cast<double>(*download.total);
        item.left = finite(download.remaining);
        report.downloads.push_back(std::move(item));
    }
    report.updated = now;
    return report;
}

bool CloudReports::liveChanged(const std::optional<LiveReport>& last, const LiveReport& next) {
    if (!last)
        return !next.timers.empty() || !next.downloads.empty();
    if (last->timers != next.timers)
        return true;
    const auto keys = [](const LiveReport& report) {
        std::vector<std::string> list;
        for (const auto& download : report.downloads) {
            double step = 0;
            if (download.total && *download.total > 0)
                step = std::floor(download.bytes / *download.total * 20);
            else
                step = std::floor(download.bytes / 5'000'000);
            list.push_back(download.id + ":" + std::to_string(static_cast<std::int64_t>(step)));
        }
        return list;
    };
    return keys(*last) != keys(next);
}

} // namespace pelmora
