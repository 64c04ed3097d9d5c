// SPDX-License-Identifier: MIT
#include "phonelink/LocalCloudServer.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudClient.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/WebAddress.h"

#include <Base/ChildProcess.h>
#include <Base/Crypto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <ifaddrs.h>
#include <linux/close_range.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {

namespace {

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string failedWith(const std::string& description) {
    return std::string(CloudPhrases::localFailed.text()) + ": " + description;
}

// What the relay script signs with its owner's secret; the labels are the script's.
std::string relayOwnerCode(const std::string& secret, const std::string& label) {
    return CloudBase64::encode(base::crypto::hmacSha256(base::bytesOf(secret), base::bytesOf(label)));
}

bool sameRelayCode(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Withholds the session's token from the relay's port while the relay there has not proved
// itself in its current run.
class GuardedTransport final : public CloudTransport {
public:
    GuardedTransport(std::shared_ptr<const CloudTransport> inner, int port, std::function<bool()> proven)
        : m_inner(std::move(inner)), m_port(std::to_string(port)), m_proven(std::move(proven)) {}

    base::Result<base::HttpResponse, base::HttpError> fetch(const base::HttpRequest& request,
                                                            std::stop_token stop) const override {
        if (carriesToken(request) && toThePort(request.url) && !m_proven())
            return base::Failure{base::HttpError{base::HttpErrorKind::cannotConnect,
                                                 "the relay on this port has not proved itself"}};
        return m_inner->fetch(request, std::move(stop));
    }

private:
    static bool carriesToken(const base::HttpRequest& request) {
        return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
            const std::string& name = header.first;
            static constexpr std::string_view wanted = "authorization";
            return name.size() == wanted.size() &&
                   std::equal(name.begin(), name.end(), wanted.begin(),
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        });
    }
    bool toThePort(const std::string& url) const {
        const auto address = WebAddress::parse(url);
        if (!address)
            return true; // what cannot be read is not let through
        const std::string port = address->hasPort ? address->port : address->schemeIs("https") ? "443" : "80";
        return address->isLoopback() && port == m_port;
    }

    std::shared_ptr<const CloudTransport> m_inner;
    std::string m_port;
    std::function<bool()> m_proven;
};

} // namespace

// A relay of an earlier run that this object took on: its process is watched through a pidfd
// until it ends, or until the object lets it go (`wake`).
struct LocalCloudServer::Watch {
    int pidfd = -1;
    int wake = -1;
    std::thread thread;

    ~Watch() {
        if (wake >= 0) {
            const std::uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        }
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        if (pidfd >= 0)
            close(pidfd);
        if (wake >= 0)
            close(wake);
    }
};

// One launched child and the thread that watches it. The thread forks the child (so the
// parent-death signal, which follows the forking thread, fires only when the program ends) and
// then waits for it.
struct LocalCloudServer::Child {
    int pid = -1;
    std::thread watcher;
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
    bool handlerOn = true;
    std::function<void()> handler;

    ~Child() {
        if (!watcher.joinable())
            return;
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();
        else
            watcher.join();
    }

    // Starts the child with its standard input on /dev/null and its output in `logFd`.
    // Gives the error's description when the launch fails.
    static std::optional<std::string> launch(const std::shared_ptr<Child>& child,
                                             std::vector<std::string> arguments, int logFd) {
        std::promise<std::optional<std::string>> launched;
        auto result = launched.get_future();
        child->watcher = std::thread([child, arguments = std::move(arguments), logFd,
                                      launched = std::move(launched)]() mutable {
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            int report[2];
            if (pipe2(report, O_CLOEXEC) != 0) {
                launched.set_value(std::strerror(errno));
                return;
            }
            const pid_t parent = getpid();
            const pid_t pid = fork();
            if (pid == 0) {
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                signal(SIGPIPE, SIG_DFL);
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent)
                    _exit(127);
                const int null = open("/dev/null", O_RDONLY);
                if (null < 0 || dup2(null, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) {
                    const int error = errno;
                    (void)!write(report[1], &error, sizeof error);
                    _exit(127);
                }
                close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
                execv(argv[0], argv.data());
                const int error = errno;
                (void)!write(report[1], &error, sizeof error);
                _exit(127);
            }
            close(report[1]);
            if (pid < 0) {
                const int error = errno;
                close(report[0]);
                launched.set_value(std::strerror(error));
                return;
            }
            int error = 0;
            ssize_t got;
            do {
                got = read(report[0], &error, sizeof error);
            } while (got < 0 && errno == EINTR);
            close(report[0]);
            child->pid = pid;
            if (got == sizeof error) {
                waitpid(pid, nullptr, 0);
                std::lock_guard lock(child->mutex);
                child->exited = true;
                launched.set_value(std::strerror(error));
                return;
            }
            launched.set_value(std::nullopt);
            // Wait without reaping, so the pid cannot be reused while terminate() may signal it.
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
            std::function<void()> handler;
            {
                std::lock_guard lock(child->mutex);
                waitpid(pid, nullptr, 0);
                child->exited = true;
                if (child->handlerOn)
                    handler = child->handler;
            }
            child->ended.notify_all();
            if (handler)
                handler();
        });
        return result.get();
    }
};

