// SPDX-License-Identifier: MIT
#include "ServerProcess.h"
#include "Support.h"

#include <OstrelMind/ChildServers.h>
#include <OstrelMind/LocalModelRuntime.h>

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Locked.h>

#include <Base/Crypto.h>
#include <Base/Files.h>
#include <Base/HttpClient.h>
#include <Base/SystemReader.h>
#include <Base/Utf8.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<Sleeper> systemSleeper()
{
    return std::shared_ptr<Sleeper>(&SystemSleeper::shared(), [](Sleeper*) {});
}

// Pid files are small; anything that is not a readable file of at most 4 KiB reads as nothing.
std::optional<std::string> readSmallFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string text(4097, '\0');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled == text.size()) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    text.resize(filled);
    return text;
}

void removeQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The last `count` characters of the log; an unreadable log reads as empty. Only the end of a
// long log is read.
std::string logTail(const fs::path& file, std::size_t count)
{
    constexpr std::streamoff window = 64 * 1024;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > window ? size - window : 0;
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (from > 0) // the window may begin inside a character
        while (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80)
            bytes.erase(bytes.begin());
    std::string text = base::isValidUtf8(bytes) ? std::move(bytes) : base::makeValidUtf8(bytes);
    const std::size_t total = characterCount(text);
    if (total <= count)
        return text;
    return text.substr(characterPrefix(text, total - count));
}

bool mentionsPortClash(const OstrelError& error)
{
    if (error.code() != OstrelError::Code::unavailable)
        return false;
    std::string note = error.text();
    std::transform(note.begin(), note.end(), note.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return note.find("bind") != std::string::npos || note.find("address already in use") != std::string::npos;
}

// One start of a server that several callers may wait for.
struct Launch {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable_any settled;
    std::optional<Result<LocalModelRuntime::Endpoint>> outcome;

    void settle(Result<LocalModelRuntime::Endpoint> result)
    {
        {
            std::lock_guard lock(mutex);
            outcome.emplace(std::move(result));
        }
        settled.notify_all();
    }

    Result<LocalModelRuntime::Endpoint> wait(std::stop_token caller)
    {
        std::unique_lock lock(mutex);
        if (!settled.wait(lock, caller, [this] { return outcome.has_value(); }))
            return OstrelError::cancelled();
        return *outcome;
    }
};

struct Running {
    std::shared_ptr<ServerProcess> process;
    LocalModelRuntime::Endpoint endpoint;
    base::MonoTime lastUse;
};

// A loaded model taken out of the table, still to be ended outside the lock.
struct Stopping {
    std::string id;
    std::shared_ptr<ServerProcess> process;
};

struct Watch {
    std::stop_source stop;
    std::unique_ptr<MemoryPressure::Subscription> pressure;
};

} // namespace

struct LocalModelRuntime::Core : std::enable_shared_from_this<Core> {
    struct State {
        std::map<std::string, Running> running;
        std::map<std::string, std::shared_ptr<Launch>> starting;
        std::shared_ptr<Watch> watch;
    };

    Configuration configuration;
    std::shared_ptr<Pulse> pulse;
    Host host;
    fs::path folder;
    Locked<State> state;

    const base::Clock& clock() const { return host.pause->clock(); }
    fs::path file(const std::string& id, std::string_view extension) const
    {
        return folder / (id + std::string(extension));
    }

    // Takes the entry out under the lock; with the last one the watch goes too.
    static std::optional<Stopping> take(State& state, const std::string& id, std::shared_ptr<Watch>& endedWatch)
    {
        auto found = state.running.find(id);
        if (found == state.running.end())
            return std::nullopt;
        Stopping out{id, std::move(found->second.process)};
        state.running.erase(found);
        if (state.running.empty())
            endedWatch = std::move(state.watch);
        return out;
    }

    void finishStop(const Stopping& stopped)
    {
        removeQuietly(file(stopped.id, ".key"));
        endServer(stopped.process, file(stopped.id, ".pid"));
        if (pulse)
            pulse->publish(Topic::modelUnloaded, JSONObject{{"model", "local:" + stopped.id}});
    }

    static void endWatch(const std::shared_ptr<Watch>& watch)
    {
        if (!watch)
            return;
        watch->stop.request_stop();
        watch->pressure.reset();
    }

    // SIGTERM and the wait for its end in the background when it is still a server; else forget
    // it at once.
    void endServer(const std::shared_ptr<ServerProcess>& process, const fs::path& pidFile)
    {
        const std::int32_t pid = process->pid();
        if (process->running() && isServer(pid)) {
            ::kill(pid, SIGTERM);
            try {
                std::thread([pid, pidFile, sleeper = host.pause] { end(pid, pidFile, *sleeper); }).detach();
            } catch (const std::system_error&) {
                end(pid, pidFile, *host.pause);
            }
        } else {
            forget(pid, pidFile);
        }
    }

