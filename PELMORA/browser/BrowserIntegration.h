// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::browser {

// Installs the browser extension's side: copies of the shipped extension that the person loads
// into a Chromium-family browser or into Firefox, and the native-messaging host manifest in each
// such browser's folder (also those of the snap and flatpak packages), naming this executable. Nothing here
// reports an error; a failure leaves what was.
class BrowserIntegration {
public:
    static constexpr const char* kHostName = "com.pelmora.bridge";

    struct Places {
        std::filesystem::path source;     // the shipped extension (share/PELMORA/Extension)
        std::filesystem::path folder;     // the copy: the data folder's Extension
        std::filesystem::path config;     // $XDG_CONFIG_HOME, else ~/.config
        std::filesystem::path executable; // this program
        std::filesystem::path home = {};  // the snap and flatpak folders are under it; none: not served
        std::filesystem::path firefoxSource = {}; // the extension's Firefox build (share/PELMORA/Extension-Firefox)
        std::filesystem::path firefoxFolder = {}; // its copy: the data folder's Extension-Firefox
    };
    static Places places();

    // The browsers' folders under the configuration folder, in this order, with the program
    // that starts each and its extensions page.
    struct Browser {
        std::string folder;
        std::string program;
        std::string page;
        std::string name; // as the host names it
    };
    static const std::vector<Browser>& browsers();
    // Firefox, after them: its programs, in the order looked for, and its page for add-ons
    // loaded from a folder.
    static const std::vector<Browser>& firefoxes();

    // The folders a browser keeps its profiles in, each served with a "NativeMessagingHosts"
    // folder once it exists: the configuration folder's, then the snap's and flatpak's.
    static std::vector<std::filesystem::path> profileFolders(const Places& places);

    // Where a browser looks for the host's manifest, and what shows that it is used here.
    struct HostFolder {
        std::vector<std::filesystem::path> signs; // any of them present: the browser has run
        std::filesystem::path manifests;          // the folder the manifest goes into
        bool firefox = false;                     // Firefox's form of the manifest
    };
    // Every Chromium-family profile folder's, then Firefox's: the person's (its profiles are
    // under ~/.mozilla, or in the configuration folder's "mozilla" since it follows XDG, while it
    // reads manifests from ~/.mozilla alone), the snap's and the flatpak's.
    static std::vector<HostFolder> hostFolders(const Places& places);

    // Refreshes the copy and registers the host. Any thread.
    static void prepare(const Places& places = BrowserIntegration::places());
    // Writes the host manifest into each present profile folder where it is missing or differs.
    static void writeManifests(const Places& places);
    // Shows the copy in the file manager, making it first when it is missing.
    static void revealFolder(const Places& places = BrowserIntegration::places());

    // The page that says how to load the extension, in the person's language.
    struct Help {
        std::string title;
        std::vector<std::string> steps;
        std::string language = "en";
        // Firefox's steps instead, when the page opens in Firefox: its add-ons page, the Firefox
        // build's manifest to choose there, and the rest.
        std::vector<std::string> firefoxSteps = {};
    };
    static std::string helpPage(const Help& help, const std::string& extensionsPage, const std::filesystem::path& folder);
    // Registers the host and shows the copy, then opens the help page, written beside the copy,
    // in the named browser (as the host names it), else in the first one installed (a browser
    // opens no page of its own from a command line); with none installed only the copy is shown.
    static void openExtensionsPage(const std::optional<std::string>& browser, const Help& help,
                                   const Places& places = BrowserIntegration::places());
    // What that runs after registering the host and writing the page: the browser's program and
    // the page's address; none when no listed browser is installed.
    static std::optional<std::vector<std::string>> helpCommand(const std::optional<std::string>& browser,
                                                               const Help& help, const Places& places);
    static std::filesystem::path helpFile(const Places& places) { return places.folder.parent_path() / "ExtensionHelp.html"; }
    // The first installed browser's program on the PATH (Chromium's family, then Firefox),
    // preferring the named one; none when no listed browser is installed.
    static std::optional<std::pair<Browser, std::filesystem::path>> preferredBrowser(const std::optional<std::string>& name);
    // Every listed browser whose program is on the PATH, in that order (one Firefox), each with
    // its program's path.
    static std::vector<std::pair<Browser, std::filesystem::path>> installedBrowsers();
    // The Firefox build packed for installing for good, beside the build it is made from.
    static std::filesystem::path firefoxPackage(const Places& places) {
        return places.firefoxSource.empty() ? std::filesystem::path() : places.firefoxSource.parent_path() / "pelmora-bridge.xpi";
    }
    // The 32-letter identifier Chromium derives from the manifest's "key".
    static std::optional<std::string> extensionID(const std::filesystem::path& manifest);
    // SHA-256 of the folder's files and their relative paths, leaving out ".DS_Store" files
    // and "_metadata".
    static std::optional<std::string> fingerprint(const std::filesystem::path& folder);
    // The host manifest's bytes for that identifier and program.
    static std::string hostManifest(const std::string& id, const std::filesystem::path& executable);
    // The Firefox extension's id, from the manifest's "browser_specific_settings".
    static std::optional<std::string> geckoID(const std::filesystem::path& manifest);
    // Firefox's host manifest for that extension and program.
    static std::string firefoxManifest(const std::string& id, const std::filesystem::path& executable);
};

// Keeps the host manifests in place while the program runs: a browser started for the first
// time after the program makes its folder then, and a manifest removed is missed at once. The
// nearest present folder on the way to each profile folder is watched through inotify; each
// burst of changes writes what is missing kSettle after its first event. Main thread only.
class ManifestWatch {
public:
    // Asks the owner's event loop to call `readable` whenever the descriptor has data; the
    // returned handle stops that when it goes. Without one, the owner calls pump() itself.
    using WatchDescriptor = std::function<std::shared_ptr<void>(int fd, std::function<void()> readable)>;
    struct Hosts {
        RunLoop& loop;
        BrowserIntegration::Places places;
        WatchDescriptor watch = nullptr;
    };
    static constexpr Duration kSettle = std::chrono::milliseconds(250);
    // A folder that could not be watched is tried again this often.
    static constexpr Duration kRetry = std::chrono::seconds(5);

    explicit ManifestWatch(Hosts hosts);
    ~ManifestWatch();
    // The running program's: the real places, its event loop telling of the changes.
    static std::unique_ptr<ManifestWatch> forProgram(RunLoop& loop);
    ManifestWatch(const ManifestWatch&) = delete;
    ManifestWatch& operator=(const ManifestWatch&) = delete;

    // Writes the manifests and begins watching; nothing when it watches already.
    void start();
    // Reads the queued changes and schedules the writing they call for.
    void pump();
    // The folders watched now, in order.
    std::vector<std::filesystem::path> watched() const;
    bool pending() const { return m_scheduled; }

private:
    void refresh();

    Hosts m_hosts;
    int m_fd = -1;
    std::shared_ptr<void> m_readable;
    std::map<int, std::filesystem::path> m_watches;
    Timer m_pending;
    bool m_scheduled = false;
    Timer m_retry;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora::browser
