// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The clipboard history as other features reach it through the hub: its newest entries, an
// entry's whole text, and a pause around a feature's own use of the clipboard. Main thread.
class ClipboardFeed {
public:
    struct Entry {
        std::string id;
        std::string kind; // "text", "link", "image", "files", "color"
        std::optional<std::string> text;
        bool longText = false;
        std::optional<std::string> appName;
        base::WallTime date{};
        bool pinned = false;
        std::string title;              // the one-line label of lists
        std::vector<std::string> files; // the paths of a "files" entry
    };

    virtual ~ClipboardFeed() = default;
    // Newest first, at most `count`.
    virtual std::vector<Entry> newest(std::size_t count) const = 0;
    // The entry's whole text (a long text from its file); empty for an unknown id.
    virtual std::string fullText(const std::string& id) const = 0;
    // Puts the entry back on the clipboard and pastes it into the application in front; an unknown
    // id does nothing.
    virtual void pasteEntry(const std::string& id) = 0;
    // While paused nothing is recorded; resuming takes what the clipboard holds then as seen.
    virtual void pauseRecording(bool paused) = 0;
};

} // namespace pelmora
