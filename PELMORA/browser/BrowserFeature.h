// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandNotice.h"

#include <filesystem>
#include <memory>

namespace pelmora {

class FeatureHub;

namespace browser {
class DownloadWatcher;
}

// The browser area in the running program: its maker gives the hub the download watcher on the
// person's downloads folder, watching while the island and its downloads are on, with a notice
// for each download that finishes.
class BrowserFeature {
public:
    // Installs the maker; once, before the hub starts.
    static void install();
    // What the maker keeps for the hub's life: the watcher, wired to the hub; `folder` empty
    // watches the XDG downloads folder.
    static std::shared_ptr<void> make(FeatureHub& hub, const std::filesystem::path& folder = {});
    // The notice of a finished download; its button opens the file.
    static IslandNotice finishedNotice(browser::DownloadWatcher& watcher, const std::filesystem::path& file);
};

} // namespace pelmora
