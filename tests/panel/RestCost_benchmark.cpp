// SPDX-License-Identifier: MIT
// What the running program costs when nobody uses it, with the panel open and with the island
// open: the real program on a private X server with openbox and a tray host, measured from
// /proc (processor time of all its threads as a share of one core, resident memory, threads).
// Run it on the session bus a person has (or under dbus-run-session); PELMORA_REST_SECONDS sets
// the length of each measurement (60 by default), after 30 s of settling at start.
// PELMORA_REST_ALL_FEATURES=1 switches every feature of the catalogue on before the start, not
// only those on by default; PELMORA_REST_PROGRAM names another build of the program to measure,
// for a comparison on the same machine.
#include "X11Session.h"

#include "host/FileDefaults.h"
#include "spine/FeatureGroup.h"
#include "spine/SuiteSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::TrayHost;
using pelmora::test::X11Session;

namespace {

// User and system time of every thread so far, in clock ticks (fields 14 and 15 of stat).
long long processorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

long statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

struct Cost {
    double share = 0; // percent of one core
    double residentMB = 0;
    long threads = 0;
};

Cost measure(pid_t pid, const char* state, std::chrono::seconds length) {
    const long long before = processorTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    const long long after = processorTicks(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = 100.0 * double(after - before) / double(::sysconf(_SC_CLK_TCK)) / seconds;
    const Cost cost{share, double(statusField(pid, "VmRSS")) / 1024.0, statusField(pid, "Threads")};
    std::printf("| %s | %.2f %% | %.1f MB | %ld |\n", state, cost.share, cost.residentMB, cost.threads);
    std::fflush(stdout);
    return cost;
}

// The threads by name, most first: which part of the program keeps which threads.
void listThreads(pid_t pid) {
    std::map<std::string, int> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        ++names[name];
    }
    std::vector<std::pair<std::string, int>> sorted(names.begin(), names.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("| thread | count |\n|---|---|\n");
    for (const auto& [name, count] : sorted)
        std::printf("| %s | %d |\n", name.c_str(), count);
    std::fflush(stdout);
}

} // namespace

int main() {
    const char* given = std::getenv("PELMORA_REST_SECONDS");
    const std::chrono::seconds length(given && std::atoi(given) > 0 ? std::atoi(given) : 60);
    auto session = X11Session::start({}, "1280x800x24");
    if (!session) {
        std::fprintf(stderr, "Xvfb with openbox did not come up\n");
        return 1;
    }
    auto tray = TrayHost::start(session->display());
    if (!tray) {
        std::fprintf(stderr, "the tray selection could not be taken\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-rest-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(pattern.data());
    std::vector<std::string> env = session->env();
    env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                           "XDG_CONFIG_HOME=" + (home / ".config").string(),
                           "XDG_DATA_HOME=" + (home / ".local/share").string(),
                           "XDG_CACHE_HOME=" + (home / ".cache").string()});
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    if (const char* all = std::getenv("PELMORA_REST_ALL_FEATURES"); all && std::string(all) == "1") {
        std::filesystem::create_directories(home / ".config" / "PELMORA");
        pelmora::FileDefaults defaults(home / ".config" / "PELMORA" / "defaults.json");
        pelmora::SuiteSettings settings;
        int count = 0;
        for (const pelmora::FeatureGroup& group : pelmora::FeatureGroup::all()) {
            defaults.set((settings.*group.main.key).key(), true), ++count;
            for (const pelmora::FeatureItem& option : group.options)
                defaults.set((settings.*option.key).key(), true), ++count;
        }
        std::printf("every feature switched on: %d switches\n", count);
    }
    const char* other = std::getenv("PELMORA_REST_PROGRAM");
    const std::string program = other && *other ? other : std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA";
    auto app = TestProcess::start({program, "--background"}, env);
    if (!app || !eventually([&] { return tray->docked() >= 1; }, 20s)) {
        std::fprintf(stderr, "the program did not start (no tray icon)\n");
        return 1;
    }
    std::this_thread::sleep_for(30s);
    std::printf("| state | processor (one core) | resident | threads |\n|---|---|---|---|\n");
    const Cost rest = measure(app->pid(), "at rest: panel and island closed", length);
    listThreads(app->pid());

    session->xdotool({"key", "ctrl+alt+s"});
    std::this_thread::sleep_for(3s);
    measure(app->pid(), "the panel open", length);
    session->xdotool({"key", "Escape"});
    std::this_thread::sleep_for(2s);

    // Resting the pointer on the strip at the top opens the island, with the companion figure.
    session->xdotool({"mousemove", "640", "1", "mousemove_relative", "0", "1"});
    std::this_thread::sleep_for(3s);
    measure(app->pid(), "the island open", length);

    // The goals are for the program at rest (the panel and the island closed).
    std::printf("\nprocessor at rest: %.2f %% of a core, goal at most 0.2 %%: %s\n", rest.share,
                rest.share <= 0.2 ? "met" : "NOT met");
    std::printf("resident memory at rest: %.1f MB, goal at most 80 MB: %s\n", rest.residentMB,
                rest.residentMB <= 80 ? "met" : "NOT met");
    std::printf("threads at rest: %ld, goal at most 24: %s\n", rest.threads, rest.threads <= 24 ? "met" : "NOT met");
    std::filesystem::remove_all(home);
    return 0;
}
