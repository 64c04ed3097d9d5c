// SPDX-License-Identifier: MIT
#include "phonelink/CloudService.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/Graphemes.h"
#include "phonelink/OstrelCloudAddress.h"
#include "phonelink/PairCrypto.h"
#include "phonelink/WebAddress.h"

#include "platform/kit/Palette.h"

#include "agents/AgentHook.h"

#include "host/ComputerName.h"
#include "host/LinkOpener.h"
#include "host/MemoryKeychain.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <thread>
#include <ctime>
#include <fstream>

#include <sys/statvfs.h>

namespace pelmora {

namespace {

using Seconds = std::chrono::duration<double>;

// The run loop's time as the key set's clock.
class LoopClock final : public base::Clock {
public:
    explicit LoopClock(RunLoop& loop) : m_loop(loop) {}
    base::WallTime now() const override { return m_loop.now(); }
    base::MonoTime monotonic() const override { return base::SystemClock::shared().monotonic(); }

private:
    RunLoop& m_loop;
};

std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string serviceTrimmed(std::string_view text) {
    const auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isWhite(text[first]))
        ++first;
    while (last > first && isWhite(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

double serviceAgeSeconds(base::WallTime later, base::WallTime earlier) {
    return std::chrono::duration_cast<Seconds>(later - earlier).count();
}

CloudRecord removal(std::string kind, std::string id) {
    CloudRecord record;
    record.kind = std::move(kind);
    record.id = std::move(id);
    return record;
}

// One "@" between a name and a domain, neither with spaces: the relays' own check.
bool plausibleEmail(std::string_view text) {
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= text.size() || text.find('@', at + 1) != std::string_view::npos ||
        text[at + 1] == '.')
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

CloudError failure(int status, std::string_view code, std::string message) {
    return CloudError{status, std::string(code), std::move(message)};
}

} // namespace

// The threads of relay requests and keychain reads: each joins when it is reaped or when the
// service goes, after a stop that ends its request.
struct CloudService::Worker {
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::list<Entry> threads;

    void reap() {
        std::lock_guard lock(mutex);
        threads.remove_if([](const Entry& entry) { return entry.done->load(); });
    }
    ~Worker() {
        std::lock_guard lock(mutex);
        for (auto& entry : threads)
            entry.thread.request_stop();
        threads.clear();
    }
};

CloudService::CloudService(Hosts hosts)
    : m_loop(hosts.loop), m_keychain(hosts.keychain ? std::move(hosts.keychain) : std::make_shared<MemoryKeychain>()),
      m_vault(m_keychain), m_transport(hosts.transport ? std::move(hosts.transport) : CloudTransport::shared()),
      m_local(std::move(hosts.local)), m_computerName(std::move(hosts.computerName)),
      m_openURL(std::move(hosts.openURL)), m_pasteboard(std::move(hosts.pasteboard)),
      m_notify(std::move(hosts.notify)), m_agentHooks(std::move(hosts.agentHooks)),
      m_beacon(std::move(hosts.beacon)), m_showPairing(std::move(hosts.showPairing)),
      m_machine(std::move(hosts.machine)), m_timers(std::move(hosts.timers)),
      m_presence(hosts.presence ? std::move(hosts.presence) : std::make_shared<LinuxSessionPresence>()),
      m_procRoot(std::move(hosts.procRoot)), m_pendingAsks(std::move(hosts.pendingAsks)),
      m_answerFromPhone(std::move(hosts.answerFromPhone)), m_clipboard(std::move(hosts.clipboard)),
      m_nowPlaying(std::move(hosts.nowPlaying)), m_lyrics(std::move(hosts.lyrics)), m_output(std::move(hosts.output)),
      m_mediaControl(std::move(hosts.mediaControl)), m_seek(std::move(hosts.seek)),
      m_setVolume(std::move(hosts.setVolume)), m_usage(std::move(hosts.activity)),
      m_downloads(std::move(hosts.downloads)), m_agents(std::move(hosts.agents)),
      m_launching(std::move(hosts.launching)), m_results(std::move(hosts.results)),
      m_agentMinimumMinutes(std::move(hosts.agentMinimumMinutes)),
      m_appIcons(hosts.icons ? std::move(hosts.icons) : std::make_shared<const CloudIcons>()),
      m_ostrelCloud(hosts.ostrelCloud.empty() ? OstrelCloudAddress::current() : std::move(hosts.ostrelCloud)),
      m_accountPage(hosts.accountPage.empty() ? "https://" + std::string(CloudPhrases::site()) + "/account.html"
                                              : std::move(hosts.accountPage)),
      m_workers(std::make_shared<Worker>()) {
    if (hosts.defaults) {
        m_defaults = hosts.defaults;
    } else {
        m_ownDefaults = std::make_unique<MemoryDefaults>();
        m_defaults = m_ownDefaults.get();
    }
    if (!m_local)
        m_local = std::make_unique<LocalCloudServer>(hosts.applicationSupport / "Cloud", LocalCloudServer::defaultPort,
                                                     LocalCloudServer::bundledScript());
    // Whatever holds the port of the relay on this computer gets no token until it proved itself.
    m_transport = m_local->guard(std::move(m_transport));
    if (!m_computerName)
        m_computerName = [] { return ComputerName::current(); };
    if (!m_openURL)
        m_openURL = [](const std::string& url) { LinkOpener::open(url); };
    m_remoteAddress = m_ostrelCloud;
    readSettings();
}

CloudService::~CloudService() {
    m_alive.reset();
    for (const auto& task : m_loops)
        task->cancel();
    if (m_linkTask)
        m_linkTask->cancel();
    if (m_passwordTask)
        m_passwordTask->cancel();
    // Ends and joins every request before anything they use goes.
    m_workers.reset();
    m_local->setOnChange(nullptr);
}

// --- plumbing

template <class R>
void CloudService::offMain(const TaskPtr& task, std::function<R(std::stop_token)> work, std::function<void(R)> then) {
    m_workers->reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<int> alive = m_alive;
    RunLoop& loop = m_loop;
    std::stop_token taskStop = task->stop.get_token();
    std::jthread thread([work = std::move(work), then = std::move(then), task, alive, &loop, taskStop,
                         done](std::stop_token own) mutable {
        std::stop_source combined;
        {
            std::stop_callback byTask(taskStop, [&combined] { combined.request_stop(); });
            std::stop_callback byOwner(own, [&combined] { combined.request_stop(); });
            auto result = std::make_shared<R>(work(combined.get_token()));
            loop.post([then = std::move(then), task, alive, result] {
                if (!alive.expired() && !task->cancelled())
                    then(std::move(*result));
            });
        }
        done->store(true);
    });
    std::lock_guard lock(m_workers->mutex);
    m_workers->threads.push_back({std::move(thread), std::move(done)});
}

void CloudService::pause(const TaskPtr& task, double seconds, std::function<void()> then) {
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<Task> weakTask = task;
    const auto delay = std::chrono::duration_cast<Duration>(Seconds(std::max(0.0, seconds)));
    task->timer = Timer(m_loop, m_loop.after(delay, [alive, weakTask, then = std::move(then)] {
                            const auto task = weakTask.lock();
                            if (!alive.expired() && task && !task->cancelled())
                                then();
                        }));
}

int CloudService::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void CloudService::unobserve(int id) { m_observers.erase(id); }

void CloudService::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

std::string CloudService::keychainFailedText() { return std::string(CloudPhrases::keychainFailed.text()); }

// --- settings

void CloudService::readSettings() {
    const auto flag = [this](std::string_view key, bool fallback) {
        return m_defaults->boolean(std::string(key)).value_or(fallback);
    };
    m_useLocalServer = flag(keyLocalServer, false);
    if (auto stored = m_defaults->text(std::string(keyServer)))
        m_remoteAddress = OstrelCloudAddress::moved(*stored);
    else
        m_remoteAddress = m_ostrelCloud;
    m_syncClipboard = flag(keyClipboard, true);
    m_syncStatus = flag(keyStatus, true);
    m_syncAgents = flag(keyAgents, true);
    m_syncMedia = flag(keyMedia, true);
    m_agentTasks = flag(keyAgentTasks, false);
    const auto answers = m_defaults->text(std::string(keyAgentAnswers));
    m_agentAnswers = answers && (*answers == "all" || *answers == "words") ? answers : std::nullopt;
    m_beamNear = flag(keyBeam, true);
}

void CloudService::storeBool(std::string_view key, bool value) { m_defaults->set(std::string(key), value); }

void CloudService::setUseLocalServer(bool value) {
    m_useLocalServer = value;
    changed(Field::settings);
    storeBool(keyLocalServer, value);
}

void CloudService::setRemoteAddress(std::string value) {
    m_remoteAddress = std::move(value);
    changed(Field::settings);
    m_defaults->set(std::string(keyServer), m_remoteAddress);
}

void CloudService::setSyncClipboard(bool value) {
    m_syncClipboard = value;
    changed(Field::settings);
    storeBool(keyClipboard, value);
}

void CloudService::setSyncStatus(bool value) {
    m_syncStatus = value;
    changed(Field::settings);
    storeBool(keyStatus, value);
}

void CloudService::setSyncAgents(bool value) {
    m_syncAgents = value;
    changed(Field::settings);
    storeBool(keyAgents, value);
    updateAgentHooks();
}

void CloudService::setSyncMedia(bool value) {
    m_syncMedia = value;
    changed(Field::settings);
    storeBool(keyMedia, value);
}

void CloudService::setAgentTasks(bool value) {
    m_agentTasks = value;
    changed(Field::settings);
    storeBool(keyAgentTasks, value);
    m_pushedAgents.reset();
}

void CloudService::setAgentAnswers(std::optional<std::string> value) {
    m_agentAnswers = std::move(value);
    changed(Field::settings);
    if (m_agentAnswers)
        m_defaults->set(std::string(keyAgentAnswers), *m_agentAnswers);
    else
        m_defaults->remove(std::string(keyAgentAnswers));
    m_pushedAgents.reset();
    updateAgentHooks();
}

void CloudService::setBeamNear(bool value) {
    m_beamNear = value;
    changed(Field::settings);
    storeBool(keyBeam, value);
    updateBeacon();
}

bool CloudService::usesLocalServer() const {
    if (m_credentials)
        return !m_credentials->servers.empty() && m_credentials->servers.front() == m_local->address();
    return m_useLocalServer;
}

bool CloudService::usesOstrelCloud() const {
    return !m_useLocalServer && trimmedSpacesAndTabs(m_remoteAddress) == m_ostrelCloud;
}

bool CloudService::hasPhone() const {
    return std::any_of(m_devices.begin(), m_devices.end(), [](const CloudDevice& device) { return device.isPhone(); });
}

bool CloudService::showsMobile() const { return m_defaults->boolean(std::string(keyMobile)).value_or(false); }

std::optional<CloudClient> CloudService::client() const {
    if (!m_credentials || m_credentials->servers.empty())
        return std::nullopt;
    return relayClient(m_credentials->servers.front(), m_credentials->token);
}

CloudClient CloudService::relayClient(const std::string& server, std::optional<std::string> token) const {
    CloudClient relay(server, std::move(token), m_transport);
    // Plain http carries a session only to this machine, its relay's network addresses included.
    if (const auto address = WebAddress::parse(server); address && address->schemeIs("http") && !address->isLoopback())
        relay.setLocalHosts(localRelayHosts());
    return relay;
}

std::vector<std::string> CloudService::localRelayHosts() const {
    std::vector<std::string> hosts;
    for (const auto& address : m_local->addresses())
        if (const auto parsed = WebAddress::parse(address); parsed && !parsed->host.empty())
            hosts.push_back(parsed->host);
    return hosts;
}

void CloudService::chooseOstrelCloud() {
    setUseLocalServer(false);
    setRemoteAddress(m_ostrelCloud);
}

CloudService::Relay CloudService::relayChoice() const {
    if (m_useLocalServer)
        return Relay::thisComputer;
    return usesOstrelCloud() ? Relay::ostrelCloud : Relay::other;
}

void CloudService::chooseRelay(Relay relay) {
    if (relay != Relay::ostrelCloud && m_linkTask)
        cancelLink();
    if (m_password.kind == PasswordState::Kind::failed) {
        m_password = PasswordState::idle();
        changed(Field::password);
    }
    switch (relay) {
    case Relay::ostrelCloud:
        chooseOstrelCloud();
        break;
    case Relay::thisComputer:
        setUseLocalServer(true);
        startLocal();
        break;
    case Relay::other:
        setUseLocalServer(false);
        // An empty address until one is typed: the cloud's would read as the cloud again.
        if (usesOstrelCloud())
            setRemoteAddress({});
        break;
    }
}

void CloudService::startLocal() {
    const auto kind = m_local->state().kind;
    if (kind == LocalCloudServer::State::Kind::running || kind == LocalCloudServer::State::Kind::starting)
        return;
    LocalCloudServer* local = m_local.get();
    offMain<bool>(
        std::make_shared<Task>(), [local](std::stop_token) { local->start(); return true; }, [](bool) {});
}

std::optional<std::string> CloudService::relayAddress(std::string_view typed,
                                                      const std::vector<std::string>& localHosts) {
    const std::string text = serviceTrimmed(typed);
    const auto address = WebAddress::parse(text);
    if (!address || !address->hasAuthority || address->host.empty() || address->hasUser || address->hasQuery ||
        address->hasFragment || !(address->path.empty() || address->path == "/"))
        return std::nullopt;
    const bool secure = address->schemeIs("https");
    if (!secure) {
        if (!address->schemeIs("http"))
            return std::nullopt;
        const bool own = address->isLoopback() ||
                         std::any_of(localHosts.begin(), localHosts.end(), [&](const std::string& host) {
                             std::string lower = host;
                             std::transform(lower.begin(), lower.end(), lower.begin(),
                                            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                             return address->hostIs(lower);
                         });
        if (!own)
            return std::nullopt;
    }
    if (address->hasPort && address->port.empty())
        return std::nullopt;
    std::string host = address->host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string cleaned = std::string(secure ? "https" : "http") + "://" + host;
    if (address->hasPort)
        cleaned += ":" + address->port;
    return cleaned;
}

void CloudService::updateAgentHooks() {
    const bool takesPart = m_engine && m_credentials && m_syncAgents;
    m_toldAnswers = takesPart ? m_agentAnswers : std::nullopt;
    m_toldResults = takesPart;
    if (m_agentHooks)
        m_agentHooks(m_toldAnswers, m_toldResults);
}

void CloudService::updateBeacon() {
    std::optional<SyncKey> key;
    if (showsMobile() && m_credentials && m_beamNear && m_keys && !m_keys->peers.empty())
        key = m_keys->syncKey();
    // The beacon ignores the key it already has.
    if (m_beaconKey && *m_beaconKey == key)
        return;
    m_beaconKey = key;
    if (m_beacon)
        m_beacon(key);
}

const std::vector<std::string>& CloudService::handled() {
    if (!m_handled)
        m_handled = m_defaults->texts(std::string(keyHandled)).value_or(std::vector<std::string>{});
    return *m_handled;
}

std::vector<std::string> CloudService::keyringsOwed() const {
    return m_defaults->texts(std::string(keyKeyringsOwed)).value_or(std::vector<std::string>{});
}

void CloudService::owe(const std::vector<std::string>& devices, bool owed) {
    auto list = keyringsOwed();
    const auto before = list;
    for (const auto& device : devices) {
        std::erase(list, device);
        if (owed)
            list.push_back(device);
    }
    if (list == before)
        return;
    if (list.empty())
        m_defaults->remove(std::string(keyKeyringsOwed));
    else
        m_defaults->set(std::string(keyKeyringsOwed), list);
}

bool CloudService::firstTime(const std::string& id) {
    handled();
    auto& list = *m_handled;
    if (std::find(list.begin(), list.end(), id) != list.end())
        return false;
    list.push_back(id);
    if (list.size() > handledLimit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(handledLimit));
    m_defaults->set(std::string(keyHandled), list);
    return true;
}

// --- start-up, keys, devices

void CloudService::start(AppModel* model) {
    if (m_started)
        return;
    m_started = true;
    m_model = model;
    std::weak_ptr<int> alive = m_alive;
    m_local->setOnChange([alive, this, &loop = m_loop](const LocalCloudServer::State& state) {
        loop.post([alive, this, state] {
            if (alive.expired())
                return;
            m_localState = state;
            changed(Field::localState);
        });
    });
    const std::string computer = m_computerName ? m_computerName() : std::string();
    m_name = computer.empty() ? "Computer" : computer;

    struct Stored {
        std::optional<CloudCredentials> credentials;
        std::optional<MacKeys> keys;
    };
    auto task = std::make_shared<Task>();
    CloudVault vault = m_vault;
    offMain<Stored>(
        task, [vault](std::stop_token) { return Stored{vault.load(), vault.loadKeys()}; },
        [this, task](Stored stored) {
            m_credentials = std::move(stored.credentials);
            changed(Field::credentials);
            m_keys = std::move(stored.keys);
            changed(Field::keys);
            if (!m_credentials)
                return;
            prepareKeys(m_credentials->email);
            const auto rest = [this] {
                if (showsMobile())
                    beginSync();
                refreshDevices();
            };
            if (usesLocalServer()) {
                LocalCloudServer* local = m_local.get();
                offMain<bool>(
                    task, [local](std::stop_token) { local->start(); return true; }, [rest](bool) { rest(); });
            } else {
                rest();
            }
        });
}

void CloudService::prepare() {
    if (usesLocalServer() && (m_credentials || showsMobile())) {
        const auto kind = m_local->state().kind;
        if (kind != LocalCloudServer::State::Kind::running && kind != LocalCloudServer::State::Kind::starting) {
            LocalCloudServer* local = m_local.get();
            offMain<bool>(
                std::make_shared<Task>(), [local](std::stop_token) { local->start(); return true; }, [](bool) {});
        }
    }
    if (m_credentials)
        refreshDevices();
}

void CloudService::shutdown() {
    stopSync();
    m_local->stop();
}

bool CloudService::saveKeys(const MacKeys& keys) { return m_vault.saveKeys(keys); }

bool CloudService::prepareKeys(const std::string& email) {
    bool stored = true;
    if (!m_keys || (m_keys->email && *m_keys->email != email)) {
        LoopClock clock(m_loop);
        auto fresh = MacKeys::fresh(email, clock);
        if (fresh) {
            m_keys = std::move(*fresh);
            stored = saveKeys(*m_keys);
        } else {
            m_keys.reset();
        }
        changed(Field::keys);
    } else if (!m_keys->email) {
        m_keys->email = email;
        stored = saveKeys(*m_keys);
        changed(Field::keys);
    }
    if (m_keys && !m_keys->since) {
        m_keys->since = now();
        stored = saveKeys(*m_keys) && stored;
        changed(Field::keys);
    }
    // A damaged identity is mended once and must be kept, or the next start shows another key.
    if (m_keys) {
        if (auto mended = m_keys->mendIdentity(); mended && *mended)
            stored = saveKeys(*m_keys) && stored;
    }
    m_keychain->remove(CloudVault::service, "key");
    if (!stored) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
    }
    updateBeacon();
    return stored;
}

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

void CloudService::updateNetwork() {
    const bool serve = m_engine && usesLocalServer();
    if (m_local->servesNetwork() == serve)
        return;
    m_local->setServesNetwork(serve);
    LocalCloudServer* local = m_local.get();
    offMain<bool>(
        std::make_shared<Task>(), [local](std::stop_token) { return local->tellNetwork(); }, [](bool) {});
}

void CloudService::refreshDevices(std::function<void()> done) {
    auto relay = client();
    if (!relay) {
        if (done)
            done();
        return;
    }
    offMain<CloudResult<CloudAccountInfo>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.account(stop); },
        [this, done](CloudResult<CloudAccountInfo> answer) { afterAccount(std::move(answer), done); });
}

void CloudService::afterAccount(CloudResult<CloudAccountInfo> answer, std::function<void()> done) {
    const auto finish = [done] {
        if (done)
            done();
    };
    // Signed out meanwhile: the answer is of a session that is gone.
    if (!m_credentials)
        return finish();
    if (!answer) {
        if (answer.error().signedOut())
            forget(Activity::failed(std::string(CloudPhrases::signedOutByServer.text())));
        return finish();
    }
    m_devices = std::move(answer->devices);
    // A refused claimant the relay still lists (its removal failed): removed again, never shown.
    std::vector<std::string> lingering;
    std::erase_if(m_devices, [&](const CloudDevice& device) {
        const bool refused = m_refused.contains(device.id);
        if (refused)
            lingering.push_back(device.id);
        return refused;
    });
    for (const auto& device : lingering)
        removeClaimant(device);
    changed(Field::devices);
    std::set<std::string> lost;
    if (m_keys)
        for (const auto& peer : m_keys->peers)
            if (std::none_of(m_devices.begin(), m_devices.end(),
                             [&](const CloudDevice& device) { return device.id == peer.device; }))
                lost.insert(peer.device);
    const auto after = [this, finish] {
        payKeyrings([this, finish] {
            decideSync();
            finish();
        });
    };
    if (!lost.empty())
        renewKeys(std::move(lost), after);
    else if (m_keys && m_keys->due(now()))
        renewKeys({}, after);
    else
        after();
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

// --- sign-in and sign-out

void CloudService::signInWithLink() {
    chooseOstrelCloud();
    if (m_linkTask)
        m_linkTask->cancel();
    m_link = LinkState::idle();
    changed(Field::link);
    auto task = std::make_shared<Task>();
    m_linkTask = task;
    CloudClient relay(m_ostrelCloud, std::nullopt, m_transport);
    const CloudNewDevice device{m_name, CloudNewDevice::macKind};
    offMain<CloudResult<CloudLink>>(
        task, [relay, device](std::stop_token stop) { return relay.startLink(device, stop); },
        [this, task](CloudResult<CloudLink> answer) {
            if (!answer)
                return linkFailed(answer.error());
            m_link = LinkState::waiting(answer->code);
            changed(Field::link);
            openLink(answer->code);
            const auto deadline = base::WallTime(std::chrono::seconds(answer->expires)) +
                                  std::chrono::seconds(static_cast<int>(linkGrace));
            linkStep(task, *answer, deadline);
        });
}

void CloudService::linkStep(const TaskPtr& task, CloudLink link, base::WallTime deadline) {
    if (now() >= deadline) {
        m_link = LinkState::failed(std::string(CloudPhrases::linkExpired.text()));
        changed(Field::link);
        return;
    }
    const double interval = std::max(static_cast<double>(link.interval), linkMinimumInterval);
    pause(task, interval, [this, task, link, deadline] {
        CloudClient relay(m_ostrelCloud, std::nullopt, m_transport);
        offMain<CloudResult<CloudLinkAnswer>>(
            task, [relay, poll = link.poll](std::stop_token stop) { return relay.pollLink(poll, stop); },
            [this, task, link, deadline](CloudResult<CloudLinkAnswer> answer) {
                if (!answer) {
                    const auto& error = answer.error();
                    if (error.status == 0 || error.status == 429)
                        return linkStep(task, link, deadline);
                    return linkFailed(error);
                }
                auto session = answer->session();
                if (!session)
                    return linkStep(task, link, deadline);
                keep(*session, m_ostrelCloud, [this, task](bool kept) {
                    if (task->cancelled())
                        return;
                    m_link = kept ? LinkState::idle() : LinkState::failed(keychainFailedText());
                    changed(Field::link);
                });
            });
    });
}

void CloudService::linkFailed(const CloudError& error) {
    if (error.code == CloudError::Code::linkDenied)
        m_link = LinkState::failed(std::string(CloudPhrases::linkDenied.text()));
    else if (error.code == CloudError::Code::linkExpired)
        m_link = LinkState::failed(std::string(CloudPhrases::linkExpired.text()));
    else
        m_link = LinkState::failed(CloudError::shownText(error.message, CloudError::maxMessage));
    changed(Field::link);
}

void CloudService::openLink(const std::string& code) {
    // Only the account page over https, with the code kept inside the fragment.
    const auto page = WebAddress::parse(m_accountPage);
    if (!page || !page->schemeIs("https") || page->host.empty() || page->hasFragment)
        return;
    const std::string text = m_accountPage + "#link=" + WebAddress::percentEncode(code);
    if (!WebAddress::parse(text))
        return;
    m_openURL(text);
}

void CloudService::cancelLink() {
    if (m_linkTask)
        m_linkTask->cancel();
    m_linkTask.reset();
    m_link = LinkState::idle();
    changed(Field::link);
}

void CloudService::passwordFailed(std::string text, const std::function<void()>& done) {
    m_password = PasswordState::failed(std::move(text));
    changed(Field::password);
    if (done)
        done();
}

void CloudService::signInWithPassword(const std::string& email, const std::string& password,
                                      const std::string& address, std::function<void()> done) {
    const Relay relay = relayChoice();
    if (relay == Relay::ostrelCloud || m_credentials) {
        if (done)
            done();
        return;
    }
    if (m_passwordTask)
        m_passwordTask->cancel();
    m_passwordTask.reset();
    const std::string account = serviceTrimmed(email);
    if (account.empty() || password.empty())
        return passwordFailed(std::string(CloudPhrases::missingCredentials.text()), done);
    if (!plausibleEmail(account))
        return passwordFailed(std::string(CloudPhrases::badEmail.text()), done);
    std::string server;
    if (relay == Relay::other) {
        const auto cleaned = relayAddress(address, localRelayHosts());
        if (!cleaned)
            return passwordFailed(std::string(CloudPhrases::badRelayAddress.text()), done);
        setRemoteAddress(*cleaned);
        server = *cleaned;
    } else {
        server = m_local->address();
    }
    m_password = PasswordState::working();
    changed(Field::password);
    auto task = std::make_shared<Task>();
    m_passwordTask = task;

    // What the sign-in came to: a session, the relay's refusal, or the local server's failure.
    struct Outcome {
        std::optional<CloudSession> session;
        std::optional<CloudError> error;
        std::optional<LocalCloudServer::State> local;
    };
    LocalCloudServer* local = relay == Relay::thisComputer ? m_local.get() : nullptr;
    const CloudClient client = relayClient(server, std::nullopt);
    const CloudNewDevice device{m_name, CloudNewDevice::macKind};
    offMain<Outcome>(
        task,
        [local, client, device, account, password](std::stop_token stop) -> Outcome {
            if (local) {
                using Kind = LocalCloudServer::State::Kind;
                // Started here, or by the choice a moment ago: either way it must be running.
                local->start();
                for (int turn = 0; turn < 300 && local->state().kind == Kind::starting && !stop.stop_requested(); ++turn)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (local->state().kind != Kind::running)
                    return {std::nullopt, std::nullopt, local->state()};
            }
            auto session = client.signIn(account, password, device, stop);
            if (session)
                return {*session, std::nullopt, std::nullopt};
            // The relay on this machine makes the account it does not know, with its invitation.
            if (local && session.error().status == 401) {
                if (const auto invite = local->invite()) {
                    auto made = client.registerAccount(account, password, invite, device, stop);
                    if (made)
                        return {*made, std::nullopt, std::nullopt};
                    if (made.error().status != 409)
                        return {std::nullopt, made.error(), std::nullopt};
                }
            }
            return {std::nullopt, session.error(), std::nullopt};
        },
        [this, task, server, done](Outcome outcome) {
            if (m_passwordTask == task)
                m_passwordTask.reset();
            if (outcome.local) {
                const std::string& why = outcome.local->text;
                return passwordFailed(why.empty() ? std::string(CloudPhrases::localFailed.text()) : why, done);
            }
            if (outcome.error) {
                const CloudError& error = *outcome.error;
                if (error.status == 401)
                    return passwordFailed(std::string(CloudPhrases::wrongPassword.text()), done);
                if (error.offline())
                    return passwordFailed(std::string(CloudPhrases::offline.text()), done);
                return passwordFailed(CloudError::shownText(error.message, CloudError::maxMessage), done);
            }
            keep(*outcome.session, server, [this, done](bool kept) {
                m_password = kept ? PasswordState::idle() : PasswordState::failed(keychainFailedText());
                changed(Field::password);
                if (done)
                    done();
            });
        });
}

void CloudService::keep(const CloudSession& session, const std::string& server, std::function<void(bool)> done) {
    CloudCredentials credentials;
    credentials.servers = {server};
    credentials.token = session.token;
    credentials.email = session.account.email;
    credentials.device = session.device.id;
    // A session the keychain did not keep would be gone at the next start without a word.
    if (!m_vault.save(credentials)) {
        CloudClient relay = relayClient(server, session.token);
        offMain<CloudResult<void>>(
            std::make_shared<Task>(), [relay](std::stop_token stop) { return relay.signOut(stop); },
            [](CloudResult<void>) {});
        return done(false);
    }
    m_credentials = std::move(credentials);
    changed(Field::credentials);
    prepareKeys(session.account.email);
    refreshDevices([done] { done(true); });
}

void CloudService::signOut(std::function<void()> done) {
    const auto finish = [this, done] {
        forget(Activity::idle());
        if (done)
            done();
    };
    auto relay = client();
    if (!relay)
        return finish();
    offMain<CloudResult<void>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.signOut(stop); },
        [finish](CloudResult<void>) { finish(); });
}

