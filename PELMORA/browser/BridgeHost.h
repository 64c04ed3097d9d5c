// SPDX-License-Identifier: MIT
#pragma once

#include "browser/Bridge.h"

#include "OstrelCore/JSONValue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::browser {

// What a host process needs of the world: the running copy on the bus (every member may be
// called from any thread), a clock, the file operations it performs itself, and how work leaves
// and comes back to its main thread.
struct HostLinks {
    using Fields = std::map<std::string, std::string>;
    using Clock = std::chrono::steady_clock;
    // Whether a copy of this user holds the application's name now.
    std::function<bool()> running;
    // One call to the running copy; none without one, on refusal or when the limit passed.
    std::function<std::optional<Fields>(std::string_view name, const Fields& fields, std::chrono::milliseconds limit)> call;
    // Starts the application in the background; its outcome is not waited for.
    std::function<void()> launch;
    std::function<Clock::time_point()> now;
    // Waits until the time (worker threads only).
    std::function<void(Clock::time_point)> sleepUntil;
    // The file routes, on the main thread: the whole message in, the answer out.
    std::function<ostrel::JSONObject(const ostrel::JSONObject&)> save, shelf, reveal;
    // Runs work off the main thread; hands work back to the main thread.
    std::function<void(std::function<void()>)> spawn, post;
    // Writes one whole frame; false once the output is gone.
    std::function<bool(std::string_view frame)> write;
};

// One browser connection: the extension's messages, answered by the host itself (launching,
// files, unknown types) or by the running copy, with the offline answers while it is absent.
// Main thread only, apart from the links' own work.
class HostSession {
public:
    static constexpr std::uint32_t kMaxFrame = 100'663'296;
    static constexpr std::size_t kMaxAnswer = 999'999;
    static constexpr std::chrono::milliseconds kForwardWait{4000};
    static constexpr std::chrono::milliseconds kLaunchPoll{800};
    static constexpr std::chrono::milliseconds kLaunchWait{12000};

    HostSession(std::string pid, std::string browser, HostLinks links);

    // One frame's payload. Frames that are not an object with a text "type" get no answer.
    void handle(std::string_view payload);
    // A push from the running copy: its JSON text, sent on when it is an object.
    void pushed(const std::optional<std::string>& body);
    // Writes the object as one frame; nothing for an object that cannot be encoded or is longer
    // than kMaxAnswer. False when the output is gone.
    bool send(const ostrel::JSONObject& object);

    // The frame of a payload: its length in native byte order, then the bytes.
    static std::string frame(std::string_view payload);

    const std::string& pid() const { return m_pid; }
    // Runs `done` once every frame handled so far has been answered: now when none waits on the
    // running copy, else right after the last answer is written. Main thread.
    void whenAnswered(std::function<void()> done);

    // Set when writing failed; the process then ends without a goodbye.
    std::function<void()> onOutputGone;

private:
    void reply(const std::optional<ostrel::JSONValue>& id, ostrel::JSONObject body);
    void forward(const ostrel::JSONObject& message, std::optional<ostrel::JSONValue> id, ostrel::JSONObject fallback);
    void launch(std::optional<ostrel::JSONValue> id);
    // The next request number with the fields of one request; any thread.
    HostLinks::Fields requestFields(const std::string& body);

    // An answer that comes later, from a worker: counted until it is written.
    void begin();
    void answered();

    std::string m_pid;
    std::string m_browser;
    HostLinks m_links;
    int m_waiting = 0;
    std::function<void()> m_whenAnswered;
    // Taken by the launch worker too.
    std::atomic<std::uint64_t> m_counter = 0;
};

// The host mode of the executable, for a browser that started it with the extension's origin.
class BridgeHost {
public:
    // Any argument after the first begins with "chrome-extension://".
    static bool isRequested(const std::vector<std::string>& arguments);
    // Why the call is not a browser's start of this host, in words for standard error; none when
    // it is: Chromium's origin argument, or Firefox's two, the path of a host manifest of ours
    // that names `program` and an extension that manifest allows.
    static std::optional<std::string> refusal(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& program);
    // Serves standard input and output until the input ends; the process's exit status.
    static int run(int argc, char** argv);
    // The name of the browser whose process `pid` is (its parent): a known browser's name by
    // its program; empty for any other program (a shell, `timeout`) and when it cannot be read.
    static std::string browserName(int pid);
};

} // namespace pelmora::browser
