// SPDX-License-Identifier: MIT
#pragma once

#include "commands/CommandBar.h"
#include "commands/QuickPanel.h"
#include "commands/RadialMenu.h"
#include "platform/KeyCombo.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace pelmora {

class HotKeyCenter;
class InputTap;
class SuiteSettings;

// The keyboard and pointer entries of the suite: the command bar and its hot key, Alt+Space, or
// Ctrl+Alt+Space when the desktop holds Alt+Space; the radial menu on Ctrl+Alt+R and, when asked
// for, the middle button; the quick panel on Ctrl+Alt+P. Made when the hub starts and kept
// outside it; the settings pass applies it. Main thread.
class CommandsSuite {
public:
    static constexpr const char* barKey = "command.bar";
    static constexpr const char* radialKey = "command.radial";
    static constexpr const char* quickKey = "command.quick";
    // The shared input tap's client that turns the middle button into the radial menu's trigger.
    static constexpr const char* radialMouseClient = "radial.mouse";
    static constexpr int kRadialMousePriority = 20;
    // Key positions of the space bar, R and P.
    static constexpr std::uint32_t kSpaceKey = 49;
    static constexpr std::uint32_t kRKey = 15;
    static constexpr std::uint32_t kPKey = 35;
    // Where the exchange rates are fetched from, kept in the settings' store.
    static constexpr const char* kRatesAddressKey = "commands.ratesAddress";

    // The overlays besides the bar, and what the middle-button trigger needs.
    struct Overlays {
        std::unique_ptr<RadialMenu> radial;
        std::unique_ptr<QuickPanel> quick;
        // The shared tap the middle button's client joins; none leaves the button alone.
        InputTap* tap = nullptr;
        // Holds the middle button for this program (true) or lets it go, so a click that opens
        // the radial menu never reaches the window under the pointer. Called at every pass.
        std::function<void(bool)> holdMiddleButton;
    };

    CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar, Overlays overlays);
    CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar);
    // The installed applications as the program lists them: the XDG desktop entries, scanned
    // now and again whenever their folders change.
    static std::unique_ptr<AppIndex> desktopApps(RunLoop& loop);
    // The radial menu and the quick panel in windows of their own, over the session's input.
    static Overlays desktopOverlays(RunLoop& loop);
    ~CommandsSuite();
    CommandsSuite(const CommandsSuite&) = delete;
    CommandsSuite& operator=(const CommandsSuite&) = delete;

    // Makes the suite when the hub starts, hands the suite's actions to the action registry and
    // adds the apply step "commands".
    static void install();
    // The suite made last, while it lives; nullptr otherwise.
    static CommandsSuite* shared();

    CommandBar& bar() { return *m_bar; }
    // None when the suite was made without them.
    RadialMenu* radial() { return m_overlays.radial.get(); }
    QuickPanel* quick() { return m_overlays.quick.get(); }
    // The combination last tried for the bar's key.
    KeyCombo barCombo() const { return m_barCombo; }

    // Holds each key while its switch is on (a key already held keeps its combination; one
    // refused is tried again at the next pass); off, lets it go and closes its overlay without
    // running anything. The middle button is the radial menu's trigger while both `radial` and
    // `radialMouse` are on. A shown quick panel then takes the height of the favourites.
    void apply(const SuiteSettings& settings);

    // Writes "panels-command-bar.png": the bar over sample rows, and "panels-command-bar-no-compositor.png":
    // the same as it stands where no compositor runs. False when they cannot be written.
    static bool dump(const std::filesystem::path& folder);
    // Writes "panels-radial-menu.png" and "panels-quick-panel.png" over the default favourites.
    static bool dumpOverlays(const std::filesystem::path& folder);

private:
    void applyBar(const SuiteSettings& settings);
    void applyRadial(const SuiteSettings& settings);
    void applyQuick(const SuiteSettings& settings);

    HotKeyCenter& m_keys;
    std::unique_ptr<CommandBar> m_bar;
    Overlays m_overlays;
    KeyCombo m_barCombo = KeyCombo::option(kSpaceKey);
};

} // namespace pelmora
