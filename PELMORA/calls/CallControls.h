// SPDX-License-Identifier: MIT
#pragma once

#include "island/CallMonitor.h"

#include "host/AccessibilityHost.h"
#include "host/Geometry.h"
#include "host/RunLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Presses the call application's own microphone, camera and hang-up controls for the person: it
// looks through the application's accessibility tree (windows, web pages inside them, the menu
// bar) for the control whose label says what is wanted, in English, Russian, Ukrainian or
// French, and presses it; failing that, for the camera and hang-up, it sends the application's
// own key shortcut while the application is in front, or brings the application forward. It also reads the
// application's microphone switch from the same kind of control. When nothing worked it writes
// the labels it saw to "call-controls.txt" in the Logs folder, readable by the person alone.
// perform() and its completions run on the main thread; searches run on the search worker.
class CallControls : public std::enable_shared_from_this<CallControls> {
public:
    enum class Action { microphone, camera, hangUp };
    enum class Outcome { done, confirmInApp, openedApp, inAppOnly, needsAccess, notFound };
    enum class Pressed { done, waiting, missing };

    // A key shortcut: a virtual key code with its modifier flags (InputFlags); `confirms`: the
    // application answers it with a question before it leaves.
    struct Shortcut {
        std::uint16_t key = 0;
        std::uint64_t flags = 0;
        bool confirms = false;
        bool operator==(const Shortcut&) const = default;
    };

    // One window of the call application.
    struct WindowFacts {
        std::optional<std::uint32_t> id;
        std::optional<std::string> title;
        std::optional<Size> size;
        bool standard = true;
        bool operator==(const WindowFacts&) const = default;
    };

    struct Hosts {
        RunLoop& loop;
        // The call applications' controls (the desktop's accessibility bus); reads may run on any
        // thread. None: no control is ever found.
        AccessibilityHost* controls = nullptr;
        // Runs a search away from the main thread; none: on a thread of its own.
        std::function<void(std::function<void()>)> worker = nullptr;
        // The application's process for the call's process and id; none when it has quit.
        std::function<std::optional<std::int32_t>(std::int32_t pid, const std::string& bundle)> findApp = nullptr;
        // Raises the call's window and makes the application frontmost; `name`: the call's, as
        // its application calls itself.
        std::function<void(std::int32_t pid, bool browser, const std::string& name)> bringForward = nullptr;
        // Makes the application frontmost as it is.
        std::function<void(std::int32_t pid)> activate = nullptr;
        // The frontmost application's process.
        std::function<std::optional<std::int32_t>()> frontmost = nullptr;
        // Types one key with its modifiers into the frontmost application.
        std::function<void(const Shortcut&)> tap = nullptr;
        // Selects a browser tab that holds a call; `done` once on the main thread, false when
        // none could be selected (within a bounded time).
        std::function<void(const std::string& bundle, std::function<void(bool selected)> done)> selectTab = nullptr;
        // Asks the desktop's applications to show their accessibility trees (browsers and
        // Electron applications keep theirs closed until asked); run before a press and before a
        // read of the microphone switch, so on any thread. None: nothing.
        std::function<void()> openTrees = nullptr;
        // Where "call-controls.txt" goes; empty: never written.
        std::filesystem::path logs = {};
        // This program's process, never brought back to the front after a shortcut.
        std::int32_t ownPid = 0;
        // Pauses of the flow (shortcut delivery, the Zoom confirmation, the tab retry); shorter in tests.
        Duration keyDelay = std::chrono::milliseconds(350);
        Duration returnDelay = std::chrono::milliseconds(300);
        Duration tabDelay = std::chrono::milliseconds(600);
        std::chrono::milliseconds confirmPause{150};
        // The most one search of the application (or the labels dump) may take, however many
        // elements are left: an application answering each read just within the time-out would
        // otherwise hold the search for minutes. Measured on `clock`; none: the steady clock.
        std::chrono::milliseconds searchTime{5000};
        std::function<std::chrono::steady_clock::time_point()> clock = nullptr;
    };

    explicit CallControls(Hosts hosts);
    virtual ~CallControls() = default;

    // Runs the action on the call; `done` is called once on the main thread.
    void perform(Action action, const CallMonitor::Call& call, std::function<void(Outcome)> done);
    // The application's microphone switch as its control's label tells (true: muted); none when
    // no control says. Blocking; any thread but the main one.
    std::optional<bool> micMuted(std::int32_t pid, bool browser);
    // One search of the application and the press; blocking.
    Pressed pressInApp(Action action, std::int32_t pid, const std::string& bundle, bool browser);
    // The labels of the application's controls, as the log holds them (first line: the failure).
    std::vector<std::string> dump(Action action, std::int32_t pid, const std::string& bundle);

    // --- the label rules
    static std::string normalize(std::string_view label);
    static bool matches(std::string_view label, const std::vector<std::string>& whole);
    static bool says(const std::string& normalized, const std::vector<std::string>& words);
    static bool isMicToggle(std::string_view label, bool browser);
    static bool isCameraToggle(std::string_view label);
    static std::optional<bool> micMutedFromLabel(std::string_view label);
    static std::vector<std::string> phrases(Action action, const std::string& bundle);
    static std::optional<Shortcut> shortcut(Action action, const std::string& bundle);
    // Applications that let no other program press their buttons.
    static bool closed(const std::string& bundle);
    // The window most likely to show the meeting: the large standard window whose title is not
    // the application's name with the highest number, else the first; none without windows.
    static std::optional<std::size_t> callWindow(const std::vector<WindowFacts>& windows,
                                                 const std::optional<std::string>& appName);
    static std::string logName(Action action);

private:
    using Test = std::function<bool(const std::string& label)>;
    void attempt(Action action, std::int32_t pid, const std::string& bundle, bool browser, std::function<void(Pressed)> then);
    void finish(Action action, std::int32_t pid, const std::string& bundle, const std::string& name, bool browser,
                std::function<void(Outcome)> done);
    void send(const Shortcut& shortcut, std::int32_t pid, const std::string& name, std::function<void(bool)> sent);
    void record(Action action, std::int32_t pid, const std::string& bundle);
    void background(std::function<void()> work);

    using Deadline = std::chrono::steady_clock::time_point;
    Deadline deadline() const;
    bool late(Deadline deadline) const;
    std::vector<std::string> labels(const AXElement& element);
    AXElement walk(const AXElement& root, std::vector<AXElement>& pages, const Test& test, Deadline deadline);
    std::vector<AXElement> pressable(const AXElement& page, Deadline deadline);
    AXElement search(std::int32_t pid, bool menus, const Test& test);
    Pressed zoomLeave(std::int32_t pid);
    std::vector<AXElement> windows(const AXElement& app);

    Hosts m_hosts;
    std::mutex m_micLock;
    std::int32_t m_micPid = 0;
    AXElement m_micButton;
};

} // namespace pelmora
