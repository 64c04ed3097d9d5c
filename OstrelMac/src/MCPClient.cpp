// SPDX-License-Identifier: MIT
#include <OstrelMac/MCPClient.h>

#include <OstrelCore/OstrelVersion.h>
#include <OstrelMind/ChildServers.h>

#include <Base/Files.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <stop_token>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

namespace {

// A write to a pipe whose reader is gone must fail with EPIPE, not end the program: the signal
// is blocked on this thread for the write and a signal it raised is taken back.
bool writeAll(int fd, std::string_view bytes, const std::atomic<bool>& stopping)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    bool broke = false;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping.load()) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, 100);
            continue;
        }
        broke = wrote < 0 && errno == EPIPE;
        ok = false;
        break;
    }
    if (broke && !alreadyPending) {
        timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

} // namespace

struct MCPClient::Core {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable settled;
        std::optional<Result<JSONValue>> result;

        void settle(Result<JSONValue> value)
        {
            {
                std::lock_guard lock(mutex);
                if (result)
                    return;
                result.emplace(std::move(value));
            }
            settled.notify_all();
        }
    };

    URL program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    URL folder;
    std::string clientName;
    Options options;

    mutable std::mutex mutex; // everything below but the write side
    std::condition_variable_any reaped;
    std::int64_t nextID = 1;
    std::map<std::int64_t, std::shared_ptr<Waiter>> pending;
    std::string serverName;
    pid_t pid = 0;
    bool launched = false;
    bool exited = false; // reaped
    bool stopped = false;

    std::mutex writing; // one message at a time; guards `input`
    int input = -1;
    std::atomic<bool> stopping{false};

    void send(const JSONValue& message)
    {
        std::string line = message.text();
        line.push_back('\n');
        std::lock_guard lock(writing);
        if (input < 0)
            return;
        (void)writeAll(input, line, stopping); // a failed write ends its request at its limit
    }

    void fail(std::int64_t id, const std::string& text)
    {
        std::shared_ptr<Waiter> waiter;
        {
            std::lock_guard lock(mutex);
            auto found = pending.find(id);
            if (found == pending.end())
                return;
            waiter = std::move(found->second);
            pending.erase(found);
        }
        waiter->settle(OstrelError::timeout(text));
    }

    void received(const JSONValue& message)
    {
        const JSONValue* id = message.find("id");
        const bool hasMethod = message.find("method") != nullptr;
        if (id && id->asInt() && !hasMethod) {
            std::shared_ptr<Waiter> waiter;
            {
                std::lock_guard lock(mutex);
                auto found = pending.find(*id->asInt());
                if (found == pending.end())
                    return; // never asked, or past its limit
                waiter = std::move(found->second);
                pending.erase(found);
            }
            if (message.find("error")) {
                const JSONValue* text = message["error"].find("message");
                waiter->settle(OstrelError::failed(text && text->isString() ? *text->asString() : "the MCP server refused",
                                                   false));
            } else {
                const JSONValue* result = message.find("result");
                waiter->settle(result ? *result : JSONValue());
            }
            return;
        }
        if (id && hasMethod) {
            send(JSONObject{{"jsonrpc", "2.0"},
                            {"id", *id},
                            {"error", JSONObject{{"code", -32601}, {"message", "not supported by " + clientName}}}});
        }
    }

    // The reader thread's loop: whole lines only, each at most the line limit.
    static void read(int output, std::shared_ptr<Core> core)
    {
        std::string buffer;
        bool skipping = false; // inside a line that went past the limit
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(output, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            std::string_view data(chunk, static_cast<std::size_t>(got));
            while (!data.empty()) {
                const std::size_t end = data.find('\n');
                if (end == std::string_view::npos) {
                    if (!skipping) {
                        buffer.append(data);
                        if (buffer.size() > core->options.lineLimit) {
                            buffer.clear();
                            buffer.shrink_to_fit();
                            skipping = true;
                        }
                    }
                    break;
                }
                if (!skipping && buffer.size() + end <= core->options.lineLimit) {
                    buffer.append(data.substr(0, end));
                    if (!buffer.empty())
                        if (auto message = JSONValue::parse(buffer))
                            core->received(*message);
                }
                buffer.clear();
                skipping = false;
                data.remove_prefix(end + 1);
            }
        }
        ::close(output);
    }

    // Waits for the child's end without reaping it, then reaps it under the lock, so a
    // signal sent under the lock never reaches a process that took over its id.
    static void reap(pid_t pid, std::shared_ptr<Core> core)
    {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(core->mutex);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            core->exited = true;
        }
        ChildServers::remove(pid);
        core->reaped.notify_all();
    }

    void signalGroup(int signal)
    {
        if (pid > 0 && !exited)
            ::kill(-pid, signal);
    }
};

