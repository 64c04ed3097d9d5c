// SPDX-License-Identifier: MIT
#include "system/FanHelper.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Every file is opened below the folder it belongs to and never through a link of its own: a
// link planted for a control file would otherwise be written (and truncated) as root.
int openBelow(const std::filesystem::path& path, int flags) {
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    const int fd = ::openat(folder, path.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    return fd;
}

std::optional<std::string> readLine(const std::filesystem::path& path) {
    const int fd = openBelow(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    std::string line(buffer, static_cast<std::size_t>(got));
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::optional<double> readNumber(const std::filesystem::path& path) {
    auto line = readLine(path);
    if (!line || line->empty())
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    if (error != std::errc() || end != line->data() + line->size())
        return std::nullopt;
    return static_cast<double>(value);
}

// Writes the value as sysfs takes it: one write of the whole text.
bool writeValue(const std::filesystem::path& path, const std::string& value) {
    const int fd = openBelow(path, O_WRONLY | O_TRUNC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    return ::close(fd) == 0 && written;
}

// A file of its own (not a link) that may be written.
bool writable(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

std::filesystem::path file(const std::filesystem::path& folder, const char* kind, int index, const char* suffix) {
    return folder / (std::string(kind) + std::to_string(index) + suffix);
}

} // namespace

// --- hwmon

HwmonFans::HwmonFans(std::filesystem::path root) : m_root(std::move(root)) {}

std::vector<HwmonFans::Fan> HwmonFans::scan() const {
    std::vector<Fan> found;
    std::error_code error;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(m_root, error))
        folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        for (int index = 1; index <= 16; ++index) {
            if (!std::filesystem::exists(file(folder, "fan", index, "_input"), error))
                continue;
            const auto minimum = readNumber(file(folder, "fan", index, "_min"));
            const auto maximum = readNumber(file(folder, "fan", index, "_max"));
            if (!minimum || !maximum || !(*minimum < *maximum))
                continue;
            Fan fan{folder, index, {folder.filename().string() + "/fan" + std::to_string(index), *minimum, *maximum}};
            fan.target = writable(file(folder, "fan", index, "_target"));
            if (!fan.target && !writable(file(folder, "pwm", index, "")))
                continue;
            found.push_back(std::move(fan));
        }
    }
    return found;
}

std::vector<DrivenFan> HwmonFans::fans() {
    std::vector<DrivenFan> list;
    for (const Fan& fan : scan())
        list.push_back(fan.limits);
    return list;
}

bool HwmonFans::hold(int rpm) {
    bool taken = false;
    for (const Fan& fan : scan()) {
        const double speed = std::clamp(static_cast<double>(rpm), fan.limits.minimum, fan.limits.maximum);
        const auto enable = file(fan.folder, "pwm", fan.index, "_enable");
        if (std::filesystem::exists(enable)) {
            const bool known = std::any_of(m_saved.begin(), m_saved.end(), [&](const auto& s) { return s.first == enable; });
            if (!known)
                m_saved.emplace_back(enable, readLine(enable).value_or("2"));
            if (!writeValue(enable, "1"))
                continue;
        }
        bool wrote;
        if (fan.target) {
            wrote = writeValue(file(fan.folder, "fan", fan.index, "_target"),
                               std::to_string(static_cast<long long>(speed)));
        } else {
            const double duty = 255 * (speed - fan.limits.minimum) / (fan.limits.maximum - fan.limits.minimum);
            wrote = writeValue(file(fan.folder, "pwm", fan.index, ""), std::to_string(std::lround(duty)));
        }
        taken = taken || wrote;
    }
    return taken;
}

void HwmonFans::release() {
    for (const auto& [enable, before] : m_saved) {
        // Manual control left by someone else would keep the fans where we put them.
        const bool automatic = !before.empty() && before != "0" && before != "1";
        writeValue(enable, automatic ? before : "2");
    }
    m_saved.clear();
}

// --- memory

bool MemoryFans::hold(int rpm) {
    held.assign(list.size(), std::nullopt);
    for (std::size_t i = 0; i < list.size(); ++i)
        held[i] = static_cast<int>(std::clamp(static_cast<double>(rpm), list[i].minimum, list[i].maximum));
    return !list.empty();
}

void MemoryFans::release() { held.assign(list.size(), std::nullopt); }

// --- the protocol

FanHelper::FanHelper(FanDriver& driver, std::chrono::seconds silence) : m_driver(driver), m_silence(silence) {}

std::string FanHelper::answer(std::string_view line, Clock::time_point now) {
    m_last = now;
    if (line == "hello")
        return "ok pelmora-fans 1";
    if (line == "auto") {
        m_driver.release();
        m_holding = false;
        return "ok";
    }
    if (line.starts_with("set ")) {
        const std::string_view digits = line.substr(4);
        int rpm = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rpm);
        if (digits.empty() || digits.size() > 6 || error != std::errc() || end != digits.data() + digits.size() ||
            rpm < 0)
            return "error bad speed";
        if (m_driver.fans().empty())
            return "error no fans";
        if (!m_driver.hold(rpm))
            return "error fans refused";
        m_holding = true;
        return "ok";
    }
    return "error unknown request";
}

void FanHelper::tick(Clock::time_point now) {
    if (m_holding && now - m_last >= m_silence) {
        m_driver.release();
        m_holding = false;
    }
}

void FanHelper::stop() {
    m_driver.release();
    m_holding = false;
}

// --- the socket

namespace {

// One request from one peer: the line up to its line feed, at most 256 bytes; none when the
// peer sent nothing whole in time.
std::optional<std::string> receiveLine(int fd, bool& overlong) {
    std::string line;
    char buffer[128];
    overlong = false;
    while (line.size() <= 256) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        const auto end = line.find('\n');
        if (end != std::string::npos) {
            if (end > 256)
                break;
            line.resize(end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
    }
    overlong = true;
    return std::nullopt;
}

void reply(int fd, const std::string& text) {
    const std::string line = text + "\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

bool wholeNumber(std::string_view text, long long& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && out >= 0;
}

// The socket the service manager passed (sd_listen_fds: LISTEN_PID is this process, one
// descriptor at 3); -1 when there is none.
int inheritedSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    long long pidValue = 0;
    long long countValue = 0;
    if (!pid || !count || !wholeNumber(pid, pidValue) || !wholeNumber(count, countValue) ||
        pidValue != static_cast<long long>(::getpid()) || countValue != 1)
        return -1;
    struct stat info {};
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::fstat(3, &info) != 0 || !S_ISSOCK(info.st_mode) ||
        ::getsockopt(3, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return -1;
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return 3;
}

} // namespace

std::optional<FanHelperCommand> parseFanHelperCommand(const std::vector<std::string_view>& arguments,
                                                      std::optional<std::string_view> pkexecUid) {
    FanHelperCommand command;
    bool serve = false;
    long long owner = -1;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--serve") {
            serve = true;
        } else if (argument == "--owner" && hasValue) {
            if (!wholeNumber(arguments[++i], owner) || owner > 0xFFFFFFFELL)
                return std::nullopt;
        } else if (argument == "--hwmon" && hasValue) {
            command.hwmon = arguments[++i];
        } else if (argument == "--socket" && hasValue) {
            command.socketPath = arguments[++i];
        } else if (argument == "--silence" && hasValue) {
            if (!wholeNumber(arguments[++i], command.silence) || command.silence < 1 || command.silence > 3600)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!serve || owner < 0)
        return std::nullopt;
    if (pkexecUid) {
        long long caller = -1;
        if (arguments.size() != 3 || arguments[0] != "--serve" || arguments[1] != "--owner" ||
            !wholeNumber(*pkexecUid, caller) || caller != owner)
            return std::nullopt;
    }
    command.owner = static_cast<uid_t>(owner);
    return command;
}

int serveFans(FanHelper& helper, const FanServeOptions& options) {
    int server = inheritedSocket();
    const bool inherited = server >= 0;
    struct stat made {};
    if (!inherited) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (options.socketPath.empty() || options.socketPath.size() >= sizeof address.sun_path) {
            std::fprintf(stderr, "pelmora-fan-helper: the socket path is too long\n");
            return 1;
        }
        std::memcpy(address.sun_path, options.socketPath.data(), options.socketPath.size());
        // Only a socket left by an earlier run (the owner's or this user's) is taken away.
        struct stat there {};
        if (::lstat(options.socketPath.c_str(), &there) == 0) {
            if (!S_ISSOCK(there.st_mode) || (there.st_uid != options.owner && there.st_uid != ::geteuid())) {
                std::fprintf(stderr, "pelmora-fan-helper: %s is not the helper's socket; it is left as it is\n",
                             options.socketPath.c_str());
                return 1;
            }
            ::unlink(options.socketPath.c_str());
        }
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server < 0) {
            std::perror("pelmora-fan-helper: socket");
            return 1;
        }
        // Made private from the start: nobody else may even connect in the moment before chmod.
        const mode_t mask = ::umask(0177);
        const int bound = ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::umask(mask);
        if (bound != 0 || ::lstat(options.socketPath.c_str(), &made) != 0 || !S_ISSOCK(made.st_mode) ||
            ::fchmodat(AT_FDCWD, options.socketPath.c_str(), 0600, 0) != 0 ||
            (::geteuid() == 0 &&
             ::fchownat(AT_FDCWD, options.socketPath.c_str(), options.owner, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) != 0) ||
            ::listen(server, 8) != 0) {
            std::perror("pelmora-fan-helper: socket");
            ::close(server);
            return 1;
        }
    }
    while (!(options.stop && options.stop->load())) {
        pollfd waiting{server, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 1000);
        helper.tick(FanHelper::Clock::now());
        if (ready <= 0)
            continue;
        const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        const bool known = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
        if (!known || (credentials.uid != options.owner && credentials.uid != 0)) {
            ::close(peer);
            continue;
        }
        const timeval limit{2, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        bool overlong = false;
        if (auto line = receiveLine(peer, overlong))
            reply(peer, helper.answer(*line, FanHelper::Clock::now()));
        else if (overlong)
            reply(peer, "error request too long");
        ::close(peer);
    }
    helper.stop();
    // Only the socket it made, still in its place.
    struct stat now {};
    if (!inherited && ::lstat(options.socketPath.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) &&
        now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlink(options.socketPath.c_str());
    ::close(server);
    return 0;
}

} // namespace pelmora