void CloudService::forget(Activity activity) {
    stopSync();
    m_vault.remove();
    m_credentials.reset();
    changed(Field::credentials);
    m_devices.clear();
    changed(Field::devices);
    m_request.reset();
    m_requestSecret.reset();
    changed(Field::request);
    m_activity = std::move(activity);
    changed(Field::activity);
    updateBeacon();
    updateAgentHooks();
}

// --- pairing and key renewal

void CloudService::dropExpiredSecrets() {
    const auto moment = now();
    std::erase_if(m_secrets, [&](const Secret& secret) { return secret.expires <= moment; });
}

CloudService::LinkAnswer CloudService::refusal(CloudError error) { return base::Failure{std::move(error)}; }

void CloudService::pairingLink(std::function<void(LinkAnswer)> done) {
    auto relay = client();
    if (!relay || !m_credentials || !m_keys || m_credentials->servers.empty())
        return done(refusal(failure(401, CloudError::Code::signedOut,
                                       std::string(CloudPhrases::signedOutByServer.text()))));
    offMain<CloudResult<CloudPairing>>(
        std::make_shared<Task>(), [relay = *relay](std::stop_token stop) { return relay.startPairing(stop); },
        [this, done](CloudResult<CloudPairing> answer) {
            if (!answer)
                return done(LinkAnswer(base::Failure{answer.error()}));
            if (!m_credentials || !m_keys || m_credentials->servers.empty())
                return done(refusal(failure(401, CloudError::Code::signedOut,
                                               std::string(CloudPhrases::signedOutByServer.text()))));
            const std::string& first = m_credentials->servers.front();
            std::vector<std::string> addresses =
                first == m_local->address() ? m_local->addresses() : std::vector<std::string>{first};
            if (addresses.empty())
                return done(refusal(failure(0, CloudError::Code::noNetwork, std::string(CloudPhrases::offline.text()))));
            auto secret = base::crypto::randomBytes(32);
            auto macKey = m_keys->publicKey();
            if (!secret || !macKey)
                return done(refusal(failure(0, CloudError::Code::offline, std::string(CloudPhrases::offline.text()))));
            // The relay's word on expiry, but never longer than a short while.
            const auto expires = std::min(base::WallTime(std::chrono::seconds(answer->expires)),
                                          now() + std::chrono::seconds(static_cast<int>(secretLifetime)));
            dropExpiredSecrets();
            m_secrets.push_back({*secret, expires});
            done(LinkAnswer(std::pair{PairLink::current(std::move(addresses), answer->code, *macKey, *secret, m_name),
                                      expires}));
        });
}

