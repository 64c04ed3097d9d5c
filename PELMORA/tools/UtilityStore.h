// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"

#include "host/RunLoop.h"

#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace pelmora {

// The seven built-in utilities of the tools tab, in the grid's order.
enum class BuiltinUtility { activity, terminal, settings, disk, displayOff, copyIP, hiddenFiles };

namespace Utilities {
inline constexpr BuiltinUtility allCases[] = {BuiltinUtility::activity,   BuiltinUtility::terminal,
                                              BuiltinUtility::settings,   BuiltinUtility::disk,
                                              BuiltinUtility::displayOff, BuiltinUtility::copyIP,
                                              BuiltinUtility::hiddenFiles};
std::string_view rawValue(BuiltinUtility utility);
Copy title(BuiltinUtility utility);
std::string_view symbol(BuiltinUtility utility);
// The desktop entries (ids, most wanted first) of the program a utility opens; empty for the
// three that open nothing.
const std::vector<std::string>& desktopIds(BuiltinUtility utility);
// Whether the utility opens a program, so the panel steps aside first.
bool opensProgram(BuiltinUtility utility);
} // namespace Utilities

// One of the person's own utilities: a program to open or a shell command line to run.
struct UtilityItem {
    std::string id; // an upper-case UUID
    std::string name;
    std::string target;
    bool isCommand = false;
    friend bool operator==(const UtilityItem&, const UtilityItem&) = default;
};

// What running a utility came to.
struct UtilityOutcome {
    enum class Kind { done, failed, couldNotOpen, ipCopied, hiddenFiles, noAddress, silent };
    Kind kind = Kind::silent;
    std::string name;   // done, failed, couldNotOpen
    std::string detail; // failed: one line; ipCopied: the address
    bool visible = false; // hiddenFiles

    static UtilityOutcome done(std::string name) { return {Kind::done, std::move(name), {}, false}; }
    static UtilityOutcome failed(std::string name, std::string detail) {
        return {Kind::failed, std::move(name), std::move(detail), false};
    }
    static UtilityOutcome couldNotOpen(std::string name) { return {Kind::couldNotOpen, std::move(name), {}, false}; }
    static UtilityOutcome ipCopied(std::string address) { return {Kind::ipCopied, {}, std::move(address), false}; }
    static UtilityOutcome hiddenFiles(bool visible) { return {Kind::hiddenFiles, {}, {}, visible}; }
    static UtilityOutcome noAddress() { return {Kind::noAddress, {}, {}, false}; }
    static UtilityOutcome silent() { return {}; }
    friend bool operator==(const UtilityOutcome&, const UtilityOutcome&) = default;
};

// What the utilities need of the desktop beyond processes and files: the clipboard and a
// chooser for an application. Main thread only.
class UtilityDesktop {
public:
    virtual ~UtilityDesktop() = default;
    // Replaces the clipboard's content with plain text.
    virtual void copyText(const std::string& text) = 0;
    // A modal chooser of a program (a desktop entry or an executable) starting in `start`;
    // none when cancelled.
    virtual std::optional<std::filesystem::path> chooseApp(const std::filesystem::path& start) = 0;
};

// One IPv4 address of a network interface, as the system lists them.
struct InterfaceAddress {
    std::string name;
    std::string address; // numeric text
    bool up = false;
    bool loopback = false;
};

// The model behind the tools tab's utilities card: the built-ins, the person's own utilities
// kept in "utilities.json", the add form's draft and the commands running now. Work runs on
// threads of its own and reports on the main thread. Main thread only.
class UtilityStore {
public:
    struct Hosts {
        RunLoop& loop;
        // The folder of "utilities.json"; none keeps the list in memory only (panel pictures).
        std::optional<std::filesystem::path> folder;
        UtilityDesktop* desktop = nullptr;
        // Turns the display off now (does not wait).
        std::function<void()> displayOff = nullptr;
        // The XDG data folders searched for the built-ins' desktop entries, most important first.
        std::vector<std::filesystem::path> dataDirs = {};
        // The folders of programs searched for the desktop's default terminal (see pathDirs).
        std::vector<std::filesystem::path> programDirs = {};
        // The shell that runs commands with "-lc"; empty: the person's (see personalShell).
        std::string shell = {};
        std::string gsettings = "/usr/bin/gsettings";
        // Where the app chooser starts; empty: "/usr/share/applications".
        std::filesystem::path appsFolder = {};
        std::chrono::milliseconds commandTimeLimit = std::chrono::seconds(120);
    };

