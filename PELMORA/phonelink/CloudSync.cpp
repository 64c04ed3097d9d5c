// SPDX-License-Identifier: MIT
// The phone-link service's sync loop: its start and end, the first pull, the long poll and the
// records that come in.
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

// --- the sync, begun and ended

void CloudService::beginSync() {
    endSync();
    const auto key = m_credentials && m_keys ? m_keys->syncKey() : std::nullopt;
    // Keys the keychain refused to keep would be lost at the next start: no sync on them.
    if (!key || m_credentials->servers.empty() ||
        (m_activity.kind == Activity::Kind::failed && m_activity.text == keychainFailedText()))
        return updateNetwork();
    CloudClient relay = relayClient(m_credentials->servers.front(), m_credentials->token);
    std::vector<SyncKey> older;
    // After a renewal that dropped a phone, the key that phone knew opens nothing it writes.
    const auto currentOnly = m_defaults->integer(std::string(keyCurrentOnly));
    if (auto previous = m_keys->previousKey(); previous && !(currentOnly && *currentOnly == m_keys->epoch))
        older.push_back(*previous);
    m_engine = std::make_shared<SyncEngine>(std::move(relay), *key, std::move(older), std::nullopt, std::nullopt, 0);
    m_pushedClips.clear();
    m_pushedStatus.reset();
    m_pushedAgents.reset();
    m_pushedWork.reset();
    m_pushedMedia.reset();
    m_pushedLive.reset();
    m_pushedLyrics.reset();
    m_pushedCover.reset();
    m_activity = Activity::working();
    changed(Field::activity);
    auto task = std::make_shared<Task>();
    m_loops.push_back(task);
    run(task, m_engine);
    updateAgentHooks();
    updateNetwork();
    payKeyrings([] {});
}

void CloudService::stopSync() {
    endSync();
    updateNetwork();
}

void CloudService::endSync() {
    for (const auto& task : m_loops)
        task->cancel();
    m_loops.clear();
    m_engine.reset();
    // A cancelled agents push never reports back.
    m_pushingAgents = false;
}

void CloudService::decideSync() {
    if (!m_credentials)
        return;
    const bool mobile = showsMobile();
    if (mobile && m_loops.empty()) {
        beginSync();
    } else if (!mobile && !m_loops.empty()) {
        stopSync();
        m_activity = Activity::idle();
        changed(Field::activity);
    }
}

// --- the sync run loop

void CloudService::run(const TaskPtr& task, std::shared_ptr<SyncEngine> engine) {
    firstPull(task, std::move(engine), std::make_shared<double>(firstDelay));
}

void CloudService::firstPull(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::shared_ptr<double> delay) {
    if (task->cancelled())
        return;
    offMain<CloudResult<std::vector<SyncChange>>>(
        task, [engine](std::stop_token stop) { return engine->pull(static_cast<std::int64_t>(firstWait), stop); },
        [this, task, engine, delay](CloudResult<std::vector<SyncChange>> answer) {
            if (!answer)
                return failed(task, answer.error(), delay, [this, task, engine, delay](bool end) {
                    if (!end)
                        firstPull(task, engine, delay);
                });
            noteOwn(*answer);
            auto changes = std::make_shared<std::vector<SyncChange>>(std::move(*answer));
            apply(task, engine, changes, 0, [this, task, engine, delay] {
                removeStale(task, engine, [this, task, engine, delay] {
                    if (task->cancelled())
                        return;
                    // The push loop starts once per run, after the first pull was applied.
                    auto push = std::make_shared<Task>();
                    m_loops.push_back(push);
                    pushTick(push, engine, 0);
                    longPoll(task, engine, delay);
                });
            });
        });
}

void CloudService::longPoll(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::shared_ptr<double> delay) {
    if (task->cancelled())
        return;
    offMain<CloudResult<std::vector<SyncChange>>>(
        task, [engine](std::stop_token stop) { return engine->pull(static_cast<std::int64_t>(longWait), stop); },
        [this, task, engine, delay](CloudResult<std::vector<SyncChange>> answer) {
            if (!answer)
                return failed(task, answer.error(), delay, [this, task, engine, delay](bool end) {
                    if (!end)
                        longPoll(task, engine, delay);
                });
            auto changes = std::make_shared<std::vector<SyncChange>>(std::move(*answer));
            apply(task, engine, changes, 0, [this, task, engine, delay] {
                if (task->cancelled())
                    return;
                m_activity = Activity::synced(now());
                changed(Field::activity);
                *delay = firstDelay;
                longPoll(task, engine, delay);
            });
        });
}

