// SPDX-License-Identifier: MIT
#include "phonelink/CloudService.h"
#include "phonelink/CloudServiceParts.h"

namespace pelmora {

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
        m_local = std::make_unique<LocalCloudServer>(hosts.applicationSupport / "Cloud", LocalCloudServer::configuredPort(),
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

void CloudService::retryLocal() {
    if (!m_credentials && usesLocalServer() && m_local->state().kind == LocalCloudServer::State::Kind::failed)
        startLocal();
}

void CloudService::shutdown() {
    stopSync();
    m_local->stop();
}

} // namespace pelmora