    enum class Field { items, adding, draft, running, hiddenFilesVisible };

    // The GTK file chooser's key that file managers follow.
    static constexpr const char* kHiddenSchema = "org.gtk.Settings.FileChooser";
    static constexpr const char* kHiddenKey = "show-hidden";
    // A failed command's detail is cut to this many characters.
    static constexpr std::size_t kDetailLimit = 160;

    explicit UtilityStore(Hosts hosts);
    ~UtilityStore();
    UtilityStore(const UtilityStore&) = delete;
    UtilityStore& operator=(const UtilityStore&) = delete;

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    const std::vector<UtilityItem>& items() const { return m_items; }
    bool adding() const { return m_adding; }
    void setAdding(bool adding);
    const std::string& draftName() const { return m_draftName; }
    const std::string& draftTarget() const { return m_draftTarget; }
    bool draftIsCommand() const { return m_draftIsCommand; }
    void setDraftName(std::string name);
    void setDraftTarget(std::string target);
    void setDraftIsCommand(bool isCommand);
    const std::set<std::string>& running() const { return m_running; }
    bool hiddenFilesVisible() const { return m_hiddenFilesVisible; }
    std::optional<std::filesystem::path> fileURL() const;

    bool canAdd() const;
    void add();
    void remove(const std::string& id);
    // Lets the person pick a program for the draft.
    void chooseApp();

    using Completion = std::function<void(UtilityOutcome)>;
    void run(BuiltinUtility utility, Completion completion);
    void launch(const UtilityItem& item, Completion completion);
    void refreshHiddenFiles();
    // Pictures of the panel: shows an item as running without running it.
    void previewRunning(const std::string& id);

    // The desktop entry a built-in opens, when one is installed.
    std::optional<std::filesystem::path> entryOf(BuiltinUtility utility) const;

    // --- pure steps, public for tests
    // The address the person most likely means: the first of a wired or wireless interface
    // (en*, eth*, wl*), else the first of any other; up, not loopback.
    static std::optional<std::string> chooseIPv4(const std::vector<InterfaceAddress>& rows);
    // This machine's IPv4 addresses, in the system's order.
    static std::vector<InterfaceAddress> interfaceAddresses();
    static std::optional<std::string> localIPv4();
    // A failed command's detail: its last non-empty line, control characters removed and cut
    // to kDetailLimit characters; "exit N" when there is none.
    static std::string failureDetail(std::string_view output, int status);
    // The argument vector of a desktop entry's Exec line, field codes dropped; empty when the
    // file is no launchable application entry.
    static std::vector<std::string> entryCommand(const std::filesystem::path& desktopFile);
    // The folders of $PATH, in its order.
    static std::vector<std::filesystem::path> pathDirs();
    // zsh when installed, else $SHELL, else /bin/sh.
    static std::string personalShell();
    // Whether GSettings' answer means on.
    static bool readsOn(std::string_view answer);

private:
    void changed(Field field);
    void load();
    void save();
    void open(const std::filesystem::path& path, const std::string& name, Completion completion);
    // Runs work on a thread of its own; the store waits for it when it goes.
    void background(std::function<void(std::stop_token)> work);

    Hosts m_hosts;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<UtilityItem> m_items;
    bool m_adding = false;
    std::string m_draftName;
    std::string m_draftTarget;
    bool m_draftIsCommand = false;
    std::set<std::string> m_running;
    bool m_hiddenFilesVisible = false;
    bool m_damaged = false;
    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
    struct Job;
    std::vector<std::unique_ptr<Job>> m_jobs;
};

} // namespace pelmora
