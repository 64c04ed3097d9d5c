// SPDX-License-Identifier: MIT
#include "calls/CallProcesses.h"

#include "calls/CallApps.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> callFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// systemd escapes a unit name's dashes and other bytes as "\xNN".
std::string callUnescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            try {
                out.push_back(char(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
                i += 3;
                continue;
            } catch (...) {
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Executables of call applications and browsers, by file name, with their desktop ids.
const std::map<std::string, std::string, std::less<>>& callExecutables() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"zoom", "zoom"},
        {"ZoomLauncher", "zoom"},
        {"zoom.real", "zoom"},
        {"teams-for-linux", "teams-for-linux"},
        {"slack", "slack"},
        {"Discord", "discord"},
        {"DiscordPTB", "discord-ptb"},
        {"DiscordCanary", "discord-canary"},
        {"skypeforlinux", "skypeforlinux"},
        {"Telegram", "org.telegram.desktop"},
        {"telegram-desktop", "org.telegram.desktop"},
        {"whatsapp-for-linux", "whatsapp-for-linux"},
        {"signal-desktop", "signal-desktop"},
        {"Viber", "viber"},
        {"element-desktop", "element-desktop"},
        {"chrome", "google-chrome"},
        {"chromium", "chromium"},
        {"chromium-browser", "chromium"},
        {"msedge", "microsoft-edge"},
        {"brave", "brave-browser"},
        {"firefox", "firefox"},
        {"firefox-bin", "firefox"},
        {"firefox-esr", "firefox-esr"},
        {"opera", "opera"},
        {"vivaldi-bin", "vivaldi-stable"},
        {"yandex_browser", "yandex-browser"},
    };
    return table;
}

} // namespace

ProcCallProcesses::ProcCallProcesses(fs::path root, std::vector<fs::path> applications)
    : m_root(root), m_reader(root), m_applications(std::move(applications)) {
    if (m_applications.empty())
        for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
            m_applications.emplace_back(folder.toStdString());
}

std::string ProcCallProcesses::name(std::int32_t pid) { return pid > 0 ? m_reader.processName(pid) : std::string(); }

std::optional<std::string> ProcCallProcesses::scopeApp(const std::string& cgroup) {
    // The unified hierarchy's line, else the last one.
    std::string path;
    std::istringstream lines(cgroup);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':', line.find(':') + 1);
        if (colon == std::string::npos)
            continue;
        path = line.substr(colon + 1);
        if (line.starts_with("0::"))
            break;
    }
    std::string unit;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.starts_with("app-") || part.starts_with("snap."))
            unit = part;
    if (unit.empty())
        return std::nullopt;
    if (unit.starts_with("snap.")) {
        // "snap.<name>.<app>-<uuid>.scope": the snap's name.
        const auto dot = unit.find('.', 5);
        if (dot == std::string::npos)
            return std::nullopt;
        return unit.substr(5, dot - 5);
    }
    for (const char* suffix : {".scope", ".service"})
        if (unit.ends_with(suffix))
            unit.resize(unit.size() - std::string_view(suffix).size());
    // "app-<launcher>-<id>@<random>" or "app-<launcher>-<id>-<random>"; the launcher is optional.
    std::string rest = unit.substr(4);
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest.resize(at);
    else if (const auto dash = rest.rfind('-'); dash != std::string::npos) {
        const std::string tail = rest.substr(dash + 1);
        if (!tail.empty() && tail.find_first_not_of("0123456789abcdef") == std::string::npos)
            rest.resize(dash);
    }
    for (const char* launcher : {"flatpak-", "gnome-", "kde-", "xfce-", "cinnamon-", "mate-", "openbox-", "sway-"})
        if (rest.starts_with(launcher)) {
            rest = rest.substr(std::string_view(launcher).size());
            break;
        }
    rest = callUnescape(rest);
    if (rest.empty())
        return std::nullopt;
    return rest;
}

std::optional<std::string> ProcCallProcesses::idOf(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const fs::path folder = m_root / "proc" / std::to_string(pid);
    if (const auto cgroup = callFileText(folder / "cgroup"))
        if (auto id = scopeApp(*cgroup); id && (CallApps::app(*id) || CallApps::browser(*id) || CallApps::browserApp(*id)))
            return id;
    std::string executable = fs::path(m_reader.executablePath(pid)).filename().string();
    if (executable.empty())
        executable = m_reader.processName(pid);
    const auto& table = callExecutables();
    const auto found = table.find(executable);
    if (found == table.end())
        return std::nullopt;
    // A web application installed from Chrome runs as Chrome with its id on the command line.
    if (found->second == "google-chrome" || found->second == "chromium")
        if (const auto line = callFileText(folder / "cmdline")) {
            std::istringstream words(*line);
            for (std::string word; std::getline(words, word, '\0');)
                if (word.starts_with("--app-id=") && word.size() > 9)
                    return "chrome-" + word.substr(9) + "-Default";
        }
    return found->second;
}

std::optional<std::int32_t> ProcCallProcesses::responsible(std::int32_t pid) {
    const auto id = idOf(pid);
    if (!id)
        return std::nullopt;
    std::int32_t current = pid;
    for (int depth = 0; depth < 32; ++depth) {
        const auto stat = callFileText(m_root / "proc" / std::to_string(current) / "stat");
        if (!stat)
            break;
        const auto close = stat->rfind(')');
        if (close == std::string::npos)
            break;
        std::istringstream fields(stat->substr(close + 1));
        std::string state;
        std::int32_t parent = 0;
        fields >> state >> parent;
        if (parent <= 1 || idOf(parent) != id)
            break;
        current = parent;
    }
    return current;
}

std::optional<CallProcessApp> ProcCallProcesses::app(std::int32_t pid) {
    auto id = idOf(pid);
    if (!id)
        return std::nullopt;
    CallProcessApp app;
    app.id = *id;
    app.pid = pid;
    if (auto name = CallApps::browserName(*id))
        app.name = std::move(name);
    for (const fs::path& folder : m_applications) {
        const fs::path entry = folder / (*id + ".desktop");
        std::error_code error;
        if (!fs::is_regular_file(entry, error))
            continue;
        app.appPath = entry.string();
        if (!app.name) {
            QSettings desktop(QString::fromStdString(entry.string()), QSettings::IniFormat);
            const QString name = desktop.value("Desktop Entry/Name").toString();
            if (!name.isEmpty())
                app.name = name.toStdString();
        }
        break;
    }
    return app;
}

bool ProcCallProcesses::alive(std::int32_t pid) const {
    std::error_code error;
    return pid > 0 && fs::exists(m_root / "proc" / std::to_string(pid) / "stat", error);
}

std::optional<std::int32_t> ProcCallProcesses::find(const std::string& id) {
    std::error_code error;
    std::vector<std::int32_t> pids;
    for (fs::directory_iterator process(m_root / "proc", error), end; !error && process != end; process.increment(error)) {
        const std::string name = process->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(std::int32_t(std::stol(name)));
    }
    std::sort(pids.begin(), pids.end());
    for (const std::int32_t pid : pids)
        if (idOf(pid) == id)
            return responsible(pid).value_or(pid);
    return std::nullopt;
}

bool ProcCallProcesses::cameraRunning() {
    std::error_code error;
    for (fs::directory_iterator process(m_root / "proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code listing;
        for (fs::directory_iterator fd(process->path() / "fd", listing); !listing && fd != end; fd.increment(listing)) {
            std::error_code link;
            const fs::path target = fs::read_symlink(fd->path(), link);
            if (!link && target.string().starts_with("/dev/video"))
                return true;
        }
    }
    return false;
}

} // namespace pelmora