void CloudService::hear(const PairHello& hello, const std::string& device) {
    if (!m_keys || m_heard.contains(device) || m_refused.contains(device))
        return;
    if (std::any_of(m_keys->peers.begin(), m_keys->peers.end(), [&](const PairPeer& peer) { return peer.device == device; }))
        return;
    if (m_credentials && device == m_credentials->device)
        return;
    // Whoever claimed a code without its link's secret (the relay sees the code, never the
    // secret) would otherwise stay on the account with a working session.
    const auto phoneKey = CloudBase64::decodeExactly(hello.key, 32);
    if (!phoneKey)
        return refuse(device);
    dropExpiredSecrets();
    const Secret* match = nullptr;
    for (const auto& secret : m_secrets)
        if (PairCrypto::check(hello.proof, secret.secret, device, *phoneKey)) {
            match = &secret;
            break;
        }
    if (!match)
        return refuse(device);
    const auto identity = m_keys->identityKey();
    if (!identity)
        return;
    const auto pairwise = PairCrypto::pairwise(identity->privateKey.view(), *phoneKey, match->secret,
                                               identity->publicKey, *phoneKey);
    if (!pairwise)
        return refuse(device);
    m_heard.insert(device);
    const Bytes shared(pairwise->view().begin(), pairwise->view().end());
    m_request = PairRequest{device, hello.name, PairCrypto::code(shared), hello.key, shared};
    m_requestSecret = match->secret;
    changed(Field::request);
    if (m_showPairing)
        m_showPairing();
}

