// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudClient.h"
#include "phonelink/CloudIcons.h"
#include "phonelink/CloudReports.h"
#include "phonelink/CloudCredentials.h"
#include "phonelink/CloudVault.h"
#include "phonelink/CloudWire.h"
#include "phonelink/LocalCloudServer.h"
#include "phonelink/MacKeys.h"
#include "phonelink/PairHello.h"
#include "phonelink/PairLink.h"
#include "phonelink/SyncEngine.h"
#include "phonelink/SyncRecords.h"

#include "island/IslandNotice.h"

#include "agents/AgentLauncher.h"

#include "host/DefaultsStore.h"
#include "host/KeychainHost.h"
#include "host/RunLoop.h"
#include "host/SessionPresence.h"

#include <Base/Clock.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pelmora {

class AppModel;

// The phone link's coordinator: whether this machine is signed in to a relay and which one, the
// account's devices, the Mac's key set, the pending pairing request, the person's phone-link
// settings and the running sync. Lives on the main thread; every relay request, the keychain
// read of start-up and the start of the relay server on this machine run on threads of their
// own and hand their answer back through the run loop, so the main thread never waits. Every
// pause (back-off, sign-in polling) is a timer of the run loop.
//
// The settings are the defaults keys "cloud…", each written the moment it changes; secrets live
// only in the keychain (service "com.pelmora.cloud"). The phone part of the link runs only while
// the defaults flag "cloudMobile" is true; nothing here writes it.
class CloudService {
public:
    struct Activity {
        enum class Kind { idle, working, synced, failed, offline };
        Kind kind = Kind::idle;
        base::WallTime at{};   // synced: when the last pull succeeded
        std::string text;      // failed: what the person reads