    void stop(const std::string& id)
    {
        std::shared_ptr<Watch> endedWatch;
        auto stopped = state.with([&](State& s) { return take(s, id, endedWatch); });
        if (stopped)
            finishStop(*stopped);
        endWatch(endedWatch);
    }

    void startWatching()
    {
        auto watch = std::make_shared<Watch>();
        const bool started = state.with([&](State& s) {
            if (s.watch || s.running.empty())
                return false;
            s.watch = watch;
            return true;
        });
        if (!started)
            return;
        std::weak_ptr<Core> weak = weak_from_this();
        try {
            std::thread([weak, ticks = host.ticks, limit = configuration.idleUnload, token = watch->stop.get_token()] {
                while (!token.stop_requested()) {
                    if (!ticks->sleepUntil(ticks->clock().monotonic() + watchTurn, token))
                        return;
                    auto core = weak.lock();
                    if (!core)
                        return;
                    core->unloadIdle(limit);
                }
            }).detach();
        } catch (const std::system_error&) {
            // Without the watch, models stay until they are evicted or released.
        }
        auto subscription = host.pressure->watch([weak] {
            // Off the source's thread: stopping may drop this very subscription.
            try {
                std::thread([weak] {
                    if (auto core = weak.lock()) {
                        auto ids = core->state.with([](State& s) {
                            std::vector<std::string> out;
                            for (const auto& [id, running] : s.running)
                                out.push_back(id);
                            return out;
                        });
                        for (const auto& id : ids)
                            core->stop(id);
                    }
                }).detach();
            } catch (const std::system_error&) {
            }
        });
        // The watch may have ended while the subscription was made.
        const bool kept = state.with([&](State& s) {
            if (s.watch != watch)
                return false;
            watch->pressure = std::move(subscription);
            return true;
        });
        if (!kept)
            subscription.reset();
    }

    void unloadIdle(std::chrono::nanoseconds limit)
    {
        const base::MonoTime now = clock().monotonic();
        auto ids = state.with([&](State& s) {
            std::vector<std::string> out;
            for (const auto& [id, running] : s.running)
                if (now - running.lastUse > limit || !running.process->running())
                    out.push_back(id);
            return out;
        });
        for (const auto& id : ids)
            stop(id);
    }

    std::optional<std::uint64_t> physicalMemory() const
    {
        auto memory = base::SystemReader(host.systemRoot).memory();
        if (!memory || memory->totalBytes == 0)
            return std::nullopt;
        return memory->totalBytes;
    }

    Result<Endpoint> launch(const LocalModel& model, std::stop_token stop);
    void run(const LocalModel& model, const std::shared_ptr<Launch>& launch);
};