void CloudService::refuse(const std::string& device) {
    m_refused.insert(device);
    ++m_refusedClaims;
    if (std::erase_if(m_devices, [&](const CloudDevice& known) { return known.id == device; }) > 0)
        changed(Field::devices);
    changed(Field::request);
    removeClaimant(device);
}

void CloudService::removeClaimant(const std::string& device) {
    auto relay = client();
    if (!relay)
        return;
    offMain<bool>(
        std::make_shared<Task>(),
        [relay = *relay, device](std::stop_token stop) {
            (void)relay.upload({removal("hello", device)}, stop);
            (void)relay.removeDevice(device, stop);
            return true;
        },
        [this](bool) { refreshDevices(); });
}

std::optional<CloudRecord> CloudService::keyring(const PairPeer& peer, const MacKeys& keys) const {
    const auto pairwise = peer.pairwiseKey();
    if (!pairwise)
        return std::nullopt;
    auto sealed = PairCrypto::sealKeyring(PairKeyring{keys.key, keys.epoch, m_name}, *pairwise, peer.device);
    if (!sealed)
        return std::nullopt;
    CloudRecord record = removal("keyring", peer.device);
    record.sealed = std::move(*sealed);
    return record;
}

void CloudService::allow(const PairRequest& request, std::function<void()> done) {
    const auto finish = [done] {
        if (done)
            done();
    };
    auto relay = client();
    if (!m_keys || !relay)
        return finish();
    MacKeys copy = *m_keys;
    std::erase_if(copy.peers, [&](const PairPeer& peer) { return peer.device == request.device; });
    PairPeer peer{request.device, request.name, request.phoneKey, CloudBase64::encode(request.pairwise), now()};
    copy.peers.push_back(peer);
    // A phone whose pairing the keychain did not keep would lose the link at the next start:
    // no keyring goes out, and the request waits for another try.
    if (!saveKeys(copy)) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
        return finish();
    }
    m_request.reset();
    changed(Field::request);
    m_keys = std::move(copy);
    changed(Field::keys);
    if (m_requestSecret) {
        std::erase_if(m_secrets, [&](const Secret& secret) { return secret.secret == *m_requestSecret; });
        m_requestSecret.reset();
    }
    std::vector<CloudRecord> records;
    std::vector<std::string> owed;
    if (auto record = keyring(peer, *m_keys)) {
        records.push_back(std::move(*record));
        owed.push_back(request.device);
    }
    records.push_back(removal("hello", request.device));
    uploadKeyrings(std::move(records), std::move(owed), [this, finish] {
        updateBeacon();
        refreshDevices(finish);
    });
}