void CloudService::noteOwn(const std::vector<SyncChange>& changes) {
    for (const auto& change : changes) {
        if (!change.item) {
            if (change.kind == "clip")
                m_pushedClips.erase(change.id);
            continue;
        }
        const auto& item = *change.item;
        if (const auto* clip = item.as<ClipEntry>())
            m_pushedClips[clip->id] = *clip;
        else if (const auto* agents = item.as<AgentsReport>()) {
            m_pushedAgents = *agents;
            m_finishes = agents->recent;
        } else if (const auto* media = item.as<MediaNow>())
            m_pushedMedia = *media;
        else if (const auto* work = item.as<WorkReport>())
            m_pushedWork = *work;
        else if (const auto* live = item.as<LiveReport>())
            m_pushedLive = *live;
        else if (const auto* lyrics = item.as<LyricsReport>())
            m_pushedLyrics = *lyrics;
        else if (const auto* cover = item.as<CoverReport>())
            m_pushedCover = cover->track;
    }
}

void CloudService::removeStale(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::function<void()> then) {
    std::vector<std::pair<std::string, std::vector<std::string>>> byKind;
    for (auto& stale : engine->takeStale()) {
        auto it = std::find_if(byKind.begin(), byKind.end(), [&](const auto& group) { return group.first == stale.kind; });
        if (it == byKind.end())
            byKind.push_back({stale.kind, {stale.id}});
        else
            it->second.push_back(stale.id);
    }
    if (byKind.empty())
        return then();
    offMain<bool>(
        task,
        [engine, byKind](std::stop_token stop) {
            for (const auto& [kind, ids] : byKind)
                (void)engine->remove(kind, ids, stop);
            return true;
        },
        [then](bool) { then(); });
}

void CloudService::failed(const TaskPtr& task, const CloudError& error, std::shared_ptr<double> delay,
                          std::function<void(bool end)> then) {
    if (task->cancelled())
        return then(true);
    if (error.signedOut()) {
        forget(Activity::failed(std::string(CloudPhrases::signedOutByServer.text())));
        return then(true);
    }
    m_activity = Activity::offline();
    changed(Field::activity);
    const auto sleep = [this, task, delay, then](bool restarted) {
        // The relay on this computer did not come back (another program on its port, say): the
        // card tells why rather than that the server does not answer.
        const auto local = m_local->state();
        const bool localDown = usesLocalServer() && local.kind == LocalCloudServer::State::Kind::failed;
        if (localDown) {
            m_activity = Activity::failed(local.text.empty() ? std::string(CloudPhrases::localFailed.text()) : local.text);
            changed(Field::activity);
        }
        // Its port may be free again any moment: it is tried again soon, never later and later;
        // once it is back, the sync goes on at once and backs off from the start again.
        const bool back = restarted && local.kind == LocalCloudServer::State::Kind::running;
        if (back)
            *delay = firstDelay;
        pause(task, localDown ? firstDelay : back ? 0.0 : *delay, [task, delay, then, localDown, back] {
            if (!localDown && !back)
                *delay = std::min(*delay * 2, longestDelay);
            then(task->cancelled());
        });
    };
    if (usesLocalServer() && m_local->state().kind != LocalCloudServer::State::Kind::running) {
        LocalCloudServer* local = m_local.get();
        offMain<bool>(
            task, [local](std::stop_token) { local->start(); return true; }, [sleep](bool) { sleep(true); });
    } else {
        sleep(false);
    }
}

void CloudService::apply(const TaskPtr& task, std::shared_ptr<SyncEngine> engine,
                         std::shared_ptr<std::vector<SyncChange>> changes, std::size_t index, std::function<void()> then) {
    if (task->cancelled())
        return;
    if (index >= changes->size())
        return then();
    applyOne(task, engine, (*changes)[index], [this, task, engine, changes, index, then] {
        apply(task, engine, changes, index + 1, then);
    });
}

void CloudService::engineCall(const TaskPtr& task, std::function<void(SyncEngine&, std::stop_token)> call,
                              std::shared_ptr<SyncEngine> engine, std::function<void()> then) {
    offMain<bool>(
        task,
        [engine, call = std::move(call)](std::stop_token stop) {
            call(*engine, stop);
            return true;
        },
        [then](bool) { then(); });
}

bool CloudService::fromPeer(const std::optional<std::string>& device) const {
    if (!device || !m_keys)
        return false;
    return std::any_of(m_keys->peers.begin(), m_keys->peers.end(), [&](const PairPeer& peer) { return peer.device == *device; });
}