MCPClient::MCPClient(URL program, std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                     URL folder, std::string clientName, Options options)
    : m_core(std::make_shared<Core>())
{
    m_core->program = std::move(program);
    m_core->arguments = std::move(arguments);
    m_core->environment = std::move(environment);
    m_core->folder = std::move(folder);
    m_core->clientName = std::move(clientName);
    m_core->options = options;
}

MCPClient::MCPClient(URL program, std::vector<std::string> arguments, std::map<std::string, std::string> environment,
                     URL folder, std::string clientName)
    : MCPClient(std::move(program), std::move(arguments), std::move(environment), std::move(folder),
                std::move(clientName), Options{})
{
}

MCPClient::~MCPClient() { stop(); }

std::map<std::string, std::string> MCPClient::environmentFor(const std::string& program,
                                                             const std::map<std::string, std::string>& overlay)
{
    const auto slash = program.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : program.substr(0, slash));
    std::map<std::string, std::string> environment{
        {"PATH", folder + ":/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", base::homeFolder()},
        {"LANG", "en_US.UTF-8"},
    };
    for (const auto& [key, value] : overlay)
        environment[key] = value;
    return environment;
}

Result<void> MCPClient::start(std::chrono::nanoseconds timeout)
{
    Core& core = *m_core;
    {
        std::lock_guard lock(core.mutex);
        if (core.launched || core.stopped)
            return OstrelError::invalidValue("the MCP client was started before");
    }
    const std::string program = core.program.path();
    if (!core.program.isFileURL() || program.empty() || program.find('\0') != std::string::npos)
        return OstrelError::failed("cannot start the MCP server " + core.program.absoluteString(), false);
    for (const auto& argument : core.arguments)
        if (argument.find('\0') != std::string::npos)
            return OstrelError::invalidValue("an MCP server argument holds a NUL character");

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return OstrelError::failed(std::string("cannot start the MCP server: ") + std::strerror(errno), false);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        return OstrelError::failed(std::string("cannot start the MCP server: ") + std::strerror(error), false);
    }
    const std::string log = core.folder.path() + "/server.log";
    int errorOutput = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (errorOutput < 0)
        errorOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), core.arguments.begin(), core.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [key, value] : environmentFor(program, core.environment))
        if (!key.empty() && key.find('=') == std::string::npos && key.find('\0') == std::string::npos
            && value.find('\0') == std::string::npos)
            envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errorOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorOutput, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, core.folder.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, standard;
    sigemptyset(&none);
    sigfillset(&standard);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int spawned;
    {
        // The reaper must exist before anything can signal the group.
        std::lock_guard lock(core.mutex);
        spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        if (spawned == 0) {
            core.pid = pid;
            core.launched = true;
            ChildServers::add(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    if (errorOutput >= 0)
        ::close(errorOutput);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return OstrelError::failed("cannot start " + program + ": " + std::strerror(spawned), false);
    }
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(core.writing);
        core.input = in[1];
    }
    std::thread(Core::reap, pid, m_core).detach();
    std::thread(Core::read, out[0], m_core).detach();

    JSONObject params{{"protocolVersion", protocolVersion},
                      {"capabilities", JSONObject{}},
                      {"clientInfo", JSONObject{{"name", core.clientName}, {"version", OstrelVersion::current}}}};
    auto answer = request("initialize", std::move(params), timeout);
    if (!answer)
        return answer.error();
    const JSONValue* name = (*answer)["serverInfo"].find("name");
    {
        std::lock_guard lock(core.mutex);
        if (name && name->isString()) {
            core.serverName = *name->asString();
        } else {
            const auto slash = program.find_last_of('/');
            core.serverName = slash == std::string::npos ? program : program.substr(slash + 1);
        }
    }
    core.send(JSONObject{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return {};
}

Result<JSONValue> MCPClient::request(const std::string& method, JSONValue params, std::chrono::nanoseconds timeout)
{
    Core& core = *m_core;
    auto waiter = std::make_shared<Core::Waiter>();
    std::int64_t id;
    {
        std::lock_guard lock(core.mutex);
        id = core.nextID++;
        core.pending[id] = waiter; // before the write, so an immediate answer finds it
    }
    Sleeper& sleeper = *core.options.sleeper;
    const base::MonoTime due = sleeper.clock().monotonic() + timeout;
    std::jthread timer([weak = std::weak_ptr<Core>(m_core), &sleeper, due, id, method](std::stop_token stop) {
        if (!sleeper.sleepUntil(due, stop))
            return;
        if (auto core = weak.lock())
            core->fail(id, method + " got no answer");
    });
    core.send(JSONObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    std::unique_lock lock(waiter->mutex);
    waiter->settled.wait(lock, [&] { return waiter->result.has_value(); });
    Result<JSONValue> result = std::move(*waiter->result);
    lock.unlock();
    timer.request_stop();
    return result;
}

Result<std::vector<MCPClient::ToolInfo>> MCPClient::tools()
{
    const Options& options = m_core->options;
    const base::Clock& clock = options.sleeper->clock();
    const base::MonoTime due = clock.monotonic() + options.listLimit;
    const auto tooLong = [&] {
        return OstrelError::timeout("the tool list of " + serverName() + " took longer than "
                                    + std::to_string(options.listLimit.count()) + " s");
    };
    JSONValue params = JSONObject{};
    std::vector<ToolInfo> list;
    for (std::size_t page = 1;; ++page) {
        const auto left = due - clock.monotonic();
        if (left <= std::chrono::nanoseconds(0))
            return tooLong();
        auto result = request("tools/list", params, std::min<std::chrono::nanoseconds>(pageLimit, left));
        if (!result)
            return clock.monotonic() >= due ? tooLong() : result.error();
        if (const JSONArray* tools = (*result)["tools"].asArray()) {
            for (const auto& element : *tools) {
                const JSONValue* name = element.find("name");
                if (!name || !name->isString())
                    continue;
                const JSONValue* description = element.find("description");
                const JSONValue* schema = element.find("inputSchema");
                list.push_back(ToolInfo{*name->asString(),
                                        description && description->isString() ? *description->asString() : *name->asString(),
                                        schema ? *schema : JSONValue(JSONObject{{"type", "object"}})});
            }
        }
        const JSONValue* cursor = result->find("nextCursor");
        if (!cursor || !cursor->isString() || list.size() >= toolBound)
            return list;
        if (page >= options.pageBound)
            return OstrelError::limitExceeded("the tool list of " + serverName() + " went on past "
                                              + std::to_string(options.pageBound) + " pages");
        params = JSONObject{{"cursor", *cursor}};
    }
}

Result<MCPClient::Answer> MCPClient::call(const std::string& name, const JSONValue& arguments,
                                          std::chrono::nanoseconds timeout)
{
    auto result = request("tools/call", JSONObject{{"name", name}, {"arguments", arguments}}, timeout);
    if (!result)
        return result.error();
    Answer answer;
    bool first = true;
    if (const JSONArray* content = (*result)["content"].asArray()) {
        for (const auto& item : *content) {
            const JSONValue* type = item.find("type");
            const JSONValue* text = item.find("text");
            if (!type || !type->isString() || *type->asString() != "text" || !text || !text->isString())
                continue;
            if (!first)
                answer.text.push_back('\n');
            answer.text += *text->asString();
            first = false;
        }
    }
    answer.failed = (*result)["isError"].boolOr(false);
    return answer;
}

void MCPClient::stop()
{
    Core& core = *m_core;
    core.stopping.store(true);
    {
        std::lock_guard lock(core.writing);
        if (core.input >= 0) {
            ::close(core.input);
            core.input = -1;
        }
    }
    std::map<std::int64_t, std::shared_ptr<Core::Waiter>> waiting;
    bool signalled = false;
    {
        std::lock_guard lock(core.mutex);
        core.stopped = true;
        waiting.swap(core.pending);
        if (core.launched && !core.exited) {
            core.signalGroup(SIGTERM);
            signalled = true;
        }
    }
    for (auto& [id, waiter] : waiting)
        waiter->settle(OstrelError::cancelled());
    if (!signalled)
        return;
    // A child that ignores SIGTERM is killed once the grace has passed.
    std::thread([core = m_core] {
        std::unique_lock lock(core->mutex);
        if (!core->reaped.wait_for(lock, core->options.killGrace, [&] { return core->exited; }))
            core->signalGroup(SIGKILL);
    }).detach();
}

std::string MCPClient::serverName() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->serverName;
}

const URL& MCPClient::program() const { return m_core->program; }

std::optional<std::int32_t> MCPClient::pid() const
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->launched || m_core->exited)
        return std::nullopt;
    return m_core->pid;
}

bool MCPClient::waitReaped(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_core->mutex);
    if (!m_core->launched)
        return true;
    return m_core->reaped.wait_for(lock, limit, [&] { return m_core->exited; });
}

} // namespace ostrel
