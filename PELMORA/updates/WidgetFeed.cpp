// SPDX-License-Identifier: MIT
#include "updates/WidgetFeed.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"

#include "host/ComputerName.h"

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <OstrelCore/SerialExecutor.h>

#include <QBuffer>

#include <cmath>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pelmora {

namespace {

WidgetFeed*& sharedFeed() {
    static WidgetFeed* feed = nullptr;
    return feed;
}

WidgetDate widgetDate(base::WallTime time) {
    return std::chrono::time_point_cast<std::chrono::duration<double>>(time);
}

// Makes the container private to this person: 0700, and never a link to somewhere else, so
// nothing is written or removed through it.
bool prepareContainer(const std::filesystem::path& folder) {
    base::makePrivateFolders(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

WidgetFeed::WidgetFeed(Hosts hosts, Links links) : m_hosts(std::move(hosts)), m_links(std::move(links)) {
    sharedFeed() = this;
}

WidgetFeed::~WidgetFeed() {
    if (sharedFeed() == this)
        sharedFeed() = nullptr;
}

WidgetFeed* WidgetFeed::shared() { return sharedFeed(); }

void WidgetFeed::install(Links links) {
    FeatureHub::installFeature([links](FeatureHub& hub) -> std::shared_ptr<void> {
        struct Made {
            DBusWidgetCenter center;
            // Goes after the feed: the writes still on their way land, and find the feed gone.
            ostrel::SerialExecutor files{"widget-files"};
            std::unique_ptr<WidgetFeed> feed;
        };
        auto made = std::make_shared<Made>();
        made->feed = std::make_unique<WidgetFeed>(
            Hosts{.loop = hub.loop(),
                  .center = made->center,
                  .write = [files = &made->files](std::function<void()> job) { files->post(std::move(job)); }},
            links);
        WidgetFeed* feed = made->feed.get();
        hub.addApplyStep({"widgets", [feed, &hub](const SuiteSettings& settings) {
                              if (settings.widgets)
                                  feed->start(hub);
                              else
                                  feed->stop();
                          }});
        return made;
    });
}

bool WidgetFeed::containerWritable() {
    // Asked without making anything: the folder is made by the first write.
    static const bool writable = [] {
        const auto folder = WidgetShared::folder();
        if (!folder)
            return false;
        struct stat info {};
        if (::lstat(folder->c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && ::access(folder->c_str(), W_OK | X_OK) == 0;
        std::filesystem::path existing = folder->parent_path();
        std::error_code error;
        while (!existing.empty() && existing != existing.root_path() && !std::filesystem::exists(existing, error))
            existing = existing.parent_path();
        return !existing.empty() && ::access(existing.c_str(), W_OK | X_OK) == 0;
    }();
    return writable;
}

bool WidgetFeed::available() const { return m_hosts.available ? *m_hosts.available : containerWritable(); }

double WidgetFeed::since(base::WallTime then) const {
    return std::chrono::duration<double>(m_hosts.loop.now() - then).count();
}

void WidgetFeed::start(FeatureHub& hub) {
    m_hub = &hub;
    if (!available() || m_timer.active())
        return;
    // A write killed midway leaves its temporary in the widgets' folder; nothing else removes it.
    for (const auto& file : {WidgetShared::snapshotURL(), WidgetShared::artworkURL()})
        if (file)
            (void)base::sweepTemporariesOf(*file);
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_hosts.loop, m_hosts.loop.every(kInterval, [alive, this] {
                        if (!alive.expired())
                            update();
                    }));
    update();
}

void WidgetFeed::stop() { m_timer.cancel(); }

void WidgetFeed::update() {
    if (!m_hub || m_writing)
        return;
    const auto folder = WidgetShared::folder();
    if (!folder)
        return;
    WidgetSnapshot next = make(*m_hub);
    const bool sameLanguage = m_written && m_written->language == next.language;
    std::vector<std::string_view> kinds;
    if (!sameLanguage || trackChanged(m_written ? m_written->track : std::nullopt, next.track))
        kinds.push_back(WidgetShared::Kind::music);
    if (!sameLanguage || macChanged(m_written ? m_written->mac : std::nullopt, next.mac) ||
        since(m_macReloaded) > kMacRefresh) {
        kinds.push_back(WidgetShared::Kind::mac);
        m_macReloaded = m_hosts.loop.now();
    }
    if (!sameLanguage || agentsChanged(m_written ? m_written->agents : std::vector<WidgetSnapshot::Agent>{}, next.agents) ||
        since(m_agentsReloaded) > kAgentsRefresh) {
        kinds.push_back(WidgetShared::Kind::agents);
        m_agentsReloaded = m_hosts.loop.now();
    }
    if (kinds.empty())
        return;
    NowPlaying* playing = m_hub->nowPlaying();
    Cover cover = this->cover(playing ? playing->artwork() : QImage());
    // A snapshot that cannot be encoded still changes the cover, but nothing is reloaded.
    auto bytes = WidgetShared::encode(next);
    const auto file = WidgetShared::snapshotURL();
    auto job = [cover = std::move(cover), folder = *folder, file, bytes = std::move(bytes)] {
        writeCover(cover, folder);
        return bytes && file && prepareContainer(file->parent_path()) &&
               base::writeFileAtomically(*file, *bytes, 0600).ok();
    };
    if (!m_hosts.write) {
        landed(job(), std::move(next), kinds);
        return;
    }
    m_writing = true;
    m_hosts.write([job = std::move(job), loop = &m_hosts.loop, alive = std::weak_ptr<int>(m_alive), this,
                   next = std::move(next), kinds]() mutable {
        const bool ok = job();
        loop->post([alive, this, ok, next = std::move(next), kinds]() mutable {
            if (alive.expired())
                return;
            m_writing = false;
            landed(ok, std::move(next), kinds);
        });
    });
}

void WidgetFeed::landed(bool ok, WidgetSnapshot snapshot, const std::vector<std::string_view>& kinds) {
    if (!ok)
        return;
    m_written = std::move(snapshot);
    for (std::string_view kind : kinds)
        m_hosts.center.reloadTimelines(kind);
}

WidgetSnapshot WidgetFeed::make(FeatureHub& hub) {
    WidgetSnapshot snapshot;
    if (NowPlaying* playing = hub.nowPlaying()) {
        if (const auto item = playing->item()) {
            WidgetSnapshot::Track track;
            const QColor tint = playing->tint().toRgb();
            if (tint.isValid())
                track.tint = {tint.redF(), tint.greenF(), tint.blueF()};
            else
                track.tint = {0.86, 0.78, 0.64};
            track.title = item->title;
            track.artist = item->artist;
            track.album = item->album;
            track.duration = item->duration;
            track.playing = item->playing;
            const base::WallTime now = m_hosts.loop.now();
            track.elapsed = item->position(now);
            track.at = widgetDate(now);
            track.app = playing->appName();
            track.artwork = !playing->artwork().isNull();
            snapshot.track = std::move(track);
        }
    }
    const auto sample = m_links.sample ? m_links.sample(hub) : std::nullopt;
    // Until the sampler has read the processor twice its sample holds no reading (no memory in
    // use, no load): the widget would show those zeros until the next refresh, minutes later.
    if (sample && sample->cpuReady) {
        if (since(m_disk.read) > kDiskRefresh) {
            m_disk.free = m_hosts.freeDisk ? m_hosts.freeDisk() : freeBytes("/");
            // The name goes over the system bus: it is asked as seldom as the disk.
            m_disk.name = m_hosts.computerName ? m_hosts.computerName() : ComputerName::current();
            m_disk.read = m_hosts.loop.now();
        }
        WidgetSnapshot::Mac mac;
        mac.name = m_disk.name.empty() ? "Computer" : m_disk.name;
        if (sample->battery.present)
            mac.battery = sample->battery.percent / 100;
        mac.charging = sample->battery.charging;
        mac.onAdapter = sample->battery.onAdapter;
        const auto& minutes = sample->battery.charging ? sample->battery.minutesToFull : sample->battery.minutesToEmpty;
        if (minutes)
            mac.minutesLeft = *minutes;
        mac.cpu = sample->cpu / 100;
        mac.memory = sample->memoryFraction();
        mac.memoryUsed = sample->memoryUsed;
        mac.memoryTotal = sample->memoryTotal;
        mac.diskFree = m_disk.free;
        snapshot.mac = std::move(mac);
    }
    const std::vector<AgentStatus> statuses = m_hosts.agents ? m_hosts.agents(hub) : hub.agents().agents();
    for (const AgentStatus& status : statuses) {
        if (!status.installed)
            continue;
        WidgetSnapshot::Agent agent;
        agent.kind = std::string(rawValue(status.kind));
        agent.name = std::string(agentShortName(status.kind));
        agent.working = status.working;
        agent.project = status.project;
        if (status.since)
            agent.since = std::chrono::time_point_cast<std::chrono::duration<double>>(
                std::chrono::system_clock::time_point(*status.since));
        agent.tokensToday = status.tokensToday;
        snapshot.agents.push_back(std::move(agent));
    }
    snapshot.language = std::string(rawValue(hub.language()));
    return snapshot;
}

bool WidgetFeed::trackChanged(const std::optional<WidgetSnapshot::Track>& old,
                              const std::optional<WidgetSnapshot::Track>& now) {
    if (!old || !now)
        return bool(old) != bool(now);
    if (old->title != now->title || old->artist != now->artist || old->playing != now->playing ||
        old->app != now->app || old->artwork != now->artwork)
        return true;
    return std::fabs((old->started() - now->started()).count()) > 3.0;
}

bool WidgetFeed::macChanged(const std::optional<WidgetSnapshot::Mac>& old, const std::optional<WidgetSnapshot::Mac>& now) {
    if (!old || !now)
        return bool(old) != bool(now);
    if (bool(old->battery) != bool(now->battery))
        return true;
    if (old->battery && std::round(*old->battery * 100) != std::round(*now->battery * 100))
        return true;
    return old->charging != now->charging || old->onAdapter != now->onAdapter;
}

bool WidgetFeed::agentsChanged(const std::vector<WidgetSnapshot::Agent>& old,
                               const std::vector<WidgetSnapshot::Agent>& now) {
    const auto keys = [](const std::vector<WidgetSnapshot::Agent>& agents) {
        std::vector<std::string> out;
        for (const auto& agent : agents)
            out.push_back(agent.kind + "|" + (agent.working ? "true" : "false") + "|" + agent.project.value_or(""));
        return out;
    };
    return keys(old) != keys(now);
}

std::optional<double> WidgetFeed::freeBytes(const std::filesystem::path& path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0 || volume.f_frsize == 0)
        return std::nullopt;
    return double(volume.f_bavail) * double(volume.f_frsize);
}

WidgetFeed::Cover WidgetFeed::cover(const QImage& image) {
    const std::optional<qint64> identity = image.isNull() ? std::nullopt : std::optional(image.cacheKey());
    if (identity == m_artworkWritten)
        return {};
    const auto file = WidgetShared::artworkURL();
    if (!file)
        return {};
    m_artworkWritten = identity;
    if (!identity)
        return {.file = file, .jpeg = std::nullopt};
    const QImage bitmap = image.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (bitmap.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "JPEG", 86) || data.isEmpty())
        return {};
    return {.file = file, .jpeg = std::string(data.constData(), std::size_t(data.size()))};
}

void WidgetFeed::writeCover(const Cover& cover, const std::filesystem::path& folder) {
    if (!cover.file)
        return;
    if (!cover.jpeg) {
        struct stat info {};
        std::error_code ignored;
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            std::filesystem::remove(*cover.file, ignored);
        return;
    }
    if (prepareContainer(folder))
        (void)base::writeFileAtomically(*cover.file, *cover.jpeg, 0600);
}

void WidgetFeed::perform(WidgetShared::Command command) {
    FeatureHub* hub = m_hub;
    if (!hub)
        return;
    using WidgetShared::Command;
    NowPlaying* playing = hub->nowPlaying();
    switch (command) {
    case Command::toggle:
        if (playing)
            playing->toggle();
        break;
    case Command::next:
        if (playing)
            playing->next();
        break;
    case Command::previous:
        if (playing)
            playing->previous();
        break;
    case Command::stage:
        if (m_links.previewStage)
            m_links.previewStage(*hub);
        break;
    case Command::agents: hub->openIsland(IslandTab::agents); break;
    case Command::system:
        if (m_links.showSystem)
            m_links.showSystem(*hub);
        break;
    }
}

} // namespace pelmora