struct LocalCloudServer::Shared {
    mutable std::mutex mutex;
    // Held while the network wish goes to the relay, so the last wish is the last told.
    std::mutex telling;
    bool network = false;
    State state;
    std::function<void(const State&)> onChange;
    std::shared_ptr<Child> child;
    std::shared_ptr<Watch> watch;
    std::uint64_t generation = 0;
};

LocalCloudServer::LocalCloudServer(std::filesystem::path folder, int port,
                                   std::optional<std::filesystem::path> script)
    : LocalCloudServer(std::move(folder), port, std::move(script), Options{}) {}

LocalCloudServer::LocalCloudServer(std::filesystem::path folder, int port,
                                   std::optional<std::filesystem::path> script, Options options)
    : m_folder(std::move(folder)), m_port(port), m_script(std::move(script)),
      m_options(std::move(options)), m_shared(std::make_shared<Shared>()) {
    if (!m_options.pause)
        m_options.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
}

LocalCloudServer::~LocalCloudServer() {
    // A kept child runs on until stop() or the end of this program; its watcher holds only a
    // weak reference to the state.
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->child) {
        std::lock_guard childLock(m_shared->child->mutex);
        m_shared->child->handlerOn = false;
        if (m_shared->child->watcher.joinable())
            m_shared->child->watcher.detach();
    }
}

int LocalCloudServer::configuredPort() {
    const char* text = std::getenv("PELMORA_RELAY_PORT");
    if (!text || !*text)
        return defaultPort;
    int port = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, port);
    return error == std::errc() && stop == end && port >= 1 && port <= 65535 ? port : defaultPort;
}

std::optional<std::filesystem::path> LocalCloudServer::bundledScript() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    auto script = program.parent_path().parent_path() / "share" / "PELMORA" / "Cloud" / "server.mjs";
    if (!std::filesystem::is_regular_file(script, error))
        return std::nullopt;
    return script;
}

LocalCloudServer::State LocalCloudServer::state() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

void LocalCloudServer::setOnChange(std::function<void(const State&)> onChange) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->onChange = std::move(onChange);
}

std::optional<int> LocalCloudServer::processId() const {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->child)
        return std::nullopt;
    return m_shared->child->pid;
}

