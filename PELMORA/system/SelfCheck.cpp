// SPDX-License-Identifier: MIT
#include "system/SelfCheck.h"

#include "system/FanReader.h"
#include "system/PowerProbe.h"
#include "system/SystemSampler.h"
#include "system/SystemSources.h"

#include "spine/SessionLimits.h"

#include "host/ManualRunLoop.h"
#include "host/PowerSourceHost.h"
#include "host/SmcHost.h"
#include "host/ThreadRunLoop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace pelmora::SelfCheck {

namespace {

// printf-style, in the C locale the process starts in: the decimal separator is ".".
std::string line(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return written > 0 ? std::string(buffer) : std::string();
}

const char* flag(bool value) { return value ? "true" : "false"; }

} // namespace

std::string report(const Findings& found) {
    std::string text = "PELMORA self-check\n";
    if (found.power) {
        text += "power: SleepDisabled=";
        text += flag(found.power->sleepDisabled);
        text += " sleep=";
        text += found.power->sleepMinutes ? std::to_string(*found.power->sleepMinutes) : "?";
        text += " holders=[";
        for (std::size_t i = 0; i < found.power->holders.size(); ++i)
            text += (i ? ", \"" : "\"") + found.power->holders[i] + "\"";
        text += "]\n";
    } else {
        text += "power: logind's settings unreadable\n";
    }
    const SystemSnapshot& s = found.snapshot;
    constexpr double gigabyte = 1024.0 * 1024.0 * 1024.0;
    text += line("cpu: %.1f%% ready=%s\n", s.cpu, s.cpuReady ? "yes" : "no");
    text += line("memory: %.1f of %.1f GB, pressure=%s, swap=%.2f GB\n", s.memoryUsed / gigabyte,
                 s.memoryTotal / gigabyte, pressureName(s.pressure), s.swapUsed / gigabyte);
    text += s.temperature ? line("temperature: %.1f°C\n", *s.temperature) : std::string("temperature: none\n");
    for (const FanReading& fan : s.fans)
        text += line("fan %d: %.0f rpm (%.0f–%.0f)\n", fan.id, fan.actual, fan.minimum, fan.maximum);
    const BatteryInfo& b = s.battery;
    // A charge that is not a finite number prints as 0 rather than overflowing the cast.
    const long long whole = std::isfinite(b.percent) ? static_cast<long long>(b.percent) : 0;
    text += "battery: present=" + std::string(flag(b.present)) + " " + std::to_string(whole) +
            "% charging=" + flag(b.charging) + " adapter=" + flag(b.onAdapter) +
            " health=" + (b.health ? line("%.1f%%", *b.health) : std::string("?")) +
            " cycles=" + (b.cycles ? std::to_string(*b.cycles) : std::string("?")) + "\n";
    for (const SoundLine& device : found.outputs)
        text += "output: " + device.name + " [" + device.symbol + "] volume=" +
                (device.volume ? line("%.3f", *device.volume) : std::string("none")) + " muted=" +
                (device.muted ? flag(*device.muted) : "n/a") + (device.isDefault ? " default" : "") + "\n";
    for (const SoundLine& device : found.inputs)
        text += "input: " + device.name + " [" + device.symbol + "]" + (device.isDefault ? " default" : "") + "\n";
    text += found.balance ? line("balance: %.3f\n", *found.balance) : std::string("balance: n/a\n");
    text += "accessibility: " + std::string(flag(found.access.accessibility)) +
            " screen: " + flag(found.access.screen) + "\n";
    text += "ip: " + found.ipv4.value_or("none") + "\n";
    std::vector<Facility> facilities = found.facilities;
    facilities.push_back(found.power
                             ? Facility{"power settings", Facility::State::real, "logind and its configuration files"}
                             : Facility{"power settings", Facility::State::missing,
                                        "no systemd-logind: keep-awake and sleep settings cannot be read"});
    for (const Facility& facility : facilities) {
        const char* state = facility.state == Facility::State::real      ? "real"
                            : facility.state == Facility::State::standIn ? "stand-in"
                                                                         : "missing";
        text += "facility: " + facility.name + ": " + state + (facility.detail.empty() ? "" : " (" + facility.detail + ")") + "\n";
    }
    return text;
}