        static Activity idle() { return {}; }
        static Activity working() { return {Kind::working, {}, {}}; }
        static Activity synced(base::WallTime at) { return {Kind::synced, at, {}}; }
        static Activity failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }
        static Activity offline() { return {Kind::offline, {}, {}}; }
        bool operator==(const Activity&) const = default;
    };

    struct LinkState {
        enum class Kind { idle, waiting, failed };
        Kind kind = Kind::idle;
        std::string code; // waiting
        std::string text; // failed

        static LinkState idle() { return {}; }
        static LinkState waiting(std::string code) { return {Kind::waiting, std::move(code), {}}; }
        static LinkState failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }
        bool operator==(const LinkState&) const = default;
    };

    // The relay the person picks on the card to sign in to: the maker's cloud (signed in on the
    // web), the server on this machine, or another server at an address they type.
    enum class Relay { ostrelCloud, thisComputer, other };

    // A sign-in with e-mail and password, on the server on this machine or another one.
    struct PasswordState {
        enum class Kind { idle, working, failed };
        Kind kind = Kind::idle;
        std::string text; // failed

        static PasswordState idle() { return {}; }
        static PasswordState working() { return {Kind::working, {}}; }
        static PasswordState failed(std::string text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const PasswordState&) const = default;
    };

    struct PairRequest {
        std::string device;
        std::string name;
        std::string code;
        std::string phoneKey;
        Bytes pairwise;
        bool operator==(const PairRequest&) const = default;
    };

    // What the Beam stage offers the record handling; absent while there is no stage, and then
    // nothing lands and no beam waits for a knock.
    struct BeamStageHooks {
        std::function<void(const BeamItem&, const std::string& from)> land;
        std::function<void(const BeamItem&, const std::string& from)> arm;
        std::function<bool(const std::string& id)> isArmed;
        std::function<void(const std::string& id)> disarm;
        std::function<void(const BeamTouch&)> touched;
        std::function<void(const BeamItem&)> quietly;
    };

    // What the agents' monitor knows now.
    struct AgentsNow {
        std::vector<AgentStatus> statuses;
        std::vector<AgentFinish> recent; // newest first
        bool ready = false;              // the first scan is done
    };

    // What the phone may start, and the start itself (the agents' launcher).
    struct Launching {
        // The agent kinds the launcher can start and the project folders it offers.
        std::function<std::pair<std::vector<AgentKind>, std::vector<std::string>>()> offer = nullptr;
        // Whether the launcher has a target of the kind.
        std::function<bool(AgentKind)> canStart = nullptr;
        // Whether the folder is among the launcher's projects and still one.
        std::function<bool(const std::string& folder)> offers = nullptr;
        // Starts the task; none when the prompt is empty.
        std::function<std::optional<AgentLauncher::Outcome>(AgentKind, const std::string& prompt,
                                                            const std::string& folder,
                                                            const std::optional<std::string>& resume)>
            start = nullptr;
    };

    struct Hosts {
        RunLoop& loop;
        // Where the settings live; none: a store of the service's own for the run.
        DefaultsStore* defaults = nullptr;
        // Where the session and the key set live; none: a keychain in memory for the run.
        std::shared_ptr<KeychainHost> keychain = nullptr;
        // What carries relay requests; none: the process-wide HTTP transport.
        std::shared_ptr<const CloudTransport> transport = nullptr;
        // The relay server on this machine; none: one in the data folder's "Cloud" on port
        // 8790 with the script installed beside the program.
        std::unique_ptr<LocalCloudServer> local = nullptr;
        std::filesystem::path applicationSupport = {};
        // The computer's name as people know it; none: the system's pretty host name, else the
        // host name.
        std::function<std::string()> computerName = nullptr;
        // Opens a web address in the default browser; none: xdg-open.
        std::function<void(const std::string& url)> openURL = nullptr;
        // Puts plain text on the clipboard, replacing what was there; none: nothing is put.
        std::function<void(const std::string& text)> pasteboard = nullptr;
        // Shows an island notice; none: notices are dropped.
        std::function<void(IslandNotice)> notify = nullptr;
        // How the phone takes part in agent questions (the answers mode, absent: not at all)
        // and whether agent results are wanted.
        std::function<void(std::optional<std::string> answers, bool results)> agentHooks = nullptr;
        // The proximity beacon's key; absent: the beacon is off.
        std::function<void(std::optional<SyncKey>)> beacon = nullptr;
        // Brings the pairing window forward once a phone's hello made a request.
        std::function<void()> showPairing = nullptr;
        // What the status report reads of the application (load, memory, battery, busy apps,
        // language, version); none, or nothing given (the model gone): no status goes out.
        std::function<std::optional<CloudReports::Machine>()> machine = nullptr;
        // The island's countdowns for the live report; none: no countdowns.
        std::function<std::vector<IslandTimer>()> timers = nullptr;
        // Whether the person is at the machine; none: the Linux session's.
        std::shared_ptr<SessionPresence> presence = nullptr;
        // The root of the kernel's figures (/proc), for the uptime.
        std::filesystem::path procRoot = "/proc";
        // The coding agents' pending permission questions; none: no questions.
        std::function<std::vector<AgentApprovals::Pending>()> pendingAsks = nullptr;
        // Hands the phone's answer to the approvals desk; true when it reached the agent.
        std::function<bool(const std::string& id, const std::string& choice, const std::optional<std::string>& words)>
            answerFromPhone = nullptr;
        // The clipboard history's items, newest first; none: no history, so nothing mirrored.
        std::function<std::vector<CloudReports::ClipItem>()> clipboard = nullptr;
        // What plays now; none, or nothing given: no track for the phone.
        std::function<std::optional<CloudReports::Playing>()> nowPlaying = nullptr;
        // The current track's lyrics; none: no lyrics.
        std::function<CloudReports::Lyrics()> lyrics = nullptr;
        // The default sound output; none, or nothing given (the model gone): no volume.
        std::function<std::optional<CloudReports::Output>()> output = nullptr;
        // Tells the playing app "toggle", "next" or "previous"; none: media commands do nothing.
        std::function<void(const std::string& verb)> mediaControl = nullptr;
        // Moves the current track to a fraction of its length.
        std::function<void(double fraction)> seek = nullptr;
        // Sets the default output's volume (0…1); none, or false (no output): nothing happens.
        std::function<bool(double volume)> setVolume = nullptr;
        // Today's usage per app; none, or nothing given (the model gone): no work report.
        std::function<std::optional<std::vector<CloudReports::Usage>>()> activity = nullptr;
        // The downloads in progress; none: no downloads.
        std::function<std::vector<CloudReports::Download>()> downloads = nullptr;
        // The coding agents' monitor; none: no agent rows and no finished runs.
        std::function<AgentsNow()> agents = nullptr;
        Launching launching = {};
        // The recorded results of finished runs, newest first; none: no results.
        std::function<std::vector<AgentResult>()> results = nullptr;
        // The shortest run, in minutes, whose end earns a "done" notice.
        std::function<double()> agentMinimumMinutes = nullptr;
        // The applications' entries and icons; none: those of the XDG data folders.
        std::shared_ptr<const CloudIcons> icons = nullptr;
        // The relay of the maker's cloud; empty: OstrelCloudAddress::current().
        std::string ostrelCloud = {};
        // The account page opened for the web sign-in; empty: the product site's
        // "/account.html". Only an https page is ever opened.
        std::string accountPage = {};
    };

    // Observable state; observers hear of every change of one.
    enum class Field {
        credentials, devices, activity, localState, link, request, keys, settings, password,
    };

    static constexpr std::string_view keyMobile = "cloudMobile";
    static constexpr std::string_view keyHandled = "cloudHandled";
    static constexpr std::string_view keyLocalServer = "cloudLocalServer";
    static constexpr std::string_view keyServer = "cloudServer";
    static constexpr std::string_view keyClipboard = "cloudClipboard";
    static constexpr std::string_view keyStatus = "cloudStatus";
    static constexpr std::string_view keyAgents = "cloudAgents";
    static constexpr std::string_view keyMedia = "cloudMedia";
    static constexpr std::string_view keyAgentTasks = "cloudAgentTasks";
    static constexpr std::string_view keyAgentAnswers = "cloudAgentAnswers";
    static constexpr std::string_view keyBeam = "cloudBeam";
    // The epoch from which phone records count only under the current key (after a renewal
    // that dropped a phone).
    static constexpr std::string_view keyCurrentOnly = "cloudCurrentKeyOnly";
    // The paired phones whose keyring the relay has not accepted yet; sent again at every
    // device refresh and sync start until it is.
    static constexpr std::string_view keyKeyringsOwed = "cloudKeyringsOwed";

    static constexpr std::size_t handledLimit = 400;
    static constexpr double firstWait = 0;
    static constexpr double longWait = 25;
    static constexpr double firstDelay = 2;
    static constexpr double longestDelay = 60;
    static constexpr double linkMinimumInterval = 2;
    static constexpr double linkGrace = 5;
    // A pairing secret never outlives this, whatever the relay says.
    static constexpr double secretLifetime = 900;
    static constexpr double beamFresh = 600;
    static constexpr double beamArmedFor = 180;
    static constexpr std::size_t inboxDetailLength = 80;
    // The push loop's rhythm.
    static constexpr double tickPause = 2;
    static constexpr int statusEvery = 15;
    static constexpr int workEvery = 30;
    static constexpr int devicesEvery = 300;
    static constexpr double statusMaxAge = 300;
    static constexpr std::size_t cpuHistoryLength = 30;

    explicit CloudService(Hosts hosts);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // --- state
    const std::optional<CloudCredentials>& credentials() const { return m_credentials; }
    const std::vector<CloudDevice>& devices() const { return m_devices; }
    // The relay answered with the account's devices since the sign-in or the start: until it
    // does (it may not answer at all), `devices()` is empty, not a list without phones.
    bool devicesListed() const { return m_devicesListed; }
    const Activity& activity() const { return m_activity; }
    const LocalCloudServer::State& localState() const { return m_localState; }
    const LinkState& link() const { return m_link; }
    const PasswordState& password() const { return m_password; }
    const std::optional<PairRequest>& request() const { return m_request; }
    // How many claims of a pairing code were refused, their hello not proving the link's secret:
    // each spent a code of the relay, so a shown link may be spent.
    std::uint64_t refusedClaims() const { return m_refusedClaims; }
    // How many phones were seen to claim a code and wait unallowed: each spent one.
    std::size_t claimsSeen() const { return m_claimsSeen.size(); }
    const std::optional<MacKeys>& keys() const { return m_keys; }
    const std::string& name() const { return m_name; }
    bool started() const { return m_started; }
    bool syncing() const { return m_engine != nullptr; }
    LocalCloudServer& local() { return *m_local; }
    const std::string& ostrelCloud() const { return m_ostrelCloud; }
    const std::string& accountPage() const { return m_accountPage; }
    // Ids of phone records acted on, oldest first.
    const std::vector<std::string>& handled();
    // Device ids of paired phones still owed their keyring.
    std::vector<std::string> keyringsOwed() const;

    // --- settings (each setter stores at once and runs its follow-up)
    bool useLocalServer() const { return m_useLocalServer; }
    void setUseLocalServer(bool value);
    const std::string& remoteAddress() const { return m_remoteAddress; }
    void setRemoteAddress(std::string value);
    bool syncClipboard() const { return m_syncClipboard; }
    void setSyncClipboard(bool value);
    bool syncStatus() const { return m_syncStatus; }
    void setSyncStatus(bool value);
    bool syncAgents() const { return m_syncAgents; }
    void setSyncAgents(bool value);
    bool syncMedia() const { return m_syncMedia; }
    void setSyncMedia(bool value);
    bool agentTasks() const { return m_agentTasks; }
    void setAgentTasks(bool value);
    const std::optional<std::string>& agentAnswers() const { return m_agentAnswers; }
    void setAgentAnswers(std::optional<std::string> value);
    bool beamNear() const { return m_beamNear; }
    void setBeamNear(bool value);

    // --- derived
    bool signedIn() const { return m_credentials.has_value(); }
    bool usesLocalServer() const;
    bool usesOstrelCloud() const;
    bool hasPhone() const;
    bool showsMobile() const;
    // The relay client of the session: its first relay address and token.
    std::optional<CloudClient> client() const;

    void chooseOstrelCloud();
    // The relay the settings choose: this computer, Ostrel Cloud, or another address.
    Relay relayChoice() const;
    // Picks the relay of the next sign-in. The server on this machine starts at once, so a
    // failure to start shows before anything is typed, and a web sign-in under way ends; another
    // address keeps the one typed before, never the cloud's.
    void chooseRelay(Relay relay);
    // A relay address as typed, cleaned to "scheme://host[:port]"; none when it is not one to
    // sign in to: a scheme other than https (http only for this machine: loopback or one of
    // `localHosts`, the addresses of its relay on the network), a user name, a path other than
    // "/", a query or a fragment.
    static std::optional<std::string> relayAddress(std::string_view typed, const std::vector<std::string>& localHosts);

    // --- life
    // Once: keeps the model, names the Mac, reads the keychain off the main thread and brings
    // the link up for a stored session.
    void start(AppModel* model);
    // The settings card appeared.
    void prepare();
    // Signed out with this computer's relay chosen, and that relay failed to start (its port
    // taken, say): it is started again. The card calls it every few seconds while it shows the
    // failure, so the relay is back soon after the port is free.
    void retryLocal();
    // Stops syncing and the relay server on this machine.
    void shutdown();
    // Re-reads the account's devices and acts on them (renewal, sync on or off, sign-out on a
    // refused session); `done` runs when it has finished.
    void refreshDevices(std::function<void()> done = nullptr);

    // --- sign-in
    void signInWithLink();
    void openLink(const std::string& code);
    void cancelLink();
    void signOut(std::function<void()> done = nullptr);
    // Signs in with an e-mail address and a password to the relay of choice: the server on this
    // machine (started first; when it knows no such account, the first sign-in makes it with the
    // server's own invitation) or the server at `address`, which becomes the remote address. The
    // password goes only to that relay and is not kept; the session goes to the keychain.
    // Nothing for Ostrel Cloud, whose sign-in is on the web. `done` runs when it has finished.
    void signInWithPassword(const std::string& email, const std::string& password, const std::string& address = {},
                            std::function<void()> done = nullptr);

    // --- pairing
    using LinkAnswer = base::Result<std::pair<PairLink, base::WallTime>, CloudError>;
    void pairingLink(std::function<void(LinkAnswer)> done);
    void allow(const PairRequest& request, std::function<void()> done = nullptr);
    void deny(const PairRequest& request, std::function<void()> done = nullptr);
    void remove(const CloudDevice& device, std::function<void()> done = nullptr);
    // The pairing window closed: phones that claimed a code and said no hello by then leave the
    // account at once. A hello still to come for the link the window showed is heard as before.
    void closePairing(std::function<void()> done = nullptr);

    // --- hooks other features set
    BeamStageHooks beamStage;
    // Whether the person may answer and the results are wanted, as last told to the agents.
    std::optional<std::string> phoneAnswersTold() const { return m_toldAnswers; }

    // --- coding agents and the phone
    // The pending questions changed: the agents report follows, and each new question is
    // announced once by a push notice (at once while the person is away, else 45 s later if
    // it is still waiting).
    void asksChanged();
    // A push notice with its sealed news, the visible title "PELMORA" and the body line of its
    // kind; nothing without a phone, a session or a sync key.
    void send(const PushNews& news, const std::optional<std::string>& collapse);
    // Carries out one command the phone sent and the service accepted.
    void run(const RemoteCommand& command);
    // The recorded results changed: the newest goes to the relay, and a long run finished while
    // the person is away is announced.
    void resultsChanged();
    static constexpr double askAwaySeconds = 30;
    static constexpr double askSecondLook = 45;
    static constexpr std::size_t newsSentLimit = 200;
    static constexpr double agentsCounterPause = 10;
    static constexpr double offerAge = 60;
    static constexpr double awayForNotices = 60;
    static constexpr double iconPause = 600;
    static constexpr std::size_t finishesKept = 8;
    const std::optional<AgentsReport>& pushedAgents() const { return m_pushedAgents; }

    // Locked, or no input for at least `seconds`.
    bool away(double seconds) const { return m_presence->away(seconds); }
    const std::vector<double>& cpuHistory() const { return m_cpuHistory; }
    const std::optional<std::pair<MacStatus, base::WallTime>>& pushedStatus() const { return m_pushedStatus; }
    const std::optional<LiveReport>& pushedLive() const { return m_pushedLive; }
    const std::map<std::string, ClipEntry>& pushedClips() const { return m_pushedClips; }
    const std::optional<MediaNow>& pushedMedia() const { return m_pushedMedia; }
    const std::optional<std::string>& pushedCover() const { return m_pushedCover; }
    const std::optional<LyricsReport>& pushedLyrics() const { return m_pushedLyrics; }
    const std::optional<WorkReport>& pushedWork() const { return m_pushedWork; }
    const std::vector<AgentsReport::Finish>& finishes() const { return m_finishes; }
    // An application's icon for the phone: none when it went out less than 10 minutes ago.
    std::optional<std::string> icon(const std::string& application);
    bool holdsMedia() const { return m_pushedMedia || m_pushedCover || m_pushedLyrics; }
    // The free and total bytes of the volume at `path`.
    static std::optional<MacStatus::Disk> disk(const std::string& path = "/");
    // Seconds since boot from "uptime" under the kernel's figures.
    static std::optional<double> uptime(const std::filesystem::path& procRoot);

    // The text shown when the keychain refused to store what the link needs.
    static std::string keychainFailedText();

