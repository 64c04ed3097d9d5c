// SPDX-License-Identifier: MIT
// The phone-link service's reports: the push loop, which sends the phone the computer's status,
// its agents, clipboard, media and work, and runs what the phone asks.
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

// --- the push loop

std::optional<MacStatus::Disk> CloudService::disk(const std::string& path) {
    struct statvfs volume {};
    if (statvfs(path.c_str(), &volume) != 0 || volume.f_frsize == 0)
        return std::nullopt;
    const double unit = static_cast<double>(volume.f_frsize);
    return MacStatus::Disk{static_cast<double>(volume.f_bavail) * unit, static_cast<double>(volume.f_blocks) * unit};
}

std::optional<double> CloudService::uptime(const std::filesystem::path& procRoot) {
    std::ifstream file(procRoot / "uptime");
    double seconds = 0;
    if (!(file >> seconds) || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

void CloudService::pushTick(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::int64_t tick) {
    if (task->cancelled())
        return;
    if (m_machine)
        if (auto machine = m_machine(); machine && machine->cpu && std::isfinite(*machine->cpu)) {
            m_cpuHistory.push_back(*machine->cpu);
            if (m_cpuHistory.size() > cpuHistoryLength)
                m_cpuHistory.erase(m_cpuHistory.begin(),
                                   m_cpuHistory.end() - static_cast<std::ptrdiff_t>(cpuHistoryLength));
        }
    const auto next = [this, task, engine, tick] {
        if (task->cancelled())
            return;
        pause(task, tickPause, [this, task, engine, tick] { pushTick(task, engine, tick + 1); });
    };
    const auto devices = [this, task, tick, next] {
        if (task->cancelled())
            return;
        if (tick % devicesEvery == devicesEvery - 1)
            refreshDevices();
        next();
    };
    const auto work = [this, task, engine, tick, devices] {
        if (task->cancelled())
            return;
        if (tick % workEvery == 0)
            pushWork(task, engine, devices);
        else
            devices();
    };
    const auto status = [this, task, engine, tick, work] {
        if (task->cancelled())
            return;
        if (tick % statusEvery == 0)
            pushStatus(task, engine, work);
        else
            work();
    };
    const auto live = [this, task, engine, status] {
        if (!task->cancelled())
            pushLive(task, engine, status);
    };
    const auto media = [this, task, engine, live] {
        if (!task->cancelled())
            pushMedia(task, engine, live);
    };
    const auto agents = [this, task, engine, media] {
        if (!task->cancelled())
            pushAgents(task, engine, media);
    };
    pushClips(task, engine, agents);
}

void CloudService::pushItems(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::vector<SyncItem> items,
                             std::function<void(bool sent)> then) {
    offMain<bool>(
        task, [engine, items = std::move(items)](std::stop_token stop) { return bool(engine->push(items, stop)); },
        std::move(then));
}

void CloudService::removeRecords(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::string kind,
                                 std::vector<std::string> ids, std::function<void(bool removed)> then) {
    offMain<bool>(
        task,
        [engine, kind = std::move(kind), ids = std::move(ids)](std::stop_token stop) {
            return bool(engine->remove(kind, ids, stop));
        },
        std::move(then));
}

std::optional<AgentsReport::Launch> CloudService::launchOffer(base::WallTime moment) {
    if (!m_launching.offer)
        return std::nullopt;
    if (m_offered && m_offered->first.allowed == m_agentTasks && serviceAgeSeconds(moment, m_offered->second) < offerAge)
        return m_offered->first;
    const auto [kinds, projects] = m_launching.offer();
    AgentsReport::Launch launch;
    launch.allowed = m_agentTasks;
    for (AgentKind kind : kinds)
        launch.kinds.emplace_back(rawValue(kind));
    launch.projects = projects;
    m_offered = std::pair{launch, moment};
    return launch;
}

void CloudService::pushAgents(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    const base::WallTime moment = now();
    const AgentsNow monitor = m_agents ? m_agents() : AgentsNow{{}, {}, true};
    // Finished runs are collected whatever the switches say; the first look only notes what
    // the monitor already knew.
    if (m_seenFinishes) {
        const auto fresh = CloudReports::newFinishes(monitor.recent, *m_seenFinishes);
        if (!fresh.empty()) {
            std::vector<AgentsReport::Finish> list;
            for (const auto& run : fresh)
                list.push_back(CloudReports::finish(run, moment));
            list.insert(list.end(), m_finishes.begin(), m_finishes.end());
            if (list.size() > finishesKept)
                list.resize(finishesKept);
            m_finishes = std::move(list);
        }
    }
    m_seenFinishes = monitor.recent;
    // One agents push at a time: a second caller meanwhile finds the first one's work done.
    if (m_pushingAgents)
        return then();
    if (!m_syncAgents) {
        if (!m_pushedAgents)
            return then();
        m_pushingAgents = true;
        return removeRecords(task, engine, "agents", {"mac"}, [this, then](bool removed) {
            m_pushingAgents = false;
            if (removed)
                m_pushedAgents.reset();
            then();
        });
    }
    if (!monitor.ready)
        return then();
    const std::vector<AgentApprovals::Pending> pending =
        m_pendingAsks ? m_pendingAsks() : std::vector<AgentApprovals::Pending>{};
    AgentsReport report = CloudReports::agents(CloudReports::agentRows(monitor.statuses), m_finishes,
                                               CloudReports::asks(pending), m_agentAnswers, moment);
    report.launch = launchOffer(moment);
    if (m_pushedAgents) {
        AgentsReport last = *m_pushedAgents;
        last.updated = report.updated;
        if (last == report)
            return then();
        const double since = serviceAgeSeconds(moment, m_pushedAgents->updated);
        if (CloudReports::sameShape(*m_pushedAgents, report) && since < agentsCounterPause)
            return then();
        // An agent newly at its limit while the person is away.
        for (const auto& agent : report.agents) {
            if (!agent.limitHit)
                continue;
            const auto before = std::find_if(m_pushedAgents->agents.begin(), m_pushedAgents->agents.end(),
                                             [&](const auto& pushed) { return pushed.kind == agent.kind; });
            if (before == m_pushedAgents->agents.end() || before->limitHit || !away(awayForNotices))
                continue;
            PushNews news;
            news.kind = "limit";
            news.agent = agent.kind;
            news.project = agent.project;
            news.until = agent.limitUntil;
            news.date = moment;
            send(news, "limit." + agent.kind);
        }
    }
    m_pushingAgents = true;
    pushItems(task, engine, {SyncItem(report)}, [this, report, then](bool sent) {
        m_pushingAgents = false;
        if (sent)
            m_pushedAgents = report;
        then();
    });
}

void CloudService::asksChanged() {
    if (!m_engine || !m_syncAgents)
        return;
    if (!m_loops.empty())
        pushAgents(m_loops.front(), m_engine, [] {});
    const std::vector<AgentApprovals::Pending> pending =
        m_pendingAsks ? m_pendingAsks() : std::vector<AgentApprovals::Pending>{};
    for (const auto& question : pending) {
        if (m_newsSent.contains(question.id))
            continue;
        m_newsSent.insert(question.id);
        PushNews news;
        news.kind = "ask";
        news.agent = "claude";
        news.id = CloudText(question.id);
        if (!question.project.empty())
            news.project = CloudText(question.project);
        news.summary = CloudText(question.summary);
        news.tool = CloudText(AgentHook::title(question.tool));
        news.session = CloudText(question.session);
        if (m_agentAnswers)
            news.answers = CloudText(*m_agentAnswers);
        news.date = question.date;
        if (away(askAwaySeconds)) {
            send(news, question.id);
            continue;
        }
        std::weak_ptr<int> alive = m_alive;
        m_loop.after(std::chrono::duration_cast<Duration>(Seconds(askSecondLook)), [alive, this, news, id = question.id] {
            if (alive.expired() || !m_pendingAsks)
                return;
            const auto still = m_pendingAsks();
            if (std::any_of(still.begin(), still.end(), [&](const auto& request) { return request.id == id; }))
                send(news, id);
        });
    }
    if (m_newsSent.size() > newsSentLimit) {
        m_newsSent.clear();
        for (const auto& question : pending)
            m_newsSent.insert(question.id);
    }
}

void CloudService::send(const PushNews& news, const std::optional<std::string>& collapse) {
    auto relay = client();
    if (!hasPhone() || !relay || !m_keys)
        return;
    const auto key = m_keys->syncKey();
    if (!key)
        return;
    const std::string body = CloudPhrases::pushLine(news.kind);
    offMain<bool>(
        std::make_shared<Task>(),
        [relay = *relay, key = *key, news, body, collapse](std::stop_token stop) {
            auto sealed = key.seal(news.toJSON(), PushNews::recordKind, PushNews::recordId);
            if (!sealed)
                return false;
            return bool(relay.push(news.kind, *sealed, "PELMORA", body, collapse, stop));
        },
        [](bool) {});
}

void CloudService::resultsChanged() {
    if (!m_engine || !m_syncAgents || !m_results)
        return;
    const auto recent = m_results();
    if (recent.empty())
        return;
    const AgentResult newest = recent.front();
    pushItems(std::make_shared<Task>(), m_engine, {SyncItem(newest)}, [](bool) {});
    const double minimum = m_agentMinimumMinutes ? m_agentMinimumMinutes() : 1.0;
    if (std::isfinite(minimum) && newest.duration >= minimum * 60 && away(awayForNotices))
        send(CloudReports::done(newest, m_agentTasks), std::string(newest.id));
}

void CloudService::run(const RemoteCommand& command) {
    const std::string& action = command.action;
    if (action == "media.toggle" || action == "media.next" || action == "media.previous") {
        if (m_mediaControl)
            m_mediaControl(action.substr(std::string_view("media.").size()));
    } else if (action == "media.seek") {
        if (!command.value || !std::isfinite(*command.value) || !m_nowPlaying || !m_seek)
            return;
        const auto playing = m_nowPlaying();
        if (playing && std::isfinite(playing->track.duration) && playing->track.duration > 0)
            m_seek(std::clamp(*command.value / playing->track.duration, 0.0, 1.0));
    } else if (action == "volume.set") {
        if (command.value && std::isfinite(*command.value) && m_setVolume)
            m_setVolume(std::clamp(*command.value, 0.0, 1.0));
    } else if (action == "mac.ping") {
        if (!m_notify)
            return;
        IslandNotice notice("iphone", Palette::accent(), std::string(CloudPhrases::waves.text()));
        notice.detail = std::string(command.from);
        notice.style = IslandNotice::Style::info;
        notice.mascot = PandaMood::hello;
        m_notify(std::move(notice));
    } else if (action == "agent.start") {
        startTask(command);
    } else if (action == "agent.answer") {
        if (command.target && command.choice && m_answerFromPhone) {
            std::optional<std::string> words;
            if (command.text)
                words = std::string(*command.text);
            m_answerFromPhone(*command.target, *command.choice, words);
        }
    }
}

void CloudService::startTask(const RemoteCommand& command) {
    const auto refused = [&] {
        if (!m_notify)
            return;
        IslandNotice notice("iphone", Palette::warning(), std::string(CloudPhrases::taskRefused.text()));
        notice.detail = std::string(command.from);
        notice.style = IslandNotice::Style::warning;
        m_notify(std::move(notice));
    };
    // The phone names the folder: only its real path counts, so links and ".." cannot lead
    // the task out of the folders on offer.
    const auto real = [](const std::string& path) -> std::optional<std::filesystem::path> {
        std::error_code error;
        auto resolved = std::filesystem::canonical(path, error);
        if (error || !std::filesystem::is_directory(resolved, error))
            return std::nullopt;
        return resolved;
    };
    const auto folder = command.project ? real(*command.project) : std::nullopt;
    std::optional<std::string> resume;
    if (command.resume && folder && m_results)
        for (const auto& result : m_results()) {
            if (result.session && *result.session == *command.resume && result.folder && real(*result.folder) == folder) {
                resume = std::string(*result.session);
                break;
            }
        }
    const auto kind = command.kind ? agentKindFromRaw(*command.kind) : std::nullopt;
    if (!command.text || !kind || !m_launching.canStart || !m_launching.canStart(*kind) || !m_launching.start)
        return refused();
    if (!folder || !((m_launching.offers && m_launching.offers(folder->string())) || resume))
        return refused();
    const auto outcome = m_launching.start(*kind, *command.text, folder->string(), resume);
    if (!outcome)
        return refused();
    if (!m_notify)
        return;
    const bool failed = outcome->kind == AgentLauncher::Outcome::Kind::failed;
    const AgentTint tint = agentTint(*kind);
    IslandNotice notice("iphone", failed ? Palette::warning() : QColor::fromRgbF(tint.red, tint.green, tint.blue),
                        std::string(failed ? CloudPhrases::taskRefused.text() : CloudPhrases::taskFromPhone.text()));
    notice.detail = std::string(agentTitle(*kind)) + " \u00B7 " + folder->filename().string();
    notice.style = failed ? IslandNotice::Style::warning : IslandNotice::Style::success;
    m_notify(std::move(notice));
}

void CloudService::pushClips(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    std::map<std::string, ClipEntry> current;
    if (m_syncClipboard && m_clipboard)
        current = CloudReports::entries(m_clipboard());
    std::vector<SyncItem> fresh;
    for (const auto& [id, entry] : current)
        if (auto it = m_pushedClips.find(id); it == m_pushedClips.end() || !(it->second == entry))
            fresh.emplace_back(entry);
    std::vector<std::string> gone;
    for (const auto& [id, entry] : m_pushedClips)
        if (!current.contains(id))
            gone.push_back(id);
    const auto finish = [this, current, then] {
        m_pushedClips = current;
        then();
    };
    const auto removal = [this, task, engine, gone, finish, then] {
        if (gone.empty())
            return finish();
        removeRecords(task, engine, "clip", gone, [finish, then](bool removed) {
            if (!removed)
                return then();
            finish();
        });
    };
    if (fresh.empty())
        return removal();
    pushItems(task, engine, std::move(fresh), [removal, then](bool sent) {
        if (!sent)
            return then();
        removal();
    });
}

void CloudService::pushMedia(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    const auto playing = m_syncMedia && m_nowPlaying ? m_nowPlaying() : std::nullopt;
    if (!playing || playing->track.title.empty())
        return dropMedia(task, engine, then);
    const std::string key = playing->track.key();
    if (!m_cover || m_cover->first != key)
        m_cover = std::pair{key, std::optional<std::string>()};
    if (!m_cover->second && !playing->artwork.isNull())
        m_cover->second = CloudReports::cover(playing->artwork, 160);
    const auto output = m_output ? m_output() : std::nullopt;
    const MediaNow record = CloudReports::media(playing->track, playing->app, m_cover->second, output, now());
    const auto after = [this, task, engine, key, then] {
        if (task->cancelled())
            return;
        // The large cover goes once per track, encoded off the main thread.
        if (m_cover && m_cover->first == key && m_cover->second && m_pushedCover != key && m_nowPlaying)
            if (const auto still = m_nowPlaying(); still && still->track.key() == key && !still->artwork.isNull())
                sendCover(engine, still->artwork, key);
        pushLyrics(task, engine, key, then);
    };
    if (!CloudReports::mediaChanged(m_pushedMedia, record))
        return after();
    pushItems(task, engine, {SyncItem(record)}, [this, record, after](bool sent) {
        if (sent)
            m_pushedMedia = record;
        after();
    });
}

void CloudService::sendCover(const std::shared_ptr<SyncEngine>& engine, const QImage& image, const std::string& track) {
    if (image.isNull())
        return;
    m_pushedCover = track;
    auto task = std::make_shared<Task>();
    offMain<std::optional<std::string>>(
        task, [image](std::stop_token) { return CloudReports::artwork(image, 1024); },
        [this, task, engine, track](std::optional<std::string> jpeg) {
            // A picture that cannot be made small enough is not tried again for this track.
            if (!jpeg)
                return;
            pushItems(task, engine, {SyncItem(CoverReport{track, *jpeg})}, [this, track](bool sent) {
                if (!sent && m_pushedCover == track)
                    m_pushedCover.reset();
            });
        });
}

void CloudService::pushLyrics(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine,
                              std::optional<std::string> track, std::function<void()> then) {
    using State = CloudReports::Lyrics::State;
    const CloudReports::Lyrics source = m_lyrics ? m_lyrics() : CloudReports::Lyrics{};
    if (m_syncMedia && track && (source.state == State::synced || source.state == State::plain)) {
        const LyricsReport report = CloudReports::lyrics(source.lines, source.plain, *track);
        if (m_pushedLyrics == report)
            return then();
        return pushItems(task, engine, {SyncItem(report)}, [this, report, then](bool sent) {
            if (sent)
                m_pushedLyrics = report;
            then();
        });
    }
    // Still loading or missing for the track whose lyrics the phone has: they stay.
    if (track && m_pushedLyrics && m_pushedLyrics->track == *track)
        return then();
    if (!m_pushedLyrics)
        return then();
    removeRecords(task, engine, "lyrics", {"mac"}, [this, then](bool removed) {
        if (removed)
            m_pushedLyrics.reset();
        then();
    });
}

void CloudService::dropMedia(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    // Without a track for the phone: "media", then "cover", then the lyrics go, each once.
    const auto lyrics = [this, task, engine, then] { pushLyrics(task, engine, std::nullopt, then); };
    const auto cover = [this, task, engine, lyrics] {
        if (!m_pushedCover)
            return lyrics();
        removeRecords(task, engine, "cover", {"mac"}, [this, lyrics](bool removed) {
            if (removed)
                m_pushedCover.reset();
            lyrics();
        });
    };
    if (!m_pushedMedia)
        return cover();
    removeRecords(task, engine, "media", {"mac"}, [this, cover](bool removed) {
        if (removed)
            m_pushedMedia.reset();
        cover();
    });
}

std::optional<std::string> CloudService::icon(const std::string& application) {
    const base::WallTime moment = now();
    if (auto sent = m_iconsSent.find(application);
        sent != m_iconsSent.end() && serviceAgeSeconds(moment, sent->second) < iconPause)
        return std::nullopt;
    // Noted before the report goes, so an icon whose send fails still waits its 10 minutes.
    m_iconsSent[application] = moment;
    if (auto known = m_icons.find(application); known != m_icons.end())
        return known->second;
    auto made = m_appIcons->render(application);
    if (made)
        m_icons.emplace(application, *made);
    return made;
}

std::optional<std::string> CloudService::frontApp(const std::string& language) const {
    const auto pid = m_presence->frontPid();
    if (!pid)
        return std::nullopt;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(m_procRoot / std::to_string(*pid) / "exe", error);
    if (error || executable.empty())
        return std::nullopt;
    if (const auto entry = m_appIcons->entry(executable.string(), language))
        return entry->name;
    return executable.filename().string();
}

void CloudService::pushWork(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    if (!m_syncAgents) {
        if (!m_pushedWork)
            return then();
        return removeRecords(task, engine, "work", {"mac"}, [this, then](bool removed) {
            if (removed)
                m_pushedWork.reset();
            then();
        });
    }
    const auto rows = m_usage ? m_usage() : std::nullopt;
    if (!rows)
        return then();
    const base::WallTime moment = now();
    // The day on this machine's calendar, the same whatever the person's language.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    char day[16] = {};
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const WorkReport report = CloudReports::work(*rows, day, moment);
    if (m_pushedWork && m_pushedWork->day == report.day && std::abs(m_pushedWork->active - report.active) < 30) {
        const auto names = [](const WorkReport& work) {
            std::vector<std::string> list;
            for (const auto& app : work.apps)
                list.push_back(app.name);
            return list;
        };
        if (names(*m_pushedWork) == names(report))
            return then();
    }
    WorkReport copy = report;
    std::map<std::string, std::string> ids;
    for (const auto& row : *rows)
        ids.emplace(row.name, row.bundleID);
    for (auto& app : copy.apps)
        if (auto id = ids.find(app.name); id != ids.end())
            if (const auto file = m_appIcons->application(id->second))
                app.icon = icon(file->string());
    pushItems(task, engine, {SyncItem(copy)}, [this, report, then](bool sent) {
        if (sent)
            m_pushedWork = report;
        then();
    });
}

void CloudService::pushLive(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then) {
    const std::vector<IslandTimer> timers = m_timers ? m_timers() : std::vector<IslandTimer>{};
    const std::vector<CloudReports::Download> downloads =
        m_downloads ? m_downloads() : std::vector<CloudReports::Download>{};
    LiveReport report = CloudReports::live(timers, downloads, now());
    if (!CloudReports::liveChanged(m_pushedLive, report))
        return then();
    pushItems(task, engine, {SyncItem(report)}, [this, report, then](bool sent) {
        if (sent)
            m_pushedLive = report;
        then();
    });
}

void CloudService::pushStatus(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine,
                              std::function<void()> then) {
    if (!m_syncStatus || !m_machine)
        return then();
    auto machine = m_machine();
    if (!machine)
        return then();
    machine->name = m_name;
    machine->history = m_cpuHistory;
    machine->uptime = uptime(m_procRoot);
    machine->disk = disk();
    machine->locked = m_presence->locked();
    machine->lidClosed = m_presence->lidClosed();
    machine->idle = m_presence->idleSeconds();
    if (!machine->front)
        machine->front = frontApp(machine->language);
    const base::WallTime moment = now();
    MacStatus status = CloudReports::status(*machine, moment);
    if (m_pushedStatus) {
        const double age = std::chrono::duration<double>(moment - m_pushedStatus->second).count();
        if (age < statusMaxAge && CloudReports::same(m_pushedStatus->first, status))
            return then();
    }
    // Icons ride only in the copy that goes out; the memory compares without them.
    MacStatus copy = status;
    if (copy.apps)
        for (auto& app : *copy.apps) {
            const auto busy = std::find_if(machine->busiest.begin(), machine->busiest.end(),
                                           [&](const auto& candidate) { return candidate.name == app.name; });
            if (busy != machine->busiest.end())
                app.icon = busy->path ? icon(*busy->path) : std::nullopt;
        }
    pushItems(task, engine, {SyncItem(copy)}, [this, status, then](bool sent) {
        if (sent)
            m_pushedStatus = std::pair{status, now()};
        then();
    });
}

} // namespace pelmora
