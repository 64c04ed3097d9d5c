// SPDX-License-Identifier: MIT
#pragma once

#include "commands/CommandBar.h"
#include "platform/KeyCombo.h"

#include <filesystem>
#include <memory>

namespace pelmora {

class HotKeyCenter;
class SuiteSettings;

// The keyboard entry of the suite: the command bar and its hot key, Alt+Space, or Ctrl+Alt+Space
// when the desktop holds Alt+Space. Made when the hub starts and kept outside it; the settings
// pass applies it. Main thread.
class CommandsSuite {
public:
    static constexpr const char* barKey = "command.bar";
    // The key that carries the space bar, as a key position.
    static constexpr std::uint32_t kSpaceKey = 49;
    // Where the exchange rates are fetched from, kept in the settings' store.
    static constexpr const char* kRatesAddressKey = "commands.ratesAddress";

    CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar);
    ~CommandsSuite();
    CommandsSuite(const CommandsSuite&) = delete;
    CommandsSuite& operator=(const CommandsSuite&) = delete;

    // Makes the suite when the hub starts, hands the suite's actions to the action registry and
    // adds the apply step "commands".
    static void install();
    // The suite made last, while it lives; nullptr otherwise.
    static CommandsSuite* shared();

    CommandBar& bar() { return *m_bar; }
    // The combination last tried for the bar's key.
    KeyCombo barCombo() const { return m_barCombo; }

    // Holds the bar's key while its switch is on (a key already held keeps its combination; one
    // refused is tried again at the next pass); off, lets it go and closes the bar.
    void apply(const SuiteSettings& settings);

    // Writes "panels-command-bar.png": the bar over sample rows. False when it cannot be written.
    static bool dump(const std::filesystem::path& folder);

private:
    HotKeyCenter& m_keys;
    std::unique_ptr<CommandBar> m_bar;
    KeyCombo m_barCombo = KeyCombo::option(kSpaceKey);
};

} // namespace pelmora