Result<LocalModelRuntime::Endpoint> LocalModelRuntime::Core::launch(const LocalModel& model, std::stop_token stop)
{
    auto port = host.port();
    if (!port)
        return OstrelError::unavailable("no free local port");
    const std::string key = randomKey();
    const fs::path keyFile = file(model.id, ".key");
    const fs::path logFile = file(model.id, ".log");
    const fs::path pidFile = file(model.id, ".pid");
    (void)base::writeFileAtomically(keyFile, key, 0600);

    // A new file each launch, never one planted in its place.
    removeQuietly(logFile);
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log < 0) {
        const int error = errno;
        removeQuietly(keyFile);
        return OstrelError::storage("couldn't open " + logFile.string() + ": " + std::strerror(error));
    }
    ::fchmod(log, 0600);

    const std::vector<std::string> arguments{
        configuration.server.path(),
        "-m",
        model.file.path(),
        "--host",
        "127.0.0.1",
        "--port",
        std::to_string(*port),
        "-c",
        std::to_string(model.contextTokens),
        "-ngl",
        std::to_string(configuration.gpuLayers),
        "--jinja",
        "-np",
        "1",
        "--api-key-file",
        keyFile.string(),
        "--no-webui",
        "--no-slots",
    };
    auto started = ServerProcess::start(arguments, log);
    ::close(log);
    if (auto* why = std::get_if<std::string>(&started)) {
        removeQuietly(keyFile);
        return OstrelError::unavailable("the local model server didn't start: " + *why);
    }
    auto process = std::get<std::shared_ptr<ServerProcess>>(std::move(started));
    const std::int32_t pid = process->pid();
    ChildServers::add(pid);
    ServerRecord record = ServerRecord::of(pid).value_or(ServerRecord{pid, {}, {}, {}});
    (void)base::writeFileAtomically(pidFile, record.text(), 0644);

    const std::string root = "http://127.0.0.1:" + std::to_string(*port);
    Endpoint endpoint{root + "/v1", key};
    const base::MonoTime start = clock().monotonic();

    base::HttpRequest health(root + "/health");
    health.headers = {{"Authorization", "Bearer " + key}};
    health.connectTimeout = healthRequestLimit;
    health.stallTimeout = healthRequestLimit;
    health.totalTimeout = healthRequestLimit;
    health.maxBodyBytes = 64 * 1024;
    const base::HttpClient client;

    auto failure = [&]() -> std::optional<OstrelError> {
        for (;;) {
            if (!process->running())
                return OstrelError::unavailable("the local model server stopped while loading " + model.title + ": " +
                                                logTail(logFile, 400));
            if (clock().monotonic() - start > loadLimit)
                return OstrelError::timeout("loading " + model.title);
            if (stop.stop_requested())
                return OstrelError::cancelled();
            auto reply = client.fetch(health, stop);
            if (reply.ok() && reply->head.status == 200) {
                // The table and the stop are checked together, so an unload never misses it.
                const bool stored = state.with([&](State& s) {
                    if (stop.stop_requested())
                        return false;
                    s.running[model.id] = Running{process, endpoint, clock().monotonic()};
                    return true;
                });
                if (!stored)
                    return OstrelError::cancelled();
                return std::nullopt;
            }
            if (!host.pause->sleepUntil(clock().monotonic() + healthPause, stop))
                return OstrelError::cancelled();
        }
    }();

    if (failure) {
        removeQuietly(keyFile);
        endServer(process, pidFile);
        return *failure;
    }
    if (pulse) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock().monotonic() - start).count();
        pulse->publish(Topic::modelLoaded,
                       JSONObject{{"model", "local:" + model.id}, {"seconds", static_cast<std::int64_t>(seconds)}});
    }
    return endpoint;
}

void LocalModelRuntime::Core::run(const LocalModel& model, const std::shared_ptr<Launch>& launch)
{
    auto result = this->launch(model, launch->stop.get_token());
    if (!result && mentionsPortClash(result.error()))
        result = this->launch(model, launch->stop.get_token());
    state.with([&](State& s) {
        auto found = s.starting.find(model.id);
        if (found != s.starting.end() && found->second == launch)
            s.starting.erase(found);
    });
    if (result)
        startWatching();
    launch->settle(std::move(result));
}

std::size_t LocalModelRuntime::Endpoint::hash() const
{
    std::size_t seed = std::hash<std::string>{}(base);
    hashMix(seed, std::hash<std::string>{}(key));
    return seed;
}

LocalModelRuntime::LocalModelRuntime(Configuration configuration, std::shared_ptr<Pulse> pulse)
    : LocalModelRuntime(std::move(configuration), std::move(pulse), Host{})
{
}

LocalModelRuntime::LocalModelRuntime(Configuration configuration, std::shared_ptr<Pulse> pulse, Host host)
    : m_core(std::make_shared<Core>())
{
    if (!host.pause)
        host.pause = systemSleeper();
    if (!host.ticks)
        host.ticks = host.pause;
    if (!host.pressure)
        host.pressure = std::make_shared<KernelMemoryPressure>(host.systemRoot);
    if (!host.port)
        host.port = &LocalModelRuntime::freePort;
    m_core->folder = configuration.folder.path();
    m_core->configuration = std::move(configuration);
    m_core->pulse = std::move(pulse);
    m_core->host = std::move(host);
    std::error_code ignored;
    fs::create_directories(m_core->folder, ignored);
    fs::permissions(m_core->folder, fs::perms::owner_all, ignored);
}

LocalModelRuntime::~LocalModelRuntime()
{
    // The servers stay; only the watch ends with the runtime.
    auto watch = m_core->state.with([](Core::State& s) { return std::move(s.watch); });
    Core::endWatch(watch);
}

const LocalModelRuntime::Configuration& LocalModelRuntime::configuration() const { return m_core->configuration; }

std::set<std::string> LocalModelRuntime::loadedIDs() const
{
    return m_core->state.with([](const Core::State& s) {
        std::set<std::string> ids;
        for (const auto& [id, running] : s.running)
            ids.insert("local:" + id);
        return ids;
    });
}

