// SPDX-License-Identifier: MIT
#pragma once

#include "commands/CommandResult.h"
#include "commands/CommandSearch.h"
#include "commands/CommandSources.h"
#include "island/IslandNotice.h"

#include "host/RunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// The command bar's controller: opens over the application in front with a snapshot of it and of
// the data it searches, rebuilds the list on every change of the query, searches files 0.18 s after the last key, runs
// the chosen row 0.05 s after closing. The window, the desktop and the data come through `Hooks`,
// so the controller itself is plain. Main thread.
class CommandBar {
public:
    static constexpr int width = 700;
    static constexpr int height = 470;
    static constexpr std::chrono::milliseconds kFileDelay{180};
    static constexpr std::chrono::milliseconds kRunDelay{50};

    // The application the bar opens over.
    struct Front {
        std::int32_t pid = 0;
        std::string name;
    };
    using MenusDone = std::function<void(std::vector<MenuRecord>)>;
    using WindowsDone = std::function<void(std::vector<CommandWindow>)>;

    struct Hooks {
        // The application in front, not this program; pid 0 when there is none.
        std::function<Front()> front;
        // Whether the accessibility bus answers: menus are read only then.
        std::function<bool()> trusted;
        // Reads the application's menus; calls back on the main thread, possibly later.
        std::function<void(std::int32_t pid, MenusDone)> readMenus;
        // Reads the windows of every application; calls back on the main thread.
        std::function<void(WindowsDone)> readWindows;
        // Asks the app index to rescan when its list is old.
        std::function<void()> refreshApps;
        // The data of one search: everything but the snapshot's menus, windows and files.
        std::function<CommandSources()> sources;
        // Shows the window at the spotlight frame taking the keyboard; hides it with a fade.
        std::function<void()> show;
        std::function<void()> hide;
        // The model changed: the view draws again.
        std::function<void()> changed;
        // Puts a text on the clipboard.
        std::function<void(const std::string&)> copy;
        std::function<void(IslandNotice)> notify;
    };

    // One key press as the controller reads it.
    struct Key {
        enum class Name { up, down, enter, escape, other };
        Name name = Name::other;
        bool commandAlone = false; // Ctrl and no other modifier
        bool commandHeld = false;  // Ctrl among others
        std::string characters;    // the key's text without modifiers ("c", "3")
    };

    CommandBar(RunLoop& loop, std::unique_ptr<FileSearch> files, Hooks hooks, CommandEffects effects);
    ~CommandBar();
    CommandBar(const CommandBar&) = delete;
    CommandBar& operator=(const CommandBar&) = delete;

    // The bar in an overlay window on the desktop; each opening reads `sources` (again when the
    // rates or the applications change) and calls `refreshApps`.
    static std::unique_ptr<CommandBar> onDesktop(RunLoop& loop, std::function<CommandSources()> sources,
                                                 std::function<void()> refreshApps = nullptr);

    CommandModel& model() { return m_model; }
    const CommandModel& model() const { return m_model; }
    bool isOpen() const { return m_open; }
    std::int32_t frontPID() const { return m_frontPID; }

    void open();
    void close();
    void toggle();
    // Fresh exchange rates or a new list of applications: the open list is rebuilt, keeping the
    // row the person chose.
    void ratesArrived();
    void appsArrived() { ratesArrived(); }
    // True when the bar used the key up; false lets it reach the search field.
    bool key(const Key& key);
    // The view's text field changed `model().query`.
    void queryChanged();
    // Closes the bar and runs the row a moment later (a click, Return, Ctrl+digit).
    void execute(const CommandResult& result);
    // Copies the text and says so in a notice (Ctrl+C and the answers' own run).
    void copyText(const std::string& text);

private:
    void rebuild(bool keepSelection);
    void changed();
    // Reads the data of the searches from the hook, with this opening's menus, windows and files.
    void takeSources();

    RunLoop& m_loop;
    std::unique_ptr<FileSearch> m_files;
    Hooks m_hooks;
    std::shared_ptr<CommandEffects> m_effects;
    CommandModel m_model;
    bool m_open = false;
    std::int32_t m_frontPID = 0;
    // Counts openings, so late arrivals of an earlier one are dropped.
    std::uint64_t m_opening = 0;
    // The person moved the selection since the query last changed: rows arriving later keep it.
    bool m_chosen = false;
    std::vector<MenuRecord> m_menu;
    std::vector<CommandWindow> m_windows;
    std::vector<std::filesystem::path> m_fileResults;
    // What every keystroke of this opening searches: read at the opening and when the rates or
    // the applications change, not at each key (copying the applications and a long clipboard
    // history then cost more than the search itself).
    CommandSources m_sources;
    Timer m_searchWork;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};

} // namespace pelmora