std::vector<Facility> sessionFacilities(const DesktopSession& session, bool displayOpened, const Portals& portals) {
    using State = Facility::State;
    std::vector<Facility> found;
    const std::string display = session.display.empty() ? "?" : session.display;
    if (!session.wayland()) {
        found.push_back(displayOpened ? Facility{"display", State::real, "X11 on " + display}
                                      : Facility{"display", State::missing,
                                                 "no X display: the panel, island and hot keys cannot run"});
        return found;
    }
    const std::string how(SessionLimits::howToGetX11(session).en());
    const std::string name = session.compositorName();
    if (session.lacksXWayland() || !displayOpened) {
        found.push_back({"display", State::missing,
                         "a Wayland session of " + name +
                             " without XWayland: PELMORA needs it for its panel, island and hot keys; install the "
                             "package xwayland and log in again"});
    } else {
        found.push_back({"display", State::standIn,
                         "XWayland on " + display + " in a Wayland session of " + name +
                             ": it sees only the programs that run on it. " + how});
    }
    const auto limit = [&](const char* group) { return std::string(SessionLimits::forGroup(group, session)->en()); };
    found.push_back(portals.globalShortcuts
                        ? Facility{"global keys", State::real,
                                   "xdg-desktop-portal's GlobalShortcuts portal: the desktop binds PELMORA's shortcuts "
                                   "and may ask once which keys they get"}
                        : Facility{"global keys", State::standIn,
                                   limit("commands") + " The desktop offers no GlobalShortcuts portal."});
    found.push_back({"windows", State::missing, limit("windows")});
    found.push_back({"panel", State::standIn, std::string(SessionLimits::panelWindow.en())});
    found.push_back({"island", State::standIn, limit("island")});
    found.push_back({"clipboard", State::standIn, limit("clipboard")});
    found.push_back({"face unlock", State::missing, limit("faceUnlock")});
    found.push_back(portals.screenshot
                        ? Facility{"screenshots", State::real, "xdg-desktop-portal's Screenshot portal"}
                        : Facility{"screenshots", State::missing, std::string(SessionLimits::noScreenshotPortal.en())});
    found.push_back(portals.screenCast
                        ? Facility{"screen recording", State::real,
                                   "xdg-desktop-portal's ScreenCast portal, recorded from PipeWire with GStreamer"}
                        : Facility{"screen recording", State::missing, std::string(SessionLimits::noScreenCast.en())});
    return found;
}

std::vector<Facility> machineFacilities(const std::filesystem::path& root) {
    std::vector<Facility> found;
    std::error_code error;
    int fans = 0, writable = 0;
    for (const auto& device : std::filesystem::directory_iterator(root / "sys/class/hwmon", error)) {
        std::error_code ignored;
        for (const auto& file : std::filesystem::directory_iterator(device.path(), ignored)) {
            const std::string name = file.path().filename().string();
            if (name.starts_with("fan") && name.ends_with("_input"))
                ++fans;
            if (name.starts_with("pwm") && name.find('_') == std::string::npos && ::access(file.path().c_str(), W_OK) == 0)
                ++writable;
        }
    }
    if (fans == 0)
        found.push_back({"fans", Facility::State::missing, "no fan sensor under /sys/class/hwmon"});
    else
        found.push_back({"fans", Facility::State::real,
                         std::to_string(fans) + " sensor(s) through hwmon, " + std::to_string(writable) +
                             " speed control(s) this user may write"});
    int cameras = 0;
    for (const auto& node : std::filesystem::directory_iterator(root / "dev", error))
        if (node.path().filename().string().starts_with("video"))
            ++cameras;
    if (cameras > 0)
        found.push_back({"camera", Facility::State::real, std::to_string(cameras) + " Video4Linux device node(s)"});
    else
        found.push_back({"camera", Facility::State::missing, "no /dev/video* device: face unlock and the mirror show none"});
    found.push_back({"photo library", Facility::State::missing,
                     "Linux has no system photo library: photo search reads the chosen folders"});
    return found;
}

