// SPDX-License-Identifier: MIT
#include <OstrelMac/MacSystem.h>

#include <Base/SystemReader.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text))
        return std::nullopt;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::string wholeFile(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Number>
std::optional<Number> number(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<long long> numberIn(const fs::path& file)
{
    auto text = firstLine(file);
    return text ? number<long long>(*text) : std::nullopt;
}

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Mount tables write blanks and tabs in paths as octal escapes.
std::string unescapeMount(std::string_view text)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1])
            && octal(text[i + 2]) && octal(text[i + 3])) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool hiddenMount(const std::string& path)
{
    static const std::vector<std::string> hidden{"/boot", "/snap", "/var/snap", "/var/lib", "/proc", "/sys", "/dev", "/efi"};
    for (const auto& root : hidden)
        if (path == root || path.starts_with(root + "/"))
            return true;
    if (path.starts_with("/run/") && !path.starts_with("/run/media/"))
        return true;
    return path.find("/.") != std::string::npos;
}

} // namespace

LinuxMacSystem::LinuxMacSystem(fs::path root) : m_root(std::move(root)) {}

long LinuxMacSystem::ticksPerSecond()
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

long LinuxMacSystem::pageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? size : 4096;
}

std::optional<std::uint64_t> LinuxMacSystem::physicalMemory() const
{
    if (auto memory = base::SystemReader(m_root).memory(); memory && memory->totalBytes > 0)
        return memory->totalBytes;
    return std::nullopt;
}

std::optional<std::uint64_t> LinuxMacSystem::availableMemory() const
{
    // Without MemAvailable the kernel gives no figure of what can be had without swapping.
    const std::string meminfo = wholeFile(m_root / "proc/meminfo");
    if (meminfo.find("MemAvailable:") == std::string::npos)
        return std::nullopt;
    if (auto memory = base::SystemReader(m_root).memory())
        return memory->availableBytes;
    return std::nullopt;
}

std::optional<MacSystem::ProcessorTicks> LinuxMacSystem::processorTicks() const
{
    auto times = base::SystemReader(m_root).cpuTimes();
    if (!times || times->total() == 0)
        return std::nullopt;
    return ProcessorTicks{times->busy(), times->total()};
}

std::optional<std::vector<std::optional<JSONObject>>> LinuxMacSystem::powerSources() const
{
    const fs::path folder = m_root / "sys/class/power_supply";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::nullopt;
    bool adapterKnown = false, adapterOnline = false, discharging = false;
    struct Found {
        fs::path folder;
        std::string type;
    };
    std::vector<Found> found;
    for (const fs::path& supply : entries(folder)) {
        const std::string type = firstLine(supply / "type").value_or("");
        if (type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD") {
            if (auto online = numberIn(supply / "online")) {
                adapterKnown = true;
                adapterOnline = adapterOnline || *online > 0;
            }
        } else if (type == "Battery" && firstLine(supply / "scope").value_or("") != "Device") {
            discharging = discharging || firstLine(supply / "status").value_or("") == "Discharging";
        }
        found.push_back({supply, type});
    }
    const bool onBattery = adapterKnown ? !adapterOnline : discharging;
    std::vector<std::optional<JSONObject>> sources;
    for (const auto& [supply, type] : found) {
        if (type.empty()) {
            sources.push_back(std::nullopt);
            continue;
        }
        JSONObject description;
        if (type == "Battery") {
            // A mouse's or headset's battery is not the machine's own.
            const bool device = firstLine(supply / "scope").value_or("") == "Device";
            description.set("Type", device ? "Accessory" : "InternalBattery");
            if (auto percent = numberIn(supply / "capacity")) {
                description.set("Current Capacity", static_cast<double>(*percent));
                description.set("Max Capacity", 100.0);
            } else {
                const char* now = fs::exists(supply / "energy_now") ? "energy_now" : "charge_now";
                const char* full = fs::exists(supply / "energy_full") ? "energy_full" : "charge_full";
                if (auto current = numberIn(supply / now))
                    description.set("Current Capacity", static_cast<double>(*current));
                if (auto maximum = numberIn(supply / full))
                    description.set("Max Capacity", static_cast<double>(*maximum));
            }
            description.set("Power Source State", onBattery ? "Battery Power" : "AC Power");
        } else if (type == "UPS") {
            description.set("Type", "UPS");
        } else {
            description.set("Type", type);
        }
        sources.push_back(std::move(description));
    }
    return sources;
}

int LinuxMacSystem::thermalState() const
{
    // Each zone's temperature against its own trip points: passing a passive trip is fair,
    // a hot one serious, a critical one critical.
    int state = 0;
    for (const fs::path& zone : entries(m_root / "sys/class/thermal")) {
        if (zone.filename().string().rfind("thermal_zone", 0) != 0)
            continue;
        auto temperature = numberIn(zone / "temp");
        if (!temperature)
            continue;
        for (int trip = 0; trip < 32; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip) + "_";
            auto type = firstLine(zone / (prefix + "type"));
            if (!type)
                break;
            auto limit = numberIn(zone / (prefix + "temp"));
            if (!limit || *limit <= 0 || *temperature < *limit)
                continue;
            if (*type == "critical")
                state = std::max(state, 3);
            else if (*type == "hot")
                state = std::max(state, 2);
            else if (*type == "passive")
                state = std::max(state, 1);
        }
    }
    return state;
}

bool LinuxMacSystem::lowPowerMode() const
{
    return firstLine(m_root / "sys/firmware/acpi/platform_profile").value_or("") == "low-power";
}