std::string LocalCloudServer::address() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::optional<std::string> LocalCloudServer::invite() const {
    std::ifstream file(m_folder / "invite.txt", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    std::string text = trimmed(content.str());
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> LocalCloudServer::ownerSecret() const {
    std::ifstream file(m_folder / ownerFileName, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    std::string secret = trimmed(content.str());
    if (file.bad() || secret.size() < 32)
        return std::nullopt;
    return secret;
}

LocalCloudServer::Probe LocalCloudServer::probe() const {
    const auto nonce = base::crypto::randomBytes(24);
    if (!nonce)
        return {};
    const std::string challenge = CloudBase64::encode(*nonce);
    const auto health = CloudClient(address()).health(challenge);
    if (!health)
        return {};
    if (health->service != CloudHealth::localService)
        return {Answer::other, 0};
    // Read after the answer: a relay just started writes its secret before it listens.
    const auto secret = ownerSecret();
    if (secret && health->proof && health->pid && *health->pid > 0 && *health->pid <= INT32_MAX &&
        sameRelayCode(*health->proof, relayOwnerCode(*secret, "pelmora.relay.health|" + challenge + "|" +
                                                                  std::to_string(*health->pid))))
        return {Answer::ours, static_cast<int>(*health->pid)};
    return {Answer::stranger, 0};
}

bool LocalCloudServer::answers() const { return probe().answer == Answer::ours; }

std::shared_ptr<const CloudTransport> LocalCloudServer::guard(std::shared_ptr<const CloudTransport> inner) const {
    std::weak_ptr<Shared> weak = m_shared;
    return std::make_shared<GuardedTransport>(std::move(inner), m_port, [weak] {
        const auto shared = weak.lock();
        if (!shared)
            return false;
        std::lock_guard lock(shared->mutex);
        return shared->state.kind == State::Kind::running;
    });
}

bool LocalCloudServer::adopt(int pid, std::uint64_t generation) {
    auto watch = std::make_shared<Watch>();
    watch->pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    watch->wake = eventfd(0, EFD_CLOEXEC);
    if (watch->pidfd < 0 || watch->wake < 0)
        return false;
    // The process the proof named may have ended, and its id gone to another, before the pidfd
    // held it: the relay must prove itself once more as that same process.
    const Probe again = probe();
    if (again.answer != Answer::ours || again.pid != pid)
        return false;
    std::function<void(const State&)> onChange;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->generation != generation)
            return true; // stopped meanwhile
        std::weak_ptr<Shared> weakShared = m_shared;
        std::weak_ptr<Watch> weakWatch = watch;
        watch->thread = std::thread([weakShared, weakWatch, pidfd = watch->pidfd, wake = watch->wake] {
            pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
            while (poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if (fds[1].revents != 0)
                return; // let go
            const auto shared = weakShared.lock();
            const auto ended = weakWatch.lock();
            if (!shared || !ended)
                return;
            std::function<void(const State&)> told;
            const State failed = State::failed(std::string(CloudPhrases::localFailed.text()));
            {
                std::lock_guard lock(shared->mutex);
                if (shared->watch != ended || shared->state.kind != State::Kind::running)
                    return;
                shared->watch.reset();
                shared->state = failed;
                told = shared->onChange;
            }
            if (told)
                told(failed);
        });
        m_shared->watch = watch;
        if (m_shared->state != State::running()) {
            m_shared->state = State::running();
            onChange = m_shared->onChange;
        }
    }
    if (onChange)
        onChange(State::running());
    return true;
}

void LocalCloudServer::setServesNetwork(bool serves) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->network = serves;
}

bool LocalCloudServer::servesNetwork() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->network;
}

bool LocalCloudServer::tellNetwork() const {
    std::lock_guard telling(m_shared->telling);
    bool serves = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->state.kind != State::Kind::running)
            return false;
        serves = m_shared->network;
    }
    // The code goes only to a relay that just showed it knows the secret.
    if (probe().answer != Answer::ours)
        return false;
    const auto secret = ownerSecret();
    if (!secret)
        return false;
    const auto told = CloudClient(address()).serveNetwork(
        serves, relayOwnerCode(*secret, std::string("pelmora.relay.network|") + (serves ? "on" : "off")));
    return told && *told == serves;
}

void LocalCloudServer::setState(const State& state) {
    std::function<void(const State&)> onChange;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->state == state)
            return;
        m_shared->state = state;
        onChange = m_shared->onChange;
    }
    if (onChange)
        onChange(state);
}

void LocalCloudServer::fail(const std::string& text, std::uint64_t generation) {
    std::function<void(const State&)> onChange;
    const State failed = State::failed(text);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->generation != generation || m_shared->state == failed)
            return;
        m_shared->state = failed;
        onChange = m_shared->onChange;
    }
    if (onChange)
        onChange(failed);
}

