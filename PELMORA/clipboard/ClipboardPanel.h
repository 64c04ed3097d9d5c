// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipboardBrowser.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace pelmora {

class ClipboardHistory;
class RunLoop;

// The floating clipboard panel over the history: opens on an empty search with every kind and the
// first row, reads the keys while it is open and pastes the chosen entry into the application in
// front. The window is reached through `Hooks`, so the panel itself is plain. Main thread.
class ClipboardPanel {
public:
    static constexpr int width = 780;
    static constexpr int height = 500;

    struct Hooks {
        // Shows the window at the spotlight frame taking the keyboard; hides it with a fade.
        std::function<void()> show;
        std::function<void()> hide;
        // The list state changed: the views draw again.
        std::function<void()> changed;
        // Puts the entry on the clipboard and pastes it into the front application; none: the
        // history's own paste.
        std::function<void(const ClipItem&, bool plain)> paste;
    };

    ClipboardPanel(ClipboardHistory& history, Hooks hooks);
    ~ClipboardPanel();
    ClipboardPanel(const ClipboardPanel&) = delete;
    ClipboardPanel& operator=(const ClipboardPanel&) = delete;

    ClipboardBrowser& browser() { return m_browser; }
    bool isOpen() const { return m_open; }
    void open();
    void close();
    void toggle();
    // True when the panel used the key up; false lets it reach the search field.
    bool key(const ClipboardBrowser::Key& key);
    // Closes the panel, then pastes the entry (double click, the preview's buttons).
    void paste(const ClipItem& item, bool plain);

    // The panel in an overlay window on the desktop, over the history.
    static std::unique_ptr<ClipboardPanel> onDesktop(RunLoop& loop, ClipboardHistory& history);
    // Writes "panels-clipboard.png": the panel over the sample history, without touching the
    // person's own, and "panels-clipboard-no-compositor.png": the same as it stands where no
    // compositor runs. False when a picture could not be written.
    static bool dump(const std::filesystem::path& folder);

private:
    ClipboardHistory& m_history;
    Hooks m_hooks;
    ClipboardBrowser m_browser;
    bool m_open = false;
    int m_observer = 0;
};

} // namespace pelmora
