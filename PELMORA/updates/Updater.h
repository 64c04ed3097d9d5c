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
    // The release document; https only. Empty: this copy is updated the way it was installed
    // (its package manager), and the updater asks nothing.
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
// unpacks, checks the unpacked application's manifest, copies it beside the installed folder and
// puts it in that folder's place in one step; a short shell script waits for this process to
// end, removes the old copy and starts the new one. Main thread
// only; the network and the files are handled on threads of their own whose results come back
// through the run loop.
class Updater {
public:
    struct State {
        enum class Kind : std::uint8_t { idle, checking, upToDate, available, downloading, installing, failed };
        // Why a check or an installation failed, for the words the card shows.
        enum class Problem : std::uint8_t {
            none,
            general,  // anything else: try later, or get it from the site
            offline,  // the feed could not be reached at all
            notNewer, // the signed copy names another version than the release, or not a newer one
        };
        Kind kind = Kind::idle;
        std::string version; // for available, downloading and installing
        Problem problem = Problem::none; // for failed

        static State idle() { return {}; }
        static State checking() { return {Kind::checking, {}}; }
        static State upToDate() { return {Kind::upToDate, {}}; }
        static State available(std::string v) { return {Kind::available, std::move(v)}; }
        static State downloading(std::string v) { return {Kind::downloading, std::move(v)}; }
        static State installing(std::string v) { return {Kind::installing, std::move(v)}; }
        static State failed(Problem why = Problem::general) { return {Kind::failed, {}, why}; }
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

    // The options this build gives: the feed and the key whoever built it set (none by default),
    // and the team.
    static UpdaterOptions buildOptions();
    // Whether these options can ever install anything: an https feed and a whole key.
    static bool configured(const UpdaterOptions& options);
    bool configured() const { return configured(m_options); }

    Updater(RunLoop& loop, DefaultsStore& defaults, UpdaterOptions options);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The updater the program made; none before.
    static Updater* shared();

    // Finishes or undoes what an interrupted swap left beside the installed folder, then arms the
    // automatic checks: 30 s after launch, then every six hours. Without a feed and a key it
    // only tidies.
    void start();
    bool started() const { return m_timer.active(); }
    // Shows a state as if the updater had reached it, asking and installing nothing: the panel
    // pictures and the card's tests draw every state this way.
    void preview(State state) { setState(std::move(state)); }
    // Asks the feed for the newest release; never while busy, never unless configured.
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
    // The version the folder's manifest names; none when it names none.
    static std::optional<std::string> manifestVersion(const std::filesystem::path& folder);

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

    // Where the new copy is made, beside the installed folder, and where the old copy goes once
    // the two have changed places.
    static std::filesystem::path freshPlace(const std::filesystem::path& installed);
    static std::filesystem::path oldPlace(const std::filesystem::path& installed);
    // Copies the verified application into its place beside the installed folder and writes it
    // to the disk; false (and nothing left beside) when it cannot.
    static bool placeBeside(const std::filesystem::path& app, const std::filesystem::path& installed);
    // Puts the copy made beside in place of the installed folder in one step (the two names
    // change places, so there is a complete installation at every moment, a power cut included)
    // and moves the old copy to oldPlace(). False, with the installed folder as it was, when the
    // file system cannot exchange two names.
    static bool exchange(const std::filesystem::path& installed);
    // The inverse of exchange(), for a swap that cannot go on: the old copy back in place.
    static bool undoExchange(const std::filesystem::path& installed);
    // At a start: a copy beside that never took its place (an interrupted copy) goes, and so
    // does an old copy that a finished exchange left; the installed folder itself is never
    // touched. Only beside a folder that is this application.
    static void tidy(const std::filesystem::path& installed, std::string_view team,
                     const std::filesystem::path& executable = "bin/PELMORA");

    // The swap's last steps, after the new copy is in place: waits for $1 to end, removes the
    // old copy $2 and the work folder $3 and starts the executable $4. Values travel as
    // arguments, never in the text.
    static std::string swapScript();
    static std::vector<std::string> swapArguments(const std::string& shell, int pid,
                                                  const std::filesystem::path& installed,
                                                  const std::filesystem::path& work,
                                                  const std::filesystem::path& executable);

private:
    void received(const std::optional<Release>& release, bool quietly, State::Problem problem);
    void unpacked(std::optional<std::filesystem::path> work, bool placed, State::Problem problem,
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
