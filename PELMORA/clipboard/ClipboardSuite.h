// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipboardHistory.h"

#include "host/Pasteboard.h"
#include "host/RunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace pelmora {

class DiskImageInstaller;
class FinderTweaks;
class HotKeyCenter;
class ShelfPanel;
class SuiteSettings;

// The clipboard's features: the history on the desktop's clipboard and its two shortcuts,
// Ctrl+Alt+V for the clipboard panel and Ctrl+Alt+Shift+V for pasting the clipboard as plain
// text, the file manager's key tweaks, the disk-image installer, and the shelf's panel with its
// shake gesture. Made when the hub starts and kept outside it; the settings pass applies it. Main thread.
class ClipboardSuite {
public:
    // The floating panel over the history; without one its key does nothing.
    struct Panel {
        std::function<void()> toggle = nullptr;
        std::function<void()> open = nullptr;
        std::function<void()> close = nullptr;
    };

    static constexpr const char* panelKey = "clipboard.panel";
    static constexpr const char* plainKey = "clipboard.plain";

    ClipboardSuite(RunLoop& loop, std::unique_ptr<Pasteboard> board, const std::filesystem::path& folder,
                   ClipboardHistory::Hooks hooks, HotKeyCenter& keys);
    ~ClipboardSuite();
    ClipboardSuite(const ClipboardSuite&) = delete;
    ClipboardSuite& operator=(const ClipboardSuite&) = delete;

    // Makes the suite on the desktop's clipboard when the hub starts, puts its history in the
    // hub's slot and adds its apply and shutdown steps.
    static void install();
    // The suite made last, while it lives (the hub's, in the program); nullptr otherwise.
    static ClipboardSuite* shared();

    ClipboardHistory& history() { return m_history; }
    Pasteboard& board() { return *m_board; }
    Panel panel;
    // The file manager's cut, F2 and picture paste; none: those keys are left alone.
    std::unique_ptr<FinderTweaks> finder;
    // Offers the application of a newly mounted disk image; none: mounts are not followed.
    std::unique_ptr<DiskImageInstaller> installer;
    // The shelf's floating panel; none: shaking a drag opens nothing.
    std::unique_ptr<ShelfPanel> shelfPanel;

    // Starts or stops the history, sets its limit and follows the two shortcuts' switches; a
    // shortcut the desktop refused is tried again at the next pass. Shaking a drag opens the
    // shelf's panel while both "shelf" and "shelfShake" are on. The tweaks take their three
    // switches and the installer follows "dmgInstaller".
    void apply(const SuiteSettings& settings);
    // Stops the poll and writes what waits to be saved.
    void shutdown();

private:
    std::unique_ptr<Pasteboard> m_board;
    HotKeyCenter& m_keys;
    ClipboardHistory m_history;
};

} // namespace pelmora
