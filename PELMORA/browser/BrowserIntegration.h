// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::browser {

// Installs the browser extension's side: a copy of the shipped extension that the person loads
// into a Chromium-family browser, and the native-messaging host manifest in each such browser's
// folder, naming this executable. Nothing here reports an error; a failure leaves what was.
class BrowserIntegration {
public:
    static constexpr const char* kHostName = "com.pelmora.bridge";

    struct Places {
        std::filesystem::path source;     // the shipped extension (share/PELMORA/Extension)
        std::filesystem::path folder;     // the copy: the data folder's Extension
        std::filesystem::path config;     // $XDG_CONFIG_HOME, else ~/.config
        std::filesystem::path executable; // this program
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

    // Refreshes the copy and registers the host. Any thread.
    static void prepare(const Places& places = BrowserIntegration::places());
    // Shows the copy in the file manager, making it first when it is missing.
    static void revealFolder(const Places& places = BrowserIntegration::places());
    // Shows the copy, then opens the extensions page of the named browser (as the host names
    // it), else of the first one installed; with none installed only the copy is shown.
    static void openExtensionsPage(const std::optional<std::string>& browser,
                                   const Places& places = BrowserIntegration::places());
    // The first installed browser's program on the PATH, preferring the named one; none when no
    // listed browser is installed.
    static std::optional<std::pair<Browser, std::filesystem::path>> preferredBrowser(const std::optional<std::string>& name);
    // The 32-letter identifier Chromium derives from the manifest's "key".
    static std::optional<std::string> extensionID(const std::filesystem::path& manifest);
    // SHA-256 of the folder's files and their relative paths, leaving out ".DS_Store" files
    // and "_metadata".
    static std::optional<std::string> fingerprint(const std::filesystem::path& folder);
    // The host manifest's bytes for that identifier and program.
    static std::string hostManifest(const std::string& id, const std::filesystem::path& executable);
};

} // namespace pelmora::browser
