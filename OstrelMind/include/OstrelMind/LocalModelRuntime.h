// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/LocalModel.h>
#include <OstrelMind/MemoryPressure.h>

#include <OstrelCore/Pulse.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/URL.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// Serves local models by running one llama-server child per loaded model on 127.0.0.1, each on
// its own free port with its own random key. Keeps at most a set number loaded, stopping the
// least recently used to make room, stops those idle too long and all of them under memory
// pressure, and announces each load and unload on the bus. Thread-safe; every operation may be
// called from any thread. Dropping the runtime leaves its servers running: the program's exit
// ends them, and the next start's sweep finds what an abnormal end left behind.
class LocalModelRuntime {
public:
    struct Configuration {
        URL server;                           // the llama-server program
        URL folder;                           // the per-model key, pid and log files
        std::chrono::nanoseconds idleUnload{}; // how long a model may stay unused
        int gpuLayers = 0;
        int maxLoaded = 0;
    };

    struct Endpoint {
        std::string base; // "http://127.0.0.1:<port>/v1"
        std::string key;  // 64 lower-case hexadecimal digits

        bool operator==(const Endpoint&) const = default;
        std::size_t hash() const;
    };

    // What the runtime takes from its surroundings; left empty, the real ones.
    struct Host {
        // The pauses between health checks and the wait for a server to end; its clock is the
        // runtime's clock (last use, the load limit, the load time).
        std::shared_ptr<Sleeper> pause;
        // The idle watch's turns; on the same clock as `pause`.
        std::shared_ptr<Sleeper> ticks;
        // Default: the kernel's pressure stall information.
        std::shared_ptr<MemoryPressure> pressure;
        // Where proc/meminfo is read for the machine's memory.
        std::filesystem::path systemRoot = "/";
        // Picks each server's port; default: freePort().
        std::function<std::optional<int>()> port;
    };

    static constexpr std::chrono::seconds loadLimit{120};
    static constexpr std::chrono::milliseconds healthPause{200};
    static constexpr std::chrono::seconds healthRequestLimit{2};
    static constexpr std::chrono::seconds watchTurn{10};

    LocalModelRuntime(Configuration configuration, std::shared_ptr<Pulse> pulse);
    LocalModelRuntime(Configuration configuration, std::shared_ptr<Pulse> pulse, Host host);
    ~LocalModelRuntime();
    LocalModelRuntime(const LocalModelRuntime&) = delete;
    LocalModelRuntime& operator=(const LocalModelRuntime&) = delete;

    const Configuration& configuration() const;

    // "local:" and the id of each loaded model; not those still starting.
    std::set<std::string> loadedIDs() const;

    // The address and key of the model's server, started when needed. Callers asking while a
    // model starts share the one start. A stop of `stop` ends this caller's wait with
    // cancelled; the start itself goes on.
    Result<Endpoint> endpoint(const LocalModel& model, std::stop_token stop = {});

    // Cancels the model's start, if any, then stops its server; without an id, every start and
    // every server.
    void unload(const std::optional<std::string>& id = std::nullopt);

    // Marks a loaded model as used now; nothing for one not loaded.
    void touch(const std::string& id);

    // Ends servers an earlier run of the program left behind, as their pid files tell.
    void cleanUpOrphans();

    // Stops each loaded model unused for longer than `limit`, and each whose server has ended.
    // The idle watch runs it every ten seconds while a model is loaded.
    void unloadIdle(std::chrono::nanoseconds limit);

    // Whether the idle watch and the pressure subscription are on.
    bool watching() const;

    // The process-level operations under the runtime.

    // Where llama-server is looked for, in order: the given copy, two fixed places, then each
    // folder of `path` (a PATH value; empty parts left out).
    static std::vector<std::string> serverCandidates(const std::optional<URL>& bundled,
                                                     const std::optional<std::string>& path);
    // The same with the copy scripts/get-llama-server built (`built`) right after the given one.
    static std::vector<std::string> serverCandidates(const std::optional<URL>& bundled,
                                                     const std::optional<std::string>& built,
                                                     const std::optional<std::string>& path);
    // The release of llama-server that scripts/get-llama-server builds.
    static std::string builtServerVersion();
    // Where scripts/get-llama-server puts its copy: "PELMORA/llama-server/<version>/llama-server"
    // in the cache folder of `cacheHome` (XDG_CACHE_HOME) or else `home` (HOME, then ".cache");
    // none when neither is an absolute path. Only this version's folder counts: a copy of another
    // release is never taken.
    static std::optional<std::string> builtServer(const std::optional<std::string>& cacheHome,
                                                  const std::optional<std::string>& home);
    // The copy installed with the program: "lib/pelmora/llama-server" beside the folder of the
    // program's own file (`program`, "/usr/bin/PELMORA": "/usr/lib/pelmora/llama-server").
    static std::string shippedServer(const std::filesystem::path& program);
    // The first candidate (with this program's PATH, XDG_CACHE_HOME and HOME) that is an
    // executable file; without a given copy, the one installed with the running program comes first.
    static std::optional<URL> findServer(const std::optional<URL>& bundled = std::nullopt);
    // A TCP port on 127.0.0.1 that was free a moment ago.
    static std::optional<int> freePort();
    // 64 lower-case hexadecimal digits from the system's random source.
    static std::string randomKey();
    // Whether the process exists, may be signalled, and runs a program whose path ends with
    // "llama-server".
    static bool isServer(std::int32_t pid);
    // Gives a server that was sent SIGTERM three seconds (30 pauses of 0.1 s) to end, then
    // kills it, then forgets it. Blocks; callers run it in the background.
    static void end(std::int32_t pid, const std::filesystem::path& pidFile, Sleeper& sleeper);
    // Drops the id from ChildServers and removes the pid file when it still names that process.
    static void forget(std::int32_t pid, const std::filesystem::path& pidFile);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace ostrel
