// SPDX-License-Identifier: MIT
#pragma once

// Helpers of the local model tests: a temporary folder, a time source whose pauses pass at once,
// scripted model files for the llama-server stand-in, and bounded waits for what happens in the
// background.

#include <OstrelMind/LocalModel.h>
#include <OstrelMind/LocalModelRuntime.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Sleeper.h>

#include <Base/Clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace local {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string standIn = LLAMA_SERVER_STANDIN;

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmora-local-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Pauses that pass at once in real time (after a breath, so a child can get going) and move
// the shared clock by what was asked.
class QuickSleeper final : public ostrel::Sleeper {
public:
    explicit QuickSleeper(base::ManualClock& clock, std::chrono::milliseconds breath = 2ms)
        : m_clock(clock), m_breath(breath)
    {
    }
    const base::Clock& clock() const override { return m_clock; }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override
    {
        std::this_thread::sleep_for(m_breath);
        if (stop.stop_requested())
            return false;
        const auto now = m_clock.monotonic();
        if (until > now)
            m_clock.advance(until - now);
        return !stop.stop_requested();
    }

private:
    base::ManualClock& m_clock;
    std::chrono::milliseconds m_breath;
};

// One clock for the runtime: quick pauses, and watch turns that wait for the test.
struct TestTime {
    base::ManualClock clock;
    QuickSleeper pause{clock};
    ostrel::ManualSleeper ticks{clock};
};

inline std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::string> lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Waits up to ten seconds for the condition; true when it came.
inline bool eventually(const std::function<bool()>& condition)
{
    for (int turn = 0; turn < 2000; ++turn) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

inline bool alive(std::int32_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// A "model file" that scripts the stand-in.
inline ostrel::LocalModel model(const fs::path& folder, const std::string& id, ostrel::JSONObject script = {},
                                const std::string& fileName = "", double memoryGB = 1, double quality = 0.5)
{
    const fs::path file = folder / (fileName.empty() ? id + ".gguf" : fileName);
    writeFile(file, ostrel::JSONValue(std::move(script)).text());
    return ostrel::LocalModel(id, "Model " + id, ostrel::URL::fileURL(file.string()), 8192, memoryGB, quality, 30,
                              true);
}

inline std::vector<std::string> launches(const ostrel::LocalModel& model)
{
    return lines(model.file.path() + ".launches");
}

// Every recorded request of the stand-in for this model, as JSON objects {"path","body"}.
inline std::vector<ostrel::JSONValue> requests(const ostrel::LocalModel& model)
{
    std::vector<ostrel::JSONValue> out;
    for (const auto& line : lines(model.file.path() + ".requests"))
        if (auto json = ostrel::JSONValue::parse(line); json.ok())
            out.push_back(*json);
    return out;
}

// A system root whose meminfo says the machine has `gigabytes` of memory.
inline fs::path systemRoot(const fs::path& folder, double gigabytes)
{
    const fs::path root = folder / "system";
    fs::create_directories(root / "proc");
    const auto kilobytes = static_cast<unsigned long long>(gigabytes * 1024 * 1024);
    writeFile(root / "proc/meminfo", "MemTotal:       " + std::to_string(kilobytes) +
                                         " kB\nMemFree:         1000 kB\nMemAvailable:    2000 kB\n");
    return root;
}

// The runtime over a temporary folder, the stand-in and test time.
struct Harness {
    TempFolder temp;
    std::shared_ptr<TestTime> time = std::make_shared<TestTime>();
    std::shared_ptr<ostrel::Pulse> pulse = std::make_shared<ostrel::Pulse>();
    std::shared_ptr<ostrel::ManualMemoryPressure> pressure = std::make_shared<ostrel::ManualMemoryPressure>();
    ostrel::EventStream<ostrel::Pulse::Event> events = pulse->events(std::nullopt, std::string("model."));
    std::shared_ptr<ostrel::LocalModelRuntime> runtime;

    explicit Harness(int maxLoaded = 1, std::chrono::nanoseconds idle = 300s, double machineGB = 16,
                     std::string server = standIn, std::function<std::optional<int>()> port = {})
    {
        ostrel::LocalModelRuntime::Configuration configuration{ostrel::URL::fileURL(server),
                                                               ostrel::URL::fileURL((temp.path() / "models").string()),
                                                               idle, 99, maxLoaded};
        ostrel::LocalModelRuntime::Host host;
        host.pause = std::shared_ptr<ostrel::Sleeper>(time, &time->pause);
        host.ticks = std::shared_ptr<ostrel::Sleeper>(time, &time->ticks);
        host.pressure = pressure;
        host.systemRoot = systemRoot(temp.path(), machineGB);
        host.port = std::move(port);
        runtime = std::make_shared<ostrel::LocalModelRuntime>(configuration, pulse, host);
    }

    ~Harness()
    {
        // Servers would otherwise stay until the test program exits.
        if (runtime)
            runtime->unload();
    }

    fs::path models() const { return temp.path() / "models"; }
    fs::path file(const std::string& id, const std::string& extension) const { return models() / (id + extension); }

    ostrel::LocalModel model(const std::string& id, ostrel::JSONObject script = {}, const std::string& fileName = "",
                             double memoryGB = 1, double quality = 0.5)
    {
        return local::model(temp.path(), id, std::move(script), fileName, memoryGB, quality);
    }

    // "topic model" for each bus event so far, waiting up to ten seconds for `count` of them.
    std::vector<std::string> published(std::size_t count)
    {
        for (int turn = 0; turn < 2000 && m_seen.size() < count; ++turn) {
            while (auto event = events.tryNext())
                m_seen.push_back(event->topic.rawValue() + " " + event->payload["model"].text());
            if (m_seen.size() < count)
                std::this_thread::sleep_for(5ms);
        }
        while (auto event = events.tryNext())
            m_seen.push_back(event->topic.rawValue() + " " + event->payload["model"].text());
        return m_seen;
    }

    std::int32_t pidOf(const std::string& id) const
    {
        auto text = readFile(file(id, ".pid"));
        return text.empty() ? 0 : std::stoi(text);
    }

private:
    std::vector<std::string> m_seen;
};

inline mode_t modeOf(const fs::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline std::vector<std::string> commandLine(std::int32_t pid)
{
    const std::string raw = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> out;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

} // namespace local
