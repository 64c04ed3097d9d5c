// SPDX-License-Identifier: MIT
// The detector hears a real recorder: a private PulseAudio daemon with a microphone over its null
// sink, and parecord, a child of known pid, recording from it.
#include "PulseDaemon.h"

#include "calls/CallDetector.h"

#include "host/ManualRunLoop.h"
#include "host/PulseAudioHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace pelmora;
using namespace pulsetest;
using namespace std::chrono_literals;

namespace {

// Names the recorder as a call application; nothing else is one.
class RecorderIsZoom final : public CallProcesses {
public:
    explicit RecorderIsZoom(std::int32_t pid) : m_pid(pid) {}
    std::string name(std::int32_t) override { return {}; }
    std::optional<std::int32_t> responsible(std::int32_t) override { return std::nullopt; }
    std::optional<CallProcessApp> app(std::int32_t pid) override {
        if (pid != m_pid)
            return std::nullopt;
        return CallProcessApp{"zoom", std::nullopt, std::nullopt, pid};
    }
    bool cameraRunning() override { return false; }

private:
    std::int32_t m_pid;
};

// A child that records from a device of the daemon while it lives.
class Recorder {
public:
    Recorder(const PulseDaemon& daemon, const std::string& device) {
        std::vector<std::string> arguments = {"parecord", "--raw", "--device=" + device, "/dev/null"};
        std::vector<std::string> environment = daemon.environment();
        std::vector<char*> argv, envp;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawnp(&m_pid, "parecord", nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
    }
    ~Recorder() { end(); }
    void end() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

TEST(CallsPulseTest, TheRecorderIsHeardAndItsCallStartsAndEnds) {
    PulseDaemon daemon;
    ASSERT_FALSE(daemon.server().empty()) << daemon.log();
    ASSERT_TRUE(daemon.load("module-remap-source",
                            {"source_name=mic", "master=" + std::string(PulseDaemon::sinkName) + ".monitor"}));
    ManualRunLoop loop;
    PulseAudioHost host(loop, daemon.server());
    Recorder recorder(daemon, "mic");
    ASSERT_GT(recorder.pid(), 0);
    const auto pids = [&] { return host.read().inputPids(); };
    ASSERT_TRUE(eventually([&] {
        const auto now = pids();
        return std::find(now.begin(), now.end(), recorder.pid()) != now.end();
    })) << "the recorder is listed with its pid";

    CallDetector detector({loop, pids, std::make_shared<RecorderIsZoom>(recorder.pid())});
    std::vector<std::string> events;
    detector.onStart = [&](const CallMonitor::Call& call) { events.push_back("start " + call.bundle); };
    detector.onEnd = [&](const CallMonitor::Call& call) { events.push_back("end " + call.bundle); };
    detector.start();
    loop.advance(1s);
    loop.advance(1s);
    ASSERT_TRUE(detector.current());
    EXPECT_EQ(detector.current()->pid, recorder.pid());

    recorder.end();
    ASSERT_TRUE(eventually([&] { return pids().empty(); }));
    for (int i = 0; i < 3; ++i)
        loop.advance(1s);
    EXPECT_FALSE(detector.current());
    EXPECT_EQ(events, (std::vector<std::string>{"start zoom", "end zoom"}));
}

TEST(CallsPulseTest, NoSoundServerMeansNobodyIsHeard) {
    ManualRunLoop loop;
    PulseAudioHost host(loop, "unix:/nonexistent/pelmora-no-server");
    CallDetector detector({loop, [&] { return host.read().inputPids(); }, std::make_shared<RecorderIsZoom>(1)});
    detector.start();
    loop.advance(3s);
    EXPECT_FALSE(detector.current());
}

} // namespace