private:
    struct Task {
        std::stop_source stop;
        Timer timer;
        bool cancelled() const { return stop.stop_requested(); }
        void cancel() {
            stop.request_stop();
            timer.cancel();
        }
    };
    using TaskPtr = std::shared_ptr<Task>;
    struct Worker;

    // Runs `work` on a thread of its own, then `then` with its answer on the main thread, unless
    // the task was cancelled meanwhile or the service is gone.
    template <class R>
    void offMain(const TaskPtr& task, std::function<R(std::stop_token)> work, std::function<void(R)> then);
    // The pause of a task, on the run loop's clock.
    void pause(const TaskPtr& task, double seconds, std::function<void()> then);

    void changed(Field field);
    void readSettings();
    void storeBool(std::string_view key, bool value);
    void updateAgentHooks();
    void updateBeacon();
    base::WallTime now() const { return m_loop.now(); }

    bool prepareKeys(const std::string& email);
    bool saveKeys(const MacKeys& keys);
    void beginSync();
    void stopSync();
    // Ends the sync run without touching what the relay on this machine serves.
    void endSync();
    // The relay on this machine serves the local network while this machine syncs through it.
    void updateNetwork();
    void afterAccount(CloudResult<CloudAccountInfo> answer, std::function<void()> done);
    void decideSync();
    void forget(Activity activity);
    void keep(const CloudSession& session, const std::string& server, std::function<void(bool)> done);
    void linkStep(const TaskPtr& task, CloudLink link, base::WallTime deadline);
    void linkFailed(const CloudError& error);
    void passwordFailed(std::string text, const std::function<void()>& done);
    // The hosts of the addresses under which the network reaches the relay on this machine.
    std::vector<std::string> localRelayHosts() const;
    // A client of `server`, told this machine's relay addresses when the server is one of them.
    CloudClient relayClient(const std::string& server, std::optional<std::string> token) const;
    void startLocal();

    void renewKeys(std::set<std::string> without, std::function<void()> done);
    std::optional<CloudRecord> keyring(const PairPeer& peer, const MacKeys& keys) const;
    void owe(const std::vector<std::string>& devices, bool owed);
    // Uploads keyrings of `devices` (and what rides with them); they stay owed unless the relay
    // accepts them under the key they were sealed with.
    void uploadKeyrings(std::vector<CloudRecord> records, std::vector<std::string> devices, std::function<void()> then);
    // Sends the keyrings still owed, unless a send of them is under way.
    void payKeyrings(std::function<void()> then);
    void hear(const PairHello& hello, const std::string& device);
    // A device whose claim did not prove the secret: removed with its session and hello at once,
    // and never shown among the devices.
    void refuse(const std::string& device);
    void removeClaimant(const std::string& device);
    bool firstTime(const std::string& id);
    void dropExpiredSecrets();
    static LinkAnswer refusal(CloudError error);

    // The sync run loop of one engine.
    void run(const TaskPtr& task, std::shared_ptr<SyncEngine> engine);
    void firstPull(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::shared_ptr<double> delay);
    void longPoll(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::shared_ptr<double> delay);
    void noteOwn(const std::vector<SyncChange>& changes);
    void removeStale(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::function<void()> then);
    void failed(const TaskPtr& task, const CloudError& error, std::shared_ptr<double> delay,
                std::function<void(bool end)> then);
    void apply(const TaskPtr& task, std::shared_ptr<SyncEngine> engine,
               std::shared_ptr<std::vector<SyncChange>> changes, std::size_t index, std::function<void()> then);
    // One change; `next` runs when its relay request, if any, has been answered.
    void applyOne(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, const SyncChange& change,
                  std::function<void()> next);
    void engineCall(const TaskPtr& task, std::function<void(SyncEngine&, std::stop_token)> call,
                    std::shared_ptr<SyncEngine> engine, std::function<void()> then);
    std::optional<std::string> senderName(const std::string& device) const;
    bool fromPeer(const std::optional<std::string>& device) const;
    void inbox(const InboxMessage& message);

    // The push loop of one engine: a tick, then a pause, until its task is cancelled.
    void pushTick(const TaskPtr& task, std::shared_ptr<SyncEngine> engine, std::int64_t tick);
    void pushLive(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushAgents(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushClips(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushMedia(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushWork(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushLyrics(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::optional<std::string> track,
                    std::function<void()> then);
    void sendCover(const std::shared_ptr<SyncEngine>& engine, const QImage& image, const std::string& track);
    void dropMedia(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    std::optional<AgentsReport::Launch> launchOffer(base::WallTime now);
    void startTask(const RemoteCommand& command);
    std::optional<std::string> frontApp(const std::string& language) const;
    void removeRecords(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::string kind,
                       std::vector<std::string> ids, std::function<void(bool removed)> then);
    void pushStatus(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::function<void()> then);
    void pushItems(const TaskPtr& task, const std::shared_ptr<SyncEngine>& engine, std::vector<SyncItem> items,
                   std::function<void(bool sent)> then);

    RunLoop& m_loop;
    std::unique_ptr<MemoryDefaults> m_ownDefaults;
    DefaultsStore* m_defaults = nullptr;
    std::shared_ptr<KeychainHost> m_keychain;
    CloudVault m_vault;
    std::shared_ptr<const CloudTransport> m_transport;
    std::unique_ptr<LocalCloudServer> m_local;
    std::function<std::string()> m_computerName;
    std::function<void(const std::string&)> m_openURL;
    std::function<void(const std::string&)> m_pasteboard;
    std::function<void(IslandNotice)> m_notify;
    std::function<void(std::optional<std::string>, bool)> m_agentHooks;
    std::function<void(std::optional<SyncKey>)> m_beacon;
    std::function<void()> m_showPairing;
    std::function<std::optional<CloudReports::Machine>()> m_machine;
    std::function<std::vector<IslandTimer>()> m_timers;
    std::shared_ptr<SessionPresence> m_presence;
    std::filesystem::path m_procRoot;
    std::vector<double> m_cpuHistory;
    std::function<std::vector<AgentApprovals::Pending>()> m_pendingAsks;
    std::function<bool(const std::string&, const std::string&, const std::optional<std::string>&)> m_answerFromPhone;
    std::function<std::vector<CloudReports::ClipItem>()> m_clipboard;
    std::function<std::optional<CloudReports::Playing>()> m_nowPlaying;
    std::function<CloudReports::Lyrics()> m_lyrics;
    std::function<std::optional<CloudReports::Output>()> m_output;
    std::function<void(const std::string&)> m_mediaControl;
    std::function<void(double)> m_seek;
    std::function<bool(double)> m_setVolume;
    std::function<std::optional<std::vector<CloudReports::Usage>>()> m_usage;
    std::function<std::vector<CloudReports::Download>()> m_downloads;
    std::function<AgentsNow()> m_agents;
    Launching m_launching;
    std::function<std::vector<AgentResult>()> m_results;
    std::function<double()> m_agentMinimumMinutes;
    std::shared_ptr<const CloudIcons> m_appIcons;
    std::set<std::string> m_newsSent;
    bool m_pushingAgents = false;
    bool m_payingKeyrings = false;
    std::string m_ostrelCloud;
    std::string m_accountPage;

    std::optional<CloudCredentials> m_credentials;
    std::vector<CloudDevice> m_devices;
    bool m_devicesListed = false;
    Activity m_activity;
    LocalCloudServer::State m_localState;
    LinkState m_link;
    TaskPtr m_linkTask;
    PasswordState m_password;
    TaskPtr m_passwordTask;
    bool m_useLocalServer = false;
    std::string m_remoteAddress;
    bool m_syncClipboard = true;
    bool m_syncStatus = true;
    bool m_syncAgents = true;
    bool m_syncMedia = true;
    bool m_agentTasks = false;
    std::optional<std::string> m_agentAnswers;
    bool m_beamNear = true;
    std::optional<PairRequest> m_request;
    std::optional<MacKeys> m_keys;
    AppModel* m_model = nullptr;
    std::vector<TaskPtr> m_loops;

    // What the relay already holds of the Mac's own reports, read by the push loop.
    std::map<std::string, ClipEntry> m_pushedClips;
    std::optional<std::pair<MacStatus, base::WallTime>> m_pushedStatus;
    std::optional<AgentsReport> m_pushedAgents;
    std::optional<WorkReport> m_pushedWork;
    std::optional<MediaNow> m_pushedMedia;
    std::optional<LiveReport> m_pushedLive;
    std::optional<LyricsReport> m_pushedLyrics;
    std::optional<std::string> m_pushedCover;
    std::vector<AgentsReport::Finish> m_finishes;
    std::optional<std::vector<AgentFinish>> m_seenFinishes;
    std::optional<std::pair<AgentsReport::Launch, base::WallTime>> m_offered;
    std::optional<std::pair<std::string, std::optional<std::string>>> m_cover;
    std::map<std::string, std::string> m_icons;
    std::map<std::string, base::WallTime> m_iconsSent;

    std::optional<std::vector<std::string>> m_handled;
    struct Secret {
        Bytes secret;
        base::WallTime expires;
    };
    std::vector<Secret> m_secrets;
    // The secret behind the waiting request, dropped once that pairing is allowed.
    std::optional<Bytes> m_requestSecret;
    std::set<std::string> m_heard;
    std::set<std::string> m_refused;
    // Phones that claimed a code and are not allowed: never shown as phones.
    std::set<std::string> m_claimants;
    std::set<std::string> m_claimsSeen;
    std::uint64_t m_refusedClaims = 0;
    std::shared_ptr<SyncEngine> m_engine;
    bool m_started = false;
    std::string m_name = "Computer";
    std::optional<std::string> m_toldAnswers;
    bool m_toldResults = false;
    std::optional<std::optional<SyncKey>> m_beaconKey;

    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<Worker> m_workers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