Result<LocalModelRuntime::Endpoint> LocalModelRuntime::endpoint(const LocalModel& model, std::stop_token stop)
{
    // The id names files in the runtime's folder.
    if (!LocalModel::safeID(model.id))
        return OstrelError::unavailable(model.title + " has an id that can't name a file");

    Core& core = *m_core;
    std::shared_ptr<Launch> launch;
    bool created = false;
    std::vector<Stopping> evicted;
    std::shared_ptr<Watch> endedWatch;
    std::optional<Endpoint> ready;
    std::optional<OstrelError> refused;
    core.state.with([&](Core::State& s) {
        if (auto found = s.running.find(model.id); found != s.running.end()) {
            if (found->second.process->running()) {
                found->second.lastUse = core.clock().monotonic();
                ready = found->second.endpoint;
                return;
            }
            s.running.erase(found); // its server ended by itself
        }
        if (auto found = s.starting.find(model.id); found != s.starting.end()) {
            launch = found->second;
            return;
        }
        if (auto memory = core.physicalMemory();
            memory && model.memoryGB > 0.6 * (static_cast<double>(*memory) / 1073741824.0)) {
            refused = OstrelError::unavailable(model.title + " needs more memory than this computer has");
            return;
        }
        std::error_code error;
        if (!fs::exists(model.file.path(), error)) {
            refused = OstrelError::unavailable(model.title + " isn't downloaded");
            return;
        }
        while (!s.running.empty() && s.running.size() >= static_cast<std::size_t>(std::max(core.configuration.maxLoaded, 0))) {
            auto oldest = std::min_element(s.running.begin(), s.running.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            const std::string id = oldest->first;
            evicted.push_back(*Core::take(s, id, endedWatch));
        }
        launch = std::make_shared<Launch>();
        s.starting[model.id] = launch;
        created = true;
    });
    if (ready)
        return *ready;
    if (refused)
        return *refused;
    for (const auto& stopped : evicted)
        core.finishStop(stopped);
    Core::endWatch(endedWatch);

    if (created) {
        try {
            std::thread([core = m_core, model, launch] { core->run(model, launch); }).detach();
        } catch (const std::system_error& error) {
            core.state.with([&](Core::State& s) { s.starting.erase(model.id); });
            launch->settle(OstrelError::failed(std::string("Could not start the work: ") + error.what(), true));
        }
    }
    return launch->wait(stop);
}

void LocalModelRuntime::unload(const std::optional<std::string>& id)
{
    Core& core = *m_core;
    auto launches = core.state.with([&](Core::State& s) {
        std::vector<std::shared_ptr<Launch>> out;
        for (const auto& [key, launch] : s.starting)
            if (!id || key == *id)
                out.push_back(launch);
        return out;
    });
    for (const auto& launch : launches)
        launch->stop.request_stop();
    std::vector<std::string> ids;
    if (id)
        ids.push_back(*id);
    else
        ids = core.state.with([](Core::State& s) {
            std::vector<std::string> out;
            for (const auto& [key, running] : s.running)
                out.push_back(key);
            return out;
        });
    for (const auto& each : ids)
        core.stop(each);
}

void LocalModelRuntime::touch(const std::string& id)
{
    Core& core = *m_core;
    const base::MonoTime now = core.clock().monotonic();
    core.state.with([&](Core::State& s) {
        if (auto found = s.running.find(id); found != s.running.end())
            found->second.lastUse = now;
    });
}

void LocalModelRuntime::unloadIdle(std::chrono::nanoseconds limit) { m_core->unloadIdle(limit); }

bool LocalModelRuntime::watching() const
{
    return m_core->state.with([](const Core::State& s) { return s.watch && s.watch->pressure; });
}

void LocalModelRuntime::cleanUpOrphans()
{
    Core& core = *m_core;
    std::error_code error;
    fs::directory_iterator entries(core.folder, error);
    if (error)
        return;
    std::vector<fs::path> pidFiles;
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        if (entries->path().extension() == ".pid")
            pidFiles.push_back(entries->path());
    }
    for (const auto& pidFile : pidFiles) {
        auto text = readSmallFile(pidFile);
        auto record = text ? ServerRecord::parse(*text) : std::nullopt;
        if (!record || !isServer(record->pid)) {
            removeQuietly(pidFile);
            continue;
        }
        auto facts = ProcessFacts::of(record->pid);
        if (!facts)
            continue; // nothing can be told about it now
        // A record that cannot show it is the same process as the one started is not trusted
        // with a signal: the id may have been reused.
        if (!record->started || *record->started != facts->started) {
            removeQuietly(pidFile);
            continue;
        }
        bool starterAlive = false;
        if (record->starter && facts->parent == *record->starter) {
            auto starter = ProcessFacts::of(*record->starter);
            starterAlive = starter && record->starterStarted && starter->started == *record->starterStarted;
        }
        const bool orphan = facts->parent == 1 || !starterAlive;
        if (!orphan)
            continue; // its program still runs (another copy of this one, say)
        if (isServer(record->pid)) {
            ::kill(record->pid, SIGTERM);
            try {
                std::thread([pid = record->pid, pidFile, sleeper = core.host.pause] { end(pid, pidFile, *sleeper); })
                    .detach();
            } catch (const std::system_error&) {
                end(record->pid, pidFile, *core.host.pause);
            }
        } else {
            forget(record->pid, pidFile);
        }
    }
}

