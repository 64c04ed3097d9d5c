// SPDX-License-Identifier: MIT
#include "phonelink/CloudReports.h"

#include "phonelink/Graphemes.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QPainter>
#include <QUuid>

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

// --- coding agents

std::vector<AgentsReport::Ask> CloudReports::asks(const std::vector<AgentApprovals::Pending>& pending) {
    std::vector<const AgentApprovals::Pending*> order;
    for (const auto& request : pending)
        order.push_back(&request);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->date < b->date; });
    std::vector<AgentsReport::Ask> asks;
    for (const auto* request : order) {
        if (asks.size() == 4)
            break;
        AgentsReport::Ask ask;
        ask.id = request->id;
        ask.kind = "claude";
        ask.session = CloudText(request->session);
        ask.project = CloudText(request->project);
        ask.tool = request->tool;
        ask.summary = Graphemes::prefix(request->summary, 200);
        ask.command = cut(request->command, 4000);
        if (request->file)
            ask.file = CloudText(*request->file);
        ask.change = cut(request->change, 6000);
        ask.detail = cut(request->detail, 2000);
        ask.date = request->date;
        asks.push_back(std::move(ask));
    }
    return asks;
}

AgentsReport CloudReports::agents(std::vector<AgentsReport::Agent> rows, const std::vector<AgentsReport::Finish>& recent,
                                  const std::vector<AgentsReport::Ask>& asks, const std::optional<std::string>& answers,
                                  base::WallTime now) {
    AgentsReport report;
    report.agents = std::move(rows);
    report.recent.assign(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, recent.size())));
    report.updated = now;
    if (!asks.empty())
        report.asks = asks;
    if (answers)
        report.answers = CloudText(*answers);
    return report;
}

bool CloudReports::sameShape(const AgentsReport& a, const AgentsReport& b) {
    const auto shape = [](const AgentsReport& report) {
        std::vector<std::string> list;
        const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
        for (const auto& agent : report.agents)
            list.push_back(agent.kind + "|" + flag(agent.working) + "|" + std::to_string(agent.runs) + "|" +
                           agent.project.value_or(CloudText()) + "|" + agent.model.value_or(CloudText()) + "|" +
                           agent.task.value_or(CloudText()) + "|" + flag(agent.limitHit) + "|" +
                           flag(agent.isWaiting()) + "|" + agent.question.value_or(CloudText()));
        for (const auto& finish : report.recent)
            list.push_back(finish.id);
        if (report.asks)
            for (const auto& ask : *report.asks)
                list.push_back(ask.id);
        list.push_back(report.answers ? std::string(*report.answers) : std::string("-"));
        return list;
    };
    return shape(a) == shape(b);
}

std::vector<AgentsReport::Agent> CloudReports::agentRows(const std::vector<AgentStatus>& statuses) {
    const auto wall = [](const std::optional<AgentDate>& date) -> OptionalDate {
        if (!date)
            return std::nullopt;
        return std::chrono::time_point_cast<base::WallTime::duration>(*date);
    };
    std::vector<AgentsReport::Agent> rows;
    for (const AgentStatus& status : statuses) {
        if (!status.installed)
            continue;
        AgentsReport::Agent row;
        row.kind = std::string(rawValue(status.kind));
        row.working = status.working;
        row.runs = status.runs;
        row.since = wall(status.since);
        row.lastActive = wall(status.lastActive);
        if (status.project)
            row.project = CloudText(*status.project);
        if (status.model)
            row.model = CloudText(*status.model);
        row.task = cut(status.task, 140);
        if (status.plan)
            row.plan = CloudText(*status.plan);
        if (status.surface)
            row.surface = CloudText(std::string(rawValue(*status.surface)));
        row.tokens = status.tokensToday;
        row.cost = finite(status.costToday);
        row.sessions = status.sessionsToday;
        row.added = status.code.added;
        row.removed = status.code.removed;
        row.filesCreated = status.code.filesCreated();
        row.filesEdited = status.code.filesEdited();
        for (const AgentLimit& limit : status.limits) {
            AgentsReport::Agent::Limit entry;
            if (limit.window.unit == AgentLimit::Window::Unit::minutes)
                entry.minutes = limit.window.count;
            else
                entry.days = limit.window.count;
            if (limit.used && std::isfinite(*limit.used))
                entry.used = std::clamp(*limit.used, 0.0, 1.0);
            entry.tokens = limit.tokens;
            entry.resets = wall(limit.resets);
            row.limits.push_back(std::move(entry));
        }
        row.limitHit = status.limitHit;
        row.limitUntil = wall(status.limitUntil);
        if (status.waiting) {
            row.waiting = true;
            row.question = cut(status.question, 140);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<AgentFinish> CloudReports::newFinishes(const std::vector<AgentFinish>& current,
                                                   const std::vector<AgentFinish>& previous) {
    for (std::size_t front = 0; front <= current.size(); ++front) {
        const std::size_t rest = current.size() - front;
        if (rest <= previous.size() &&
            std::equal(current.begin() + static_cast<std::ptrdiff_t>(front), current.end(), previous.begin()))
            return {current.begin(), current.begin() + static_cast<std::ptrdiff_t>(front)};
    }
    return current;
}

AgentsReport::Finish CloudReports::finish(const AgentFinish& run, base::WallTime at) {
    AgentsReport::Finish finish;
    finish.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    finish.kind = std::string(rawValue(run.kind));
    if (run.project)
        finish.project = CloudText(*run.project);
    finish.task = cut(run.task, 140);
    finish.duration = std::max(0.0, finiteOr(run.duration, 0));
    finish.date = at;
    finish.failed = run.error.has_value();
    finish.limitHit = run.limitHit;
    return finish;
}

AgentResult CloudReports::result(const AgentRunResult& run) {
    AgentResult record;
    record.id = run.id;
    record.kind = run.kind;
    record.session = run.session;
    record.project = run.project;
    record.folder = run.folder;
    record.task = run.task;
    record.message = run.message;
    for (const AgentRunResult::File& file : run.files)
        record.files.push_back({file.path, file.added, file.removed, file.status});
    record.diff = run.diff;
    record.cut = run.cut;
    record.duration = run.duration;
    record.date = run.date;
    return record;
}

PushNews CloudReports::done(const AgentResult& result, bool tasks) {
    PushNews news;
    news.kind = "done";
    news.agent = result.kind;
    news.id = CloudText(result.id);
    news.project = result.project;
    news.summary = result.task;
    news.message = CloudText(Graphemes::prefix(result.message, 300));
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const auto& file : result.files) {
        added += file.added;
        removed += file.removed;
    }
    news.added = added;
    news.removed = removed;
    news.files = static_cast<std::int64_t>(result.files.size());
    news.session = result.session;
    news.folder = result.folder;
    news.tasks = tasks;
    news.date = result.date;
    return news;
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

// --- clipboard

std::map<std::string, ClipEntry> CloudReports::entries(const std::vector<ClipItem>& items) {
    std::map<std::string, ClipEntry> entries;
    for (const ClipItem& item : items) {
        if (entries.size() == clipLimit)
            break;
        if (item.kind != "text" && item.kind != "link" && item.kind != "color")
            continue;
        if (!item.text || item.longText || Graphemes::count(*item.text) > clipTextLimit)
            continue;
        ClipEntry entry;
        entry.id = item.id;
        entry.kind = item.kind;
        entry.text = *item.text;
        entry.date = item.date;
        if (item.app)
            entry.app = CloudText(*item.app);
        entry.pinned = item.pinned;
        entries.emplace(item.id, std::move(entry));
    }
    return entries;
}

} // namespace pelmora