void LocalCloudServer::terminate(const std::shared_ptr<Child>& child) {
    {
        std::unique_lock lock(child->mutex);
        child->handlerOn = false;
        if (!child->exited && child->pid > 0) {
            kill(child->pid, SIGTERM);
            if (!child->ended.wait_for(lock, std::chrono::seconds(3), [&] { return child->exited; })) {
                kill(child->pid, SIGKILL);
                child->ended.wait(lock, [&] { return child->exited; });
            }
        }
    }
    if (child->watcher.joinable() && child->watcher.get_id() != std::this_thread::get_id())
        child->watcher.join();
}

void LocalCloudServer::start() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->state.kind == State::Kind::starting || m_shared->state.kind == State::Kind::running)
            return;
        generation = ++m_shared->generation;
    }
    setState(State::starting());
    const auto setRunning = [&] {
        std::function<void(const State&)> onChange;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->generation != generation || m_shared->state == State::running())
                return;
            m_shared->state = State::running();
            onChange = m_shared->onChange;
        }
        if (onChange)
            onChange(State::running());
    };

    // This user's relay of an earlier run that still answers is adopted, not kept; any other
    // relay there must not see what this program sends its own.
    const Probe before = probe();
    if (before.answer == Answer::ours) {
        if (!adopt(before.pid, generation)) {
            fail(std::string(CloudPhrases::localFailed.text()), generation);
            return;
        }
        tellNetwork();
        return;
    }
    if (before.answer == Answer::stranger) {
        fail(std::string(CloudPhrases::portTaken.text()), generation);
        return;
    }
    if (!m_script) {
        fail(std::string(CloudPhrases::localFailed.text()), generation);
        return;
    }
    const auto program = node();
    if (!program) {
        fail(std::string(CloudPhrases::noNode.text()), generation);
        return;
    }

    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (!error)
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    if (error) {
        fail(failedWith(error.message()), generation);
        return;
    }
    // The log of the run before stays beside the new one: it tells why a relay ended.
    const auto logPath = m_folder / "server.log";
    std::filesystem::rename(logPath, m_folder / "server.log.1", error);
    error.clear();
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (logFd < 0) {
        fail(failedWith(std::strerror(errno)), generation);
        return;
    }
    fchmod(logFd, 0600);

    auto child = std::make_shared<Child>();
    std::weak_ptr<Shared> weakShared = m_shared;
    std::weak_ptr<Child> weakChild = child;
    child->handler = [weakShared, weakChild] {
        const auto shared = weakShared.lock();
        const auto ended = weakChild.lock();
        if (!shared || !ended)
            return;
        std::function<void(const State&)> onChange;
        State failed = State::failed(std::string(CloudPhrases::localFailed.text()));
        {
            std::lock_guard lock(shared->mutex);
            if (shared->child != ended)
                return;
            shared->child.reset();
            if (shared->state.kind != State::Kind::starting && shared->state.kind != State::Kind::running)
                return;
            shared->state = failed;
            onChange = shared->onChange;
        }
        if (onChange)
            onChange(failed);
    };
    std::vector<std::string> arguments = {
        program->string(), m_script->string(), "--data", m_folder.string(), "--host", m_options.host,
        "--port", std::to_string(m_port), "--parent", std::to_string(getpid())};
    if (m_options.pairingLifeSeconds) {
        arguments.emplace_back("--pairing-life");
        arguments.push_back(std::to_string(*m_options.pairingLifeSeconds));
    }
    const auto launchError = Child::launch(child, std::move(arguments), logFd);
    close(logFd);
    if (launchError) {
        fail(failedWith(*launchError), generation);
        return;
    }
    {
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->generation != generation) {
            lock.unlock();
            terminate(child);
            return;
        }
        m_shared->child = child;
    }
    // The child may have ended before it was kept; its handler then found nothing to clear.
    {
        std::lock_guard lock(child->mutex);
        if (child->exited) {
            std::lock_guard sharedLock(m_shared->mutex);
            if (m_shared->child == child)
                m_shared->child.reset();
        }
    }

    bool stranger = false;
    for (int check = 0; check < m_options.checks; ++check) {
        m_options.pause();
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->generation != generation)
                return; // stopped meanwhile
        }
        const Answer answer = probe().answer;
        if (answer == Answer::ours) {
            setRunning();
            tellNetwork();
            return;
        }
        stranger = answer == Answer::stranger;
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->child != child)
            break; // the child ended
    }

    std::shared_ptr<Child> kept;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->generation != generation)
            return;
        if (m_shared->child == child)
            kept = std::move(m_shared->child);
    }
    if (kept)
        terminate(kept);
    fail(std::string((stranger ? CloudPhrases::portTaken : CloudPhrases::localFailed).text()), generation);
}