std::vector<std::string> LocalModelRuntime::serverCandidates(const std::optional<URL>& bundled,
                                                             const std::optional<std::string>& path)
{
    return serverCandidates(bundled, std::nullopt, path);
}

std::vector<std::string> LocalModelRuntime::serverCandidates(const std::optional<URL>& bundled,
                                                             const std::optional<std::string>& built,
                                                             const std::optional<std::string>& path)
{
    std::vector<std::string> out;
    if (bundled)
        out.push_back(bundled->path());
    if (built)
        out.push_back(*built);
    out.emplace_back("/home/linuxbrew/.linuxbrew/bin/llama-server");
    out.emplace_back("/usr/local/bin/llama-server");
    if (path) {
        std::string_view rest = *path;
        while (true) {
            const std::size_t colon = rest.find(':');
            std::string_view part = rest.substr(0, colon);
            if (!part.empty())
                out.push_back(std::string(part) + "/llama-server");
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return out;
}

std::string LocalModelRuntime::builtServerVersion() { return PELMORA_LLAMA_SERVER_VERSION; }

std::optional<std::string> LocalModelRuntime::builtServer(const std::optional<std::string>& cacheHome,
                                                          const std::optional<std::string>& home)
{
    // As the freedesktop rules read XDG_CACHE_HOME: an empty or relative value is ignored.
    fs::path cache;
    if (cacheHome && fs::path(*cacheHome).is_absolute())
        cache = *cacheHome;
    else if (home && fs::path(*home).is_absolute())
        cache = fs::path(*home) / ".cache";
    else
        return std::nullopt;
    return (cache / "PELMORA" / "llama-server" / builtServerVersion() / "llama-server").string();
}

std::string LocalModelRuntime::shippedServer(const fs::path& program)
{
    return (program.parent_path().parent_path() / "lib" / "pelmora" / "llama-server").string();
}

std::optional<URL> LocalModelRuntime::findServer(const std::optional<URL>& given)
{
    std::optional<URL> bundled = given;
    if (!bundled) {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        if (!error && program.is_absolute())
            bundled = URL::fileURL(shippedServer(program));
    }
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto built = builtServer(variable("XDG_CACHE_HOME"), variable("HOME"));
    for (const auto& candidate : serverCandidates(bundled, built, variable("PATH"))) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return URL::fileURL(candidate);
    }
    return std::nullopt;
}

std::optional<int> LocalModelRuntime::freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    std::optional<int> port;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

std::string LocalModelRuntime::randomKey()
{
    static constexpr char digits[] = "0123456789abcdef";
    auto bytes = base::crypto::randomBytes(32);
    std::string key;
    key.reserve(64);
    if (bytes.ok()) {
        for (auto byte : *bytes) {
            key += digits[static_cast<unsigned char>(byte) >> 4];
            key += digits[static_cast<unsigned char>(byte) & 0xF];
        }
    }
    return key;
}

bool LocalModelRuntime::isServer(std::int32_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return false;
    return executable.string().ends_with("llama-server");
}

void LocalModelRuntime::end(std::int32_t pid, const fs::path& pidFile, Sleeper& sleeper)
{
    for (int turn = 0; turn < 30 && isServer(pid); ++turn) {
        // A stopped pause does not cut the grace short.
        std::stop_source never;
        (void)sleeper.sleepUntil(sleeper.clock().monotonic() + std::chrono::milliseconds(100), never.get_token());
    }
    if (isServer(pid))
        ::kill(pid, SIGKILL);
    forget(pid, pidFile);
}

void LocalModelRuntime::forget(std::int32_t pid, const fs::path& pidFile)
{
    ChildServers::remove(pid);
    auto text = readSmallFile(pidFile);
    if (!text)
        return;
    auto record = ServerRecord::parse(*text);
    if (record && record->pid == pid)
        removeQuietly(pidFile);
}

} // namespace ostrel
