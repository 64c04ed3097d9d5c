// SPDX-License-Identifier: MIT
#include "Base/SystemReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace base {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

template <class Number> std::optional<Number> parse(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        auto start = text.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(" \t\n", start);
        found.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                         : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return found;
}

std::vector<std::string> splitAtNul(const std::string& raw) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < raw.size()) {
        auto end = raw.find('\0', at);
        if (end == std::string::npos)
            end = raw.size();
        parts.emplace_back(raw, at, end - at);
        at = end + 1;
    }
    return parts;
}

// The line of /proc/stat or /proc/meminfo that starts with `key`, without the key.
std::optional<std::string_view> lineAfter(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.starts_with(key))
            return line.substr(key.size());
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

SystemReader::SystemReader(fs::path root, long clockTicksPerSecond)
    : m_proc(std::move(root) / "proc"),
      m_ticksPerSecond(clockTicksPerSecond > 0 ? clockTicksPerSecond : ::sysconf(_SC_CLK_TCK)) {
    if (m_ticksPerSecond <= 0)
        m_ticksPerSecond = 100;
}

std::optional<WallTime> SystemReader::bootTime() const {
    auto stat = readText(m_proc / "stat");
    if (!stat)
        return std::nullopt;
    auto rest = lineAfter(*stat, "btime ");
    auto seconds =
        rest ? parse<std::int64_t>(words(*rest).empty() ? "" : words(*rest).front()) : std::nullopt;
    if (!seconds)
        return std::nullopt;
    return WallTime{std::chrono::seconds{*seconds}};
}