void CloudService::uploadKeyrings(std::vector<CloudRecord> records, std::vector<std::string> devices,
                                  std::function<void()> then) {
    // Owed from now on, so a failure, a quit or a crash before the answer leaves them owed.
    owe(devices, true);
    auto relay = client();
    if (!relay || !m_keys)
        return then();
    const int epoch = m_keys->epoch;
    offMain<CloudResult<std::int64_t>>(
        std::make_shared<Task>(), [relay = *relay, records](std::stop_token stop) { return relay.upload(records, stop); },
        [this, devices, epoch, then](CloudResult<std::int64_t> answer) {
            // Under a key renewed meanwhile, what the relay took may be an outdated keyring.
            if (answer && m_keys && m_keys->epoch == epoch)
                owe(devices, false);
            then();
        });
}

void CloudService::payKeyrings(std::function<void()> then) {
    const auto owed = keyringsOwed();
    if (owed.empty() || m_payingKeyrings || !m_keys || !client())
        return then();
    std::vector<CloudRecord> records;
    std::vector<std::string> devices;
    std::vector<std::string> settled;
    for (const auto& device : owed) {
        const auto peer = std::find_if(m_keys->peers.begin(), m_keys->peers.end(),
                                       [&](const PairPeer& candidate) { return candidate.device == device; });
        // A phone no longer paired, or whose keyring cannot be made, has nothing to wait for.
        auto record = peer != m_keys->peers.end() ? keyring(*peer, *m_keys) : std::nullopt;
        if (!record) {
            settled.push_back(device);
            continue;
        }
        records.push_back(std::move(*record));
        records.push_back(removal("hello", device));
        devices.push_back(device);
    }
    owe(settled, false);
    if (devices.empty())
        return then();
    m_payingKeyrings = true;
    uploadKeyrings(std::move(records), std::move(devices), [this, then] {
        m_payingKeyrings = false;
        then();
    });
}