void LocalCloudServer::stop() {
    std::shared_ptr<Child> child;
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->generation;
        child = std::move(m_shared->child);
        watch = std::move(m_shared->watch);
    }
    if (child)
        terminate(child);
    watch.reset();
    setState(State::off());
}

std::vector<std::string> LocalCloudServer::addressesFrom(std::string_view hostName,
                                                         const std::vector<Interface>& interfaces,
                                                         int port) {
    std::vector<std::string> names;
    if (hostName.size() > 6 && hostName.ends_with(".local"))
        names.emplace_back(hostName);
    // Wired and wireless cards first, by the names the kernel and udev give them; then any other
    // interface that is up (a bridge such as br0 that carries the machine's network, a bond, a
    // VPN), except the bridges and pairs that only reach this machine's own containers and
    // virtual machines, which a phone cannot reach.
    const auto card = [](std::string_view name) {
        return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
    };
    const auto inward = [](std::string_view name) {
        for (std::string_view prefix : {"docker", "veth", "virbr", "lxcbr", "lxdbr", "podman", "cni", "vnet"})
            if (name.starts_with(prefix))
                return true;
        return false;
    };
    for (const bool cards : {true, false})
        for (const auto& interface : interfaces) {
            const std::string_view name = interface.name;
            if (!interface.up || interface.loopback || interface.ipv4.empty() || card(name) != cards || inward(name))
                continue;
            names.push_back(interface.ipv4);
        }
    if (names.size() > 3)
        names.resize(3);
    std::vector<std::string> addresses;
    for (const auto& name : names) {
        std::string address = "http://" + name + ":" + std::to_string(port);
        const auto parsed = WebAddress::parse(address);
        if (parsed && !parsed->host.empty() && parsed->host == name)
            addresses.push_back(std::move(address));
    }
    return addresses;
}

std::vector<std::string> LocalCloudServer::addresses() const {
    std::string hostName;
    if (m_options.hostName) {
        hostName = m_options.hostName();
    } else {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            hostName = host;
    }
    if (m_options.interfaces)
        return addressesFrom(hostName, m_options.interfaces(), m_port);
    std::vector<Interface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (!inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text))
                continue;
            interfaces.push_back({entry->ifa_name, text, (entry->ifa_flags & IFF_UP) != 0,
                                  (entry->ifa_flags & IFF_LOOPBACK) != 0});
        }
        freeifaddrs(list);
    }
    return addressesFrom(hostName, interfaces, m_port);
}

bool LocalCloudServer::acceptsVersion(std::string_view output) {
    std::string text = trimmed(output);
    if (text.empty())
        return false;
    std::string_view rest = std::string_view(text).substr(1);
    std::vector<long long> numbers;
    while (!rest.empty() || numbers.empty()) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        long long value = 0;
        const auto [end, code] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && code == std::errc() && end == piece.data() + piece.size())
            numbers.push_back(value);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (numbers.size() < 2)
        return false;
    return numbers[0] > CloudPhrases::nodeMajor ||
           (numbers[0] == CloudPhrases::nodeMajor && numbers[1] >= CloudPhrases::nodeMinor);
}

std::optional<std::filesystem::path> LocalCloudServer::node() const {
    for (const auto& candidate : m_options.nodeCandidates) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error) || access(candidate.c_str(), X_OK) != 0)
            continue;
        base::ChildProcess check({candidate.string(), "--version"});
        check.timeLimit = std::chrono::seconds(5);
        check.outputLimit = 4096;
        const auto result = check.run();
        if (!result || !result->succeeded() || result->standardOutput.empty())
            continue;
        if (acceptsVersion(result->standardOutput))
            return candidate;
    }
    return std::nullopt;
}

} // namespace pelmora