std::optional<CpuTimes> SystemReader::cpuTimes() const {
    auto stat = readText(m_proc / "stat");
    auto rest = stat ? lineAfter(*stat, "cpu ") : std::nullopt;
    if (!rest)
        return std::nullopt;
    auto fields = words(*rest);
    if (fields.size() < 4)
        return std::nullopt;
    std::uint64_t values[8] = {};
    for (std::size_t i = 0; i < 8 && i < fields.size(); ++i) {
        auto value = parse<std::uint64_t>(fields[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return CpuTimes{values[0], values[1], values[2], values[3],
                    values[4], values[5], values[6], values[7]};
}

std::optional<MemoryFigures> SystemReader::memory() const {
    auto info = readText(m_proc / "meminfo");
    if (!info)
        return std::nullopt;
    auto kilobytes = [&](std::string_view key) -> std::optional<std::uint64_t> {
        auto rest = lineAfter(*info, key);
        if (!rest || words(*rest).empty())
            return std::nullopt;
        auto value = parse<std::uint64_t>(words(*rest).front());
        return value ? std::optional(*value * 1024) : std::nullopt;
    };
    auto total = kilobytes("MemTotal:");
    if (!total)
        return std::nullopt;
    MemoryFigures figures;
    figures.totalBytes = *total;
    figures.freeBytes = kilobytes("MemFree:").value_or(0);
    // Kernels before 3.14 lack MemAvailable; free memory is the honest lower bound there.
    figures.availableBytes = kilobytes("MemAvailable:").value_or(figures.freeBytes);
    figures.cachedBytes = kilobytes("Cached:").value_or(0);
    figures.swapTotalBytes = kilobytes("SwapTotal:").value_or(0);
    figures.swapFreeBytes = kilobytes("SwapFree:").value_or(0);
    return figures;
}

std::optional<PressureFigures> SystemReader::memoryPressure() const {
    auto text = readText(m_proc / "pressure/memory");
    if (!text)
        return std::nullopt;
    auto average = [&](std::string_view key) -> std::optional<double> {
        auto rest = lineAfter(*text, key);
        if (!rest)
            return std::nullopt;
        for (auto word : words(*rest))
            if (word.starts_with("avg10=")) {
                word.remove_prefix(6);
                return parse<double>(word);
            }
        return std::nullopt;
    };
    auto some = average("some ");
    if (!some)
        return std::nullopt;
    return PressureFigures{*some, average("full ").value_or(0)};
}

namespace {

// The file's first bytes into the buffer, with plain system calls: this runs once per
// process on every sample, where a stream would cost more than the kernel does.
std::size_t readSmall(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

} // namespace

std::vector<ProcessTime> SystemReader::processTimes() const {
    std::vector<ProcessTime> found;
    DIR* folder = ::opendir(m_proc.c_str());
    if (!folder)
        return found;
    const std::string prefix = m_proc.string() + "/";
    std::string path;
    char buffer[1024];
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9')
            continue;
        auto pid = parse<int>(name);
        if (!pid)
            continue;
        path.assign(prefix).append(name).append("/stat");
        const std::size_t got = readSmall(path.c_str(), buffer, sizeof buffer - 1);
        if (got == 0)
            continue;
        std::string_view stat(buffer, got);
        auto close = stat.rfind(')');
        if (close == std::string_view::npos)
            continue;
        // After the name: state, then 10 fields, then utime and stime (fields 14 and 15); the
        // parent (field 4) and the flags (field 9) tell a kernel thread.
        std::string_view fields[2];
        std::string_view parent, flags;
        std::size_t index = 0, at = close + 1;
        constexpr std::size_t parentField = 1, flagsField = 6, userField = 11, systemField = 12;
        while (index <= systemField && at < stat.size()) {
            while (at < stat.size() && stat[at] == ' ')
                ++at;
            const std::size_t start = at;
            while (at < stat.size() && stat[at] != ' ' && stat[at] != '\n')
                ++at;
            if (start == at)
                break;
            if (index == userField || index == systemField)
                fields[index - userField] = stat.substr(start, at - start);
            else if (index == parentField)
                parent = stat.substr(start, at - start);
            else if (index == flagsField)
                flags = stat.substr(start, at - start);
            ++index;
        }
        if (index <= systemField)
            continue;
        auto user = parse<std::uint64_t>(fields[0]);
        auto system = parse<std::uint64_t>(fields[1]);
        if (!user || !system)
            continue;
        // PF_KTHREAD; kthreadd itself is process 2 and every kernel thread its child.
        constexpr std::uint64_t kernelThread = 0x00200000;
        const auto flagBits = parse<std::uint64_t>(flags);
        const bool kernel = *pid == 2 || parse<int>(parent) == 2 || (flagBits && (*flagBits & kernelThread) != 0);
        found.push_back(ProcessTime{*pid, *user + *system, kernel});
    }
    ::closedir(folder);
    return found;
}

std::string SystemReader::executablePath(int pid) const {
    std::error_code error;
    auto exe = fs::read_symlink(m_proc / std::to_string(pid) / "exe", error);
    return error ? std::string() : exe.string();
}

std::string SystemReader::processName(int pid) const {
    auto comm = readText(m_proc / std::to_string(pid) / "comm");
    std::string name = comm.value_or("");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::optional<ProcessInfo> SystemReader::readProcess(int pid, WallTime boot) const {
    const fs::path folder = m_proc / std::to_string(pid);
    auto stat = readText(folder / "stat");
    if (!stat)
        return std::nullopt;
    // The name in parentheses may itself hold spaces and parentheses: fields follow the last ')'.
    auto open = stat->find('('), close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    auto fields = words(std::string_view(*stat).substr(close + 1));
    constexpr std::size_t parentField = 1, startField = 19; // counted from the state field
    if (fields.size() <= startField)
        return std::nullopt;
    auto parent = parse<int>(fields[parentField]);
    auto startTicks = parse<std::uint64_t>(fields[startField]);
    if (!parent || !startTicks)
        return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    info.parentPid = *parent;
    auto comm = readText(folder / "comm");
    info.name = comm ? *comm : stat->substr(open + 1, close - open - 1);
    if (!info.name.empty() && info.name.back() == '\n')
        info.name.pop_back();
    if (auto raw = readText(folder / "cmdline"))
        info.commandLine = splitAtNul(*raw);
    std::error_code error;
    auto exe = fs::read_symlink(folder / "exe", error);
    if (!error)
        info.executablePath = exe.string();
    auto sinceBoot = std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(
        static_cast<double>(*startTicks) / static_cast<double>(m_ticksPerSecond)));
    info.startTime = boot + sinceBoot;
    return info;
}

std::optional<ProcessInfo> SystemReader::process(int pid) const {
    auto boot = bootTime();
    if (!boot || pid <= 0)
        return std::nullopt;
    return readProcess(pid, *boot);
}

std::vector<ProcessInfo> SystemReader::processes() const {
    std::vector<ProcessInfo> found;
    auto boot = bootTime();
    std::error_code error;
    if (!boot)
        return found;
    // Entries come and go while we read; an error ends the walk instead of throwing.
    for (fs::directory_iterator it(m_proc, error), end; !error && it != end; it.increment(error)) {
        auto pid = parse<int>(it->path().filename().string());
        if (!pid || *pid <= 0)
            continue;
        if (auto info = readProcess(*pid, *boot))
            found.push_back(std::move(*info));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

} // namespace base