std::optional<std::string> CloudService::senderName(const std::string& device) const {
    if (m_keys)
        for (const auto& peer : m_keys->peers)
            if (peer.device == device)
                return peer.name;
    return std::nullopt;
}

void CloudService::applyOne(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, const SyncChange& change,
                            std::function<void()> next) {
    const auto removeOne = [&](const std::string& kind, const std::string& id) {
        engineCall(
            task, [kind, id](SyncEngine& engine, std::stop_token stop) { (void)engine.remove(kind, {id}, stop); },
            engine, next);
    };
    const std::optional<std::string> own =
        m_credentials ? std::optional<std::string>(m_credentials->device) : std::nullopt;

    // A pairing request.
    if (change.item && change.device) {
        if (const auto* hello = change.item->as<PairHello>()) {
            hear(*hello, *change.device);
            return next();
        }
    }
    // A beam the phone withdrew; only a paired phone may withdraw one.
    if (change.kind == "beam" && !change.item && change.device != own) {
        if (fromPeer(change.device) && beamStage.disarm)
            beamStage.disarm(change.id);
        return next();
    }
    if (change.device == own)
        return next();
    if (!change.item)
        return next();
    if (!fromPeer(change.device)) {
        static const std::set<std::string> unread = {"inbox", "command", "beam", "touch"};
        if (unread.contains(change.kind))
            return removeOne(change.kind, change.id);
        return next();
    }

    const auto& item = *change.item;
    const base::WallTime moment = now();
    if (const auto* command = item.as<RemoteCommand>()) {
        if (firstTime(command->id)) {
            const bool tasks = m_agentTasks && m_syncAgents;
            const auto answers = m_syncAgents ? m_agentAnswers : std::nullopt;
            if (CloudReports::runs(*command, m_syncMedia, tasks, answers, moment))
                run(*command);
        }
        return removeOne("command", command->id);
    }
    if (const auto* beam = item.as<BeamItem>()) {
        const std::string from = senderName(*change.device).value_or(beam->from);
        const double age = serviceAgeSeconds(moment, beam->date);
        const bool stage = beamStage.land && beamStage.quietly;
        if (!beam->armed.value_or(false)) {
            const std::vector<CloudRecord> gone = {removal("beam", beam->id), removal("touch", beam->id)};
            const BeamItem landing = *beam;
            return engineCall(
                task, [gone](SyncEngine& engine, std::stop_token stop) { (void)engine.put(gone, stop); }, engine,
                [this, landing, from, age, stage, next] {
                    if (beamStage.disarm)
                        beamStage.disarm(landing.id);
                    if (m_beamNear && stage && firstTime(landing.id)) {
                        if (age < beamFresh)
                            beamStage.land(landing, from);
                        else
                            beamStage.quietly(landing);
                    }
                    next();
                });
        }
        if (m_beamNear && beamStage.arm) {
            const auto& list = handled();
            if (std::find(list.begin(), list.end(), beam->id) == list.end() && age < beamArmedFor)
                beamStage.arm(*beam, from);
        }
        return next();
    }
    if (const auto* touch = item.as<BeamTouch>()) {
        if (!beamStage.isArmed || !beamStage.isArmed(touch->id))
            return next();
        const std::vector<CloudRecord> gone = {removal("beam", touch->id), removal("touch", touch->id)};
        const BeamTouch knock = *touch;
        const double age = serviceAgeSeconds(moment, touch->date);
        return engineCall(
            task, [gone](SyncEngine& engine, std::stop_token stop) { (void)engine.put(gone, stop); }, engine,
            [this, knock, age, next] {
                if (firstTime(knock.id) && age < beamFresh) {
                    if (beamStage.touched)
                        beamStage.touched(knock);
                } else if (beamStage.disarm) {
                    beamStage.disarm(knock.id);
                }
                next();
            });
    }
    if (const auto* message = item.as<InboxMessage>()) {
        if (firstTime(message->id))
            inbox(*message);
        return removeOne("inbox", message->id);
    }
    next();
}

void CloudService::inbox(const InboxMessage& message) {
    if (m_pasteboard)
        m_pasteboard(message.text);
    std::string detail = Graphemes::prefix(serviceTrimmed(message.text), inboxDetailLength);
    if (detail.empty())
        detail = std::string(CloudPhrases::fromPhoneDetail.text());
    if (!m_notify)
        return;
    IslandNotice notice("iphone", Palette::accent(), std::string(CloudPhrases::fromPhone.text()));
    notice.detail = std::move(detail);
    notice.style = IslandNotice::Style::success;
    m_notify(std::move(notice));
}

} // namespace pelmora