std::vector<Facility> programFacilities(const std::string& searchPath, const std::filesystem::path& root) {
    struct Program {
        const char* name; // as the feature starts it: by name on the PATH, or by its full path
        const char* package;
    };
    struct Need {
        const char* feature;
        std::vector<Program> programs;
    };
    static const std::vector<Need> needs{
        {"video and sound conversion, screen recordings", {{"ffmpeg", "ffmpeg"}, {"ffprobe", "ffmpeg"}}},
        {"voice", {{"espeak-ng", "espeak-ng"}}},
        {"text in pictures", {{"tesseract", "tesseract-ocr"}}},
        {"documents, Pages, Numbers and Keynote",
         {{"soffice", "libreoffice-writer libreoffice-calc libreoffice-impress"}}},
        {"PDF pages", {{"gs", "ghostscript"}}},
        {"searchable PDFs", {{"ocrmypdf", "ocrmypdf"}}},
        {"disk images", {{"xorriso", "xorriso"}}},
        {"EPUB books", {{"zip", "zip"}}},
        {"screenshots", {{"/usr/bin/maim", "maim"}, {"slop", "slop"}}},
        {"fan helper's installation", {{"/usr/bin/pkexec", "pkexec"}}},
        {"opening files and links", {{"xdg-open", "xdg-utils"}, {"gio", "libglib2.0-bin"}}},
        {"turning the screen off", {{"xset", "x11-xserver-utils"}}},
        {"phone link's relay", {{"node", "nodejs"}}},
    };
    const auto runnable = [](const std::filesystem::path& file) {
        std::error_code error;
        return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
    };
    const auto present = [&](const std::string& program) {
        if (program.starts_with('/'))
            return runnable(root / program.substr(1));
        std::string_view rest = searchPath;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string folder(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (folder.starts_with('/') && runnable(root / folder.substr(1) / program))
                return true;
        }
        return false;
    };
    const auto list = [](const std::vector<std::string>& words) {
        std::string text;
        for (std::size_t i = 0; i < words.size(); ++i)
            text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
        return text;
    };
    std::vector<Facility> found;
    for (const Need& need : needs) {
        std::vector<std::string> all, missing, packages;
        for (const Program& program : need.programs) {
            const std::string name = std::filesystem::path(program.name).filename().string();
            all.push_back(name);
            if (present(program.name))
                continue;
            missing.push_back(name);
            if (std::find(packages.begin(), packages.end(), program.package) == packages.end())
                packages.emplace_back(program.package);
        }
        if (missing.empty()) {
            found.push_back({need.feature, Facility::State::real, list(all)});
            continue;
        }
        std::string install;
        for (const std::string& package : packages)
            install += " " + package;
        found.push_back({need.feature, Facility::State::missing,
                         list(missing) + (missing.size() == 1 ? " is" : " are") + " not installed: sudo apt install" +
                             install});
    }
    return found;
}

std::optional<std::string> localIPv4() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char address[INET_ADDRSTRLEN] = {};
        const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &inet->sin_addr, address, sizeof address))
            found = address;
    }
    ::freeifaddrs(list);
    return found;
}

void run(std::ostream& out, const SessionAccess& access, const std::function<void(Findings&)>& sound) {
    Findings found;
    found.access = access;
    found.power = PowerProbe::read();

    HwmonSmc sensors;
    plm_smc_use(&sensors);
    {
        ManualRunLoop main;
        ThreadRunLoop queue("pelmora-sampler");
        auto sources = std::make_shared<LinuxSystemSources>("/", std::make_shared<SysfsPowerSources>(),
                                                            [] { return PowerProbe::read(); });
        SystemSampler sampler(main, queue, sources);
        SystemSnapshot latest;
        int count = 0;
        sampler.onSnapshot = [&](const SystemSnapshot& snapshot) {
            latest = snapshot;
            ++count;
        };
        sampler.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count < 3 && std::chrono::steady_clock::now() < deadline) {
            main.runPending();
            if (count >= 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        found.snapshot = latest;
    }
    plm_smc_use(nullptr);
    if (sound)
        sound(found);
    const std::vector<Facility> machine = machineFacilities();
    found.facilities.insert(found.facilities.end(), machine.begin(), machine.end());
    const char* path = std::getenv("PATH");
    const std::vector<Facility> programs = programFacilities(path ? path : "/usr/local/bin:/usr/bin:/bin");
    found.facilities.insert(found.facilities.end(), programs.begin(), programs.end());
    found.ipv4 = localIPv4();
    out << report(found);
    out.flush();
}

} // namespace pelmora::SelfCheck