std::optional<bool> LinuxMacSystem::networkUp() const
{
    const fs::path folder = m_root / "sys/class/net";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::nullopt;
    for (const fs::path& link : entries(folder)) {
        if (link.filename() == "lo")
            continue;
        const std::string state = firstLine(link / "operstate").value_or("");
        if (state == "up")
            return true;
    }
    return false;
}

std::optional<double> LinuxMacSystem::uptimeSeconds() const
{
    auto text = firstLine(m_root / "proc/uptime");
    if (!text)
        return std::nullopt;
    auto fields = words(*text);
    if (fields.empty())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const double seconds = std::stod(std::string(fields[0]), &used);
        if (used != fields[0].size() || !(seconds >= 0))
            return std::nullopt;
        return seconds;
    } catch (...) {
        return std::nullopt;
    }
}

int LinuxMacSystem::activeProcessors() const
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

std::map<std::int32_t, MacSystem::Process> LinuxMacSystem::processes() const
{
    std::map<std::int32_t, Process> snapshot;
    const long ticks = ticksPerSecond();
    const long page = pageSize();
    for (const fs::path& folder : entries(m_root / "proc")) {
        auto pid = number<std::int32_t>(folder.filename().string());
        if (!pid || *pid <= 0)
            continue;
        const std::string stat = firstLine(folder / "stat").value_or("");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        const auto fields = words(std::string_view(stat).substr(close + 1));
        if (fields.size() < 20)
            continue;
        auto user = number<std::uint64_t>(fields[11]);
        auto system = number<std::uint64_t>(fields[12]);
        auto started = number<std::uint64_t>(fields[19]);
        if (!user || !system || !started)
            continue;
        Process process;
        process.name = stat.substr(open + 1, close - open - 1);
        if (process.name.empty())
            continue;
        const std::string statm = firstLine(folder / "statm").value_or("");
        const auto pages = words(statm);
        if (pages.size() < 2)
            continue;
        auto resident = number<std::uint64_t>(pages[1]);
        if (!resident)
            continue;
        process.memory = static_cast<double>(*resident) * static_cast<double>(page);
        const std::uint64_t cpuTicks = *user + *system;
        process.cpuNanoseconds = cpuTicks / static_cast<std::uint64_t>(ticks) * 1'000'000'000ULL
            + cpuTicks % static_cast<std::uint64_t>(ticks) * 1'000'000'000ULL / static_cast<std::uint64_t>(ticks);
        process.started = *started;
        snapshot.emplace(*pid, std::move(process));
    }
    return snapshot;
}

std::string LinuxMacSystem::hardwareModel() const
{
    for (const char* file : {"sys/class/dmi/id/product_name", "sys/firmware/devicetree/base/model"}) {
        std::string text = wholeFile(m_root / file);
        text = text.substr(0, text.find('\0'));
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        if (!text.empty())
            return text;
    }
    return {};
}

std::optional<std::vector<MacSystem::Volume>> LinuxMacSystem::volumes() const
{
    std::ifstream mounts(m_root / "proc/self/mounts");
    if (!mounts)
        return std::nullopt;
    // Labels name volumes: /dev/disk/by-label/<label> links to the device.
    std::map<std::string, std::string> labels;
    for (const fs::path& link : entries(m_root / "dev/disk/by-label")) {
        std::error_code error;
        const fs::path target = fs::weakly_canonical(link.parent_path() / fs::read_symlink(link, error), error);
        if (!error)
            labels[target.filename().string()] = unescapeMount(link.filename().string());
    }
    std::vector<Volume> found;
    std::set<std::string> devices;
    std::string line;
    while (std::getline(mounts, line)) {
        const auto fields = words(line);
        if (fields.size() < 3 || !fields[0].starts_with("/dev/"))
            continue;
        const std::string device(fields[0]);
        const std::string path = unescapeMount(fields[1]);
        if (hiddenMount(path) || !devices.insert(device).second)
            continue;
        Volume volume;
        volume.path = path;
        const std::string deviceName = fs::path(device).filename().string();
        if (auto label = labels.find(deviceName); label != labels.end())
            volume.name = label->second;
        struct statvfs figures {};
        const std::string local = (m_root / fs::path(path).relative_path()).string();
        if (::statvfs(local.c_str(), &figures) == 0) {
            volume.totalBytes = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
            volume.availableBytes = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
        }
        // The whole disk of a partition: strip the partition number ("sda1", "nvme0n1p2").
        std::string disk = deviceName;
        if (auto p = disk.rfind('p'); disk.starts_with("nvme") && p != std::string::npos && p > 4)
            disk = disk.substr(0, p);
        else
            while (!disk.empty() && std::isdigit(static_cast<unsigned char>(disk.back())))
                disk.pop_back();
        if (auto removable = numberIn(m_root / "sys/block" / disk / "removable"))
            volume.internal = *removable == 0;
        found.push_back(std::move(volume));
    }
    return found;
}

std::optional<MacSystem::Space> LinuxMacSystem::startupVolume() const
{
    struct statvfs figures {};
    const std::string local = m_root.string();
    if (::statvfs(local.c_str(), &figures) != 0)
        return std::nullopt;
    return Space{static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize,
                 static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize};
}

std::vector<Workspace::Application> MemoryWorkspace::runningApplications()
{
    std::lock_guard lock(m_mutex);
    return m_applications;
}

std::uint64_t MemoryWorkspace::addObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observers.emplace(++m_next, std::move(observer));
    return m_next;
}

void MemoryWorkspace::removeObserver(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void MemoryWorkspace::setApplications(std::vector<Application> applications)
{
    std::lock_guard lock(m_mutex);
    m_applications = std::move(applications);
}

void MemoryWorkspace::post(Change change)
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, observer] : m_observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(change);
}

std::size_t MemoryWorkspace::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_observers.size();
}

} // namespace ostrel
