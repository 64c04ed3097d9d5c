// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandNotice.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <Base/HttpClient.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmora {

struct UpdaterOptions {
    // The release document; https only.
    std::string feed;
    // The Ed25519 public key (32 bytes as 64 hex digits) whose signature an archive must carry.
    // Empty: nothing can be installed.
    std::string publicKey;
    // The team that builds the application, as its manifest names it.
    std::string team;
    // Trusted certificate authorities in place of the system's (tests); empty: the system's.
    std::string caFile;
    // The installed application folder; empty: the one holding the running executable.
    std::filesystem::path installFolder;
    // The executable inside it, started again after the swap.
    std::filesystem::path executable = "bin/PELMORA";
    // Where the private work folder of an installation is made; empty: the system's.
    std::filesystem::path temporaryFolder;
    // The version of this copy a release must be newer than; empty: the build's (current()).
    std::string version;
    // The process the swap waits for; 0: this one.
    int waitFor = 0;
    std::string shell = "/bin/sh";

    std::chrono::milliseconds feedTimeout{std::chrono::seconds{20}};
    std::uint64_t maxFeedBytes = 1024 * 1024;
    std::chrono::milliseconds archiveTimeout{std::chrono::minutes{30}};
    std::chrono::milliseconds stallTimeout{std::chrono::seconds{60}};
    std::uint64_t maxArchiveBytes = 1024ULL * 1024 * 1024;

    // Posts the notice of a new release (the hub's notify).
    std::function<void(IslandNotice)> notify;
    // Asks the application to quit through its normal shutdown.
    std::function<void()> quit;
};

// Keeps the application up to date: asks the release feed for a newer version, announces it
// once per version, and on request downloads the archive and its signature, verifies both,
// unpacks, checks the unpacked application's manifest and swaps the installed folder through a
// short shell script that waits for this process to end and starts the new copy. Main thread
// only; the network and the files are handled on threads of their own whose results come back
// through the run loop.
class Updater {
public:
    struct State {
        enum class Kind : std::uint8_t { idle, checking, upToDate, available, downloading, installing, failed };
        Kind kind = Kind::idle;
        std::string version; // for available, downloading and installing

        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}}; }
        static State upToDate() { return {Kind::upToDate, {}}; }
        static State available(std::string v) { return {Kind::available, std::move(v)}; }
        static State downloading(std::string v) { return {Kind::downloading, std::move(v)}; }
        static State installing(std::string v) { return {Kind::installing, std::move(v)}; }
        static State failed() { return {Kind::failed, {}}; }
        bool operator==(const State&) const = default;
    };

    static constexpr std::string_view kAnnouncedKey = "updateAnnounced";
    static constexpr std::string_view kIdentifier = "com.pelmora.menu";
    // The manifest at the top of an application folder.
    static constexpr std::string_view kManifest = "manifest.json";
    // The application folder's name inside a release archive.
    static constexpr std::string_view kAppFolder = "PELMORA";
    static constexpr std::chrono::seconds kFirstCheck{30};
    static constexpr std::chrono::seconds kCheckInterval{21'600};

    // The options this build gives: the feed on its web site, its key and team.
    static UpdaterOptions buildOptions();

    Updater(RunLoop& loop, DefaultsStore& defaults, UpdaterOptions options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The updater the program made; none before.
    static Updater* shared();

    // Arms the automatic checks: 30 s after launch, then every six hours.
    void start();
    bool started() const { return m_timer.active(); }
    // Shows a state as if the updater had reached it, asking and installing nothing: the panel
    // pictures and the card's tests draw every state this way.
    void preview(State state) { setState(std::move(state)); }
    // Asks the feed for the newest release; never while busy.
    void check(bool quietly);
    // Installs the version that is available; does nothing in any other state.
    void install();

    const State& state() const { return m_state; }
    bool busy() const;
    const std::optional<std::string>& archive() const { return m_archive; }
    // Whether a request to the feed is on its way (a quiet one leaves the state alone).
    bool asking() const { return m_checkRunning; }
    // This application's version.
    static std::string current();

    // Called after every change of the state.
    int observe(std::function<void()> changed);
    void unobserve(int id);

    // True when a is newer than b: dot-separated whole numbers, a missing place counting 0.
    static bool isNewer(std::string_view a, std::string_view b);
    // The tag without the "v" and "V" at either end.
    static std::string versionOfTag(std::string_view tag);
    // Whether the folder is this application of this team: its manifest names both, and its
    // executable is a file of its own. Links are never followed.
    static bool isPELMORA(const std::filesystem::path& folder, std::string_view team,
                          const std::filesystem::path& executable = "bin/PELMORA");

    struct Asset {
        std::string name;
        std::string address;
    };
    struct Release {
        std::string tag;
        std::vector<Asset> assets;
    };
    // The release document; none when a field is missing or of the wrong kind.
    static std::optional<Release> parseRelease(std::string_view body);
    // The first asset whose name ends in ".zip", exactly so.
    static const Asset* chooseArchive(const Release& release);
    // The archive's signature: the asset named as it with ".sig" after.
    static const Asset* chooseSignature(const Release& release, const Asset& archive);

    // The swap: waits for $1 to end, moves the installed folder $2 aside, copies the new one
    // $3 into its place (or puts the old one back), removes the work folder $4 and starts the
    // executable $5 of whichever folder is in place. Values travel as arguments, never in the
    // text.
    static std::string swapScript();
    static std::vector<std::string> swapArguments(const std::string& shell, int pid,
                                                  const std::filesystem::path& installed,
                                                  const std::filesystem::path& fresh,
                                                  const std::filesystem::path& work,
                                                  const std::filesystem::path& executable);

private:
    void received(const std::optional<Release>& release, bool quietly);
    void unpacked(std::optional<std::filesystem::path> work, std::optional<std::filesystem::path> app,
                  const std::string& version);
    void setState(State state);
    std::optional<std::filesystem::path> installedFolder() const;

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    UpdaterOptions m_options;
    base::HttpClient m_client;
    State m_state;
    std::optional<std::string> m_archive;
    std::optional<std::string> m_signature;
    bool m_checkRunning = false;
    bool m_visibleWaiting = false;
    Timer m_first;
    Timer m_timer;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    std::jthread m_checkWorker;   // last: joined before the rest goes away
    std::jthread m_installWorker; // likewise
};

} // namespace pelmora