void CloudService::deny(const PairRequest& request, std::function<void()> done) {
    m_request.reset();
    m_requestSecret.reset();
    changed(Field::request);
    const auto finish = [this, done] { refreshDevices(done); };
    auto relay = client();
    if (!relay)
        return finish();
    offMain<bool>(
        std::make_shared<Task>(),
        [relay = *relay, device = request.device](std::stop_token stop) {
            (void)relay.upload({removal("hello", device)}, stop);
            (void)relay.removeDevice(device, stop);
            return true;
        },
        [finish](bool) { finish(); });
}

void CloudService::remove(const CloudDevice& device, std::function<void()> done) {
    auto relay = client();
    if (!relay) {
        if (done)
            done();
        return;
    }
    // Its hello goes with it, or the relay keeps the record of a device that is gone.
    offMain<CloudResult<void>>(
        std::make_shared<Task>(),
        [relay = *relay, id = device.id](std::stop_token stop) {
            (void)relay.upload({removal("hello", id)}, stop);
            return relay.removeDevice(id, stop);
        },
        [this, done](CloudResult<void>) { refreshDevices(done); });
}

void CloudService::renewKeys(std::set<std::string> without, std::function<void()> done) {
    if (!m_keys)
        return done();
    MacKeys copy = *m_keys;
    std::erase_if(copy.peers, [&](const PairPeer& peer) { return without.contains(peer.device); });
    if (!copy.rotate(now()))
        return done();
    // Keyrings of a key the keychain did not keep would strand every phone at the next start.
    if (!saveKeys(copy)) {
        m_activity = Activity::failed(keychainFailedText());
        changed(Field::activity);
        return done();
    }
    m_keys = std::move(copy);
    changed(Field::keys);
    if (!without.empty())
        m_defaults->set(std::string(keyCurrentOnly), m_keys->epoch);
    const auto rest = [this, dropped = !without.empty(), done] {
        if (dropped && m_notify) {
            IslandNotice notice("key.fill", Palette::accent(), std::string(CloudPhrases::keysRenewed.text()));
            notice.detail = std::string(CloudPhrases::keysRenewedDetail.text());
            notice.style = IslandNotice::Style::success;
            m_notify(std::move(notice));
        }
        updateBeacon();
        if (showsMobile() && !m_loops.empty())
            beginSync();
        done();
    };
    owe(std::vector<std::string>(without.begin(), without.end()), false);
    std::vector<CloudRecord> records;
    std::vector<std::string> devices;
    for (const auto& peer : m_keys->peers)
        if (auto record = keyring(peer, *m_keys)) {
            records.push_back(std::move(*record));
            devices.push_back(peer.device);
        }
    for (const auto& id : without)
        records.push_back(removal("keyring", id));
    uploadKeyrings(std::move(records), std::move(devices), rest);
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
    const auto sleep = [this, task, delay, then] {
        // The relay on this computer did not come back (another program on its port, say): the
        // card tells why rather than that the server does not answer.
        if (const auto local = m_local->state(); usesLocalServer() && local.kind == LocalCloudServer::State::Kind::failed) {
            m_activity = Activity::failed(local.text.empty() ? std::string(CloudPhrases::localFailed.text()) : local.text);
            changed(Field::activity);
        }
        pause(task, *delay, [task, delay, then] {
            *delay = std::min(*delay * 2, longestDelay);
            then(task->cancelled());
        });
    };
    if (usesLocalServer() && m_local->state().kind != LocalCloudServer::State::Kind::running) {
        LocalCloudServer* local = m_local.get();
        offMain<bool>(
            task, [local](std::stop_token) { local->start(); return true; }, [sleep](bool) { sleep(); });
    } else {
        sleep();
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
