// SPDX-License-Identifier: MIT
// The sound devices of a real PulseAudio daemon on a private socket; pactl checks every write.
#include "HubFixture.h"
#include "PulseDaemon.h"

#include "sound/AudioService.h"
#include "sound/SoundExtras.h"

#include "platform/HotKeyCenter.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryHotKeys.h"
#include "host/PulseAudioHost.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pulsetest;
using namespace std::chrono_literals;

namespace {

// A null sink that says it is of a bus, with a description.
std::optional<std::string> loadSink(const PulseDaemon& daemon, const std::string& name, const std::string& description,
                                    const std::string& bus) {
    return daemon.load("module-null-sink", {"sink_name=" + name, "sink_properties='device.description=\"" +
                                                                     description + "\" device.bus=" + bus + "'"});
}

// A microphone: a source of its own over the null sink's monitor.
std::optional<std::string> loadMic(const PulseDaemon& daemon, const std::string& name, const std::string& description) {
    return daemon.load("module-remap-source",
                       {"source_name=" + name, "master=" + std::string(PulseDaemon::sinkName) + ".monitor",
                        "source_properties='device.description=\"" + description + "\" device.bus=usb'"});
}

const AudioDevice* byUid(const std::vector<AudioDevice>& devices, const std::string& uid) {
    for (const AudioDevice& device : devices)
        if (device.uid == uid)
            return &device;
    return nullptr;
}

std::uint32_t idOf(const std::vector<AudioDevice>& devices, const std::string& uid) {
    const AudioDevice* device = byUid(devices, uid);
    return device ? device->id : 0;
}

class PulseHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        ASSERT_TRUE(loadSink(daemon, "buds", "Studio Buds", "bluetooth"));
        ASSERT_TRUE(loadSink(daemon, "dac", "Desk DAC", "usb"));
        ASSERT_TRUE(loadMic(daemon, "mic", "Desk Mic"));
    }

    PulseDaemon daemon;
    ManualRunLoop loop;
    PulseAudioHost host{loop, daemon.server()};
};

TEST_F(PulseHostTest, ReadsSinksAsOutputsAndSourcesThatAreNoMonitorsAsInputs) {
    const AudioSystem system = host.read();
    ASSERT_TRUE(system.connected);
    std::vector<std::string> outputs;
    for (const AudioDevice& device : system.outputs)
        outputs.push_back(device.uid);
    EXPECT_EQ(outputs, (std::vector<std::string>{PulseDaemon::sinkName, "buds", "dac"}));
    ASSERT_EQ(system.inputs.size(), 1u) << "monitors are no microphones";
    const AudioDevice& mic = system.inputs[0];
    EXPECT_EQ(mic.name, "Desk Mic");
    EXPECT_EQ(mic.transport, AudioTransport::usb);

    const AudioDevice* buds = byUid(system.outputs, "buds");
    EXPECT_EQ(buds->name, "Studio Buds");
    EXPECT_EQ(buds->transport, AudioTransport::bluetooth);
    EXPECT_EQ(buds->volume, 1.0);
    EXPECT_EQ(buds->muted, false);
    EXPECT_EQ(buds->balance, 0.5);
    EXPECT_TRUE(isHeadphones(*buds));
    EXPECT_EQ(byUid(system.outputs, PulseDaemon::sinkName)->transport, AudioTransport::virtualDevice);
    EXPECT_NE(system.outputs[0].id, 0u) << "the server's first index is a device, not none";

    EXPECT_EQ(system.defaultOutput, idOf(system.outputs, daemon.get("get-default-sink", "")));
    EXPECT_EQ(system.defaultInput, idOf(system.inputs, daemon.get("get-default-source", "")));
}

TEST_F(PulseHostTest, EveryWriteReachesTheDaemon) {
    const AudioSystem system = host.read();
    const std::uint32_t buds = idOf(system.outputs, "buds");
    const std::uint32_t dac = idOf(system.outputs, "dac");
    const std::uint32_t mic = idOf(system.inputs, "mic");

    EXPECT_TRUE(host.setVolume(AudioScope::output, buds, 0.25));
    EXPECT_NE(daemon.get("get-sink-volume", "buds").find("25%"), std::string::npos);
    EXPECT_TRUE(host.setBalance(AudioScope::output, buds, 1.0));
    EXPECT_NE(daemon.get("get-sink-volume", "buds").find("balance 1.00"), std::string::npos);
    const AudioSystem after = host.read();
    const AudioDevice* read = after.find(AudioScope::output, buds);
    ASSERT_TRUE(read);
    EXPECT_NEAR(*read->volume, 0.25, 0.0001) << "the balance keeps the level";
    EXPECT_NEAR(*read->balance, 1.0, 0.0001);
    EXPECT_TRUE(host.setVolume(AudioScope::output, buds, 0.5));
    EXPECT_NE(daemon.get("get-sink-volume", "buds").find("balance 1.00"), std::string::npos) << "and the level the balance";

    EXPECT_TRUE(host.setMuted(AudioScope::output, buds, true));
    EXPECT_EQ(daemon.get("get-sink-mute", "buds"), "Mute: yes");
    EXPECT_TRUE(host.setMuted(AudioScope::input, mic, true));
    EXPECT_EQ(daemon.get("get-source-mute", "mic"), "Mute: yes");
    EXPECT_TRUE(host.setVolume(AudioScope::input, mic, 0.5));
    EXPECT_NE(daemon.get("get-source-volume", "mic").find("50%"), std::string::npos);

    EXPECT_TRUE(host.setDefault(AudioScope::output, dac));
    EXPECT_EQ(daemon.get("get-default-sink", ""), "dac");
    EXPECT_TRUE(host.setDefault(AudioScope::input, mic));
    EXPECT_EQ(daemon.get("get-default-source", ""), "mic");

    for (std::uint32_t gone : {0u, 9999u}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(host.setVolume(AudioScope::output, gone, 0.5));
        EXPECT_FALSE(host.setMuted(AudioScope::input, gone, true));
        EXPECT_FALSE(host.setDefault(AudioScope::output, gone));
        EXPECT_FALSE(host.setBalance(AudioScope::output, gone, 0.2));
    }
}

TEST_F(PulseHostTest, TheServersEventsReachTheObserversOnTheLoop) {
    const AudioSystem system = host.read();
    std::vector<AudioHost::Change> heard;
    host.observe([&heard](const AudioHost::Change& change) { heard.push_back(change); });
    const auto hears = [&](AudioHost::Change change) {
        return eventually([&] { return std::find(heard.begin(), heard.end(), change) != heard.end(); },
                          [&] { loop.runPending(); });
    };
    ASSERT_TRUE(daemon.pactl({"set-sink-volume", "dac", "40%"}));
    EXPECT_TRUE(hears({AudioHost::Change::Kind::device, AudioScope::output, idOf(system.outputs, "dac")}));
    const std::string other = daemon.get("get-default-sink", "") == "dac" ? "buds" : "dac";
    ASSERT_TRUE(daemon.pactl({"set-default-sink", other}));
    EXPECT_TRUE(hears({AudioHost::Change::Kind::defaultOutput}));
    EXPECT_TRUE(std::none_of(heard.begin(), heard.end(), [](const AudioHost::Change& c) {
        return c.kind == AudioHost::Change::Kind::defaultInput;
    })) << "only the default that moved";
    const auto index = loadSink(daemon, "late", "Late One", "usb");
    ASSERT_TRUE(index);
    EXPECT_TRUE(hears({AudioHost::Change::Kind::devices}));
    heard.clear();
    ASSERT_TRUE(daemon.unload(*index));
    EXPECT_TRUE(hears({AudioHost::Change::Kind::devices}));
}

// Listed by their executable, and called by the name they give their stream, as on the mixer's rows.
TEST_F(PulseHostTest, ProgramsThatPlayAreListedByTheirExecutable) {
    Player player(daemon, "buds", "tone");
    AudioService service(loop, host, std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{}, ""));
    ASSERT_TRUE(eventually([&] { return !service.playing().empty(); }, [&] { service.reload(true); }));
    EXPECT_EQ(service.playing()[0].name, "tone");
    EXPECT_EQ(std::filesystem::path(service.playing()[0].id).filename(), "pacat");
    EXPECT_FALSE(service.playing()[0].appPath);
}

TEST_F(PulseHostTest, WithoutAServerEverythingIsNeutralUntilItComesBack) {
    ASSERT_TRUE(host.read().connected);
    std::vector<AudioHost::Change> heard;
    host.observe([&heard](const AudioHost::Change& change) { heard.push_back(change); });
    daemon.stop();
    EXPECT_TRUE(eventually([&] { return !heard.empty(); }, [&] { loop.runPending(); })) << "the loss is told";
    const AudioSystem gone = host.read();
    EXPECT_FALSE(gone.connected);
    EXPECT_TRUE(gone.outputs.empty());
    EXPECT_EQ(gone.defaultOutput, 0u);
    EXPECT_FALSE(host.setVolume(AudioScope::output, 1, 0.5));

    ASSERT_TRUE(daemon.start()) << daemon.log();
    heard.clear();
    EXPECT_TRUE(eventually([&] { return !heard.empty(); },
                           [&] {
                               loop.advance(PulseAudioHost::retryInterval);
                               loop.runPending();
                           }))
        << "the return is told without anyone reading";
    const AudioSystem back = host.read();
    EXPECT_TRUE(back.connected);
    EXPECT_TRUE(byUid(back.outputs, PulseDaemon::sinkName));

    PulseAudioHost nowhere(loop, "unix:/nonexistent/pelmora/native");
    EXPECT_FALSE(nowhere.read().connected);
    EXPECT_FALSE(nowhere.setMuted(AudioScope::output, 1, true));
}

// The sound extras in a started hub over the daemon.
class PulseExtrasTest : public test::HubFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        ASSERT_TRUE(loadMic(daemon, "mic1", "Desk Mic"));
        ASSERT_TRUE(loadMic(daemon, "mic2", "Headset Mic"));
        budsModule = loadSink(daemon, "buds", "Studio Buds", "bluetooth");
        ASSERT_TRUE(budsModule);
    }
    void begin() {
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
        hosts.system.emplace(system.hosts());
        hosts.agentReaders = agentReaders;
        hosts.audio = &host;
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->start();
        extras = std::make_unique<SoundExtras>(
            SoundExtras::Hosts{model->hub(), host, [this] { return &model->audio(); }, &store, &keys});
        extras->start();
    }
    void TearDown() override {
        extras.reset();
        model.reset();
    }
    FeatureHub& hub() { return model->hub(); }
    bool until(const std::function<bool()>& condition) {
        return eventually(condition, [this] {
            loop.runPending();
            loop.advance(SoundExtras::kSettle);
        });
    }

    PulseDaemon daemon;
    std::optional<std::string> budsModule;
    PulseAudioHost host{loop, daemon.server()};
    MemoryHotKeys hotKeys;
    HotKeyCenter keys{hotKeys};
    std::unique_ptr<SoundExtras> extras;
};

TEST_F(PulseExtrasTest, MutingEveryMicrophoneAndGivingThemBack) {
    ASSERT_TRUE(daemon.pactl({"set-source-volume", "mic2", "60%"}));
    begin();
    extras->toggleMics();
    EXPECT_EQ(daemon.get("get-source-mute", "mic1"), "Mute: yes");
    EXPECT_EQ(daemon.get("get-source-mute", "mic2"), "Mute: yes");
    // Another program unmutes one; the next round mutes it again.
    ASSERT_TRUE(daemon.pactl({"set-source-mute", "mic1", "0"}));
    loop.advance(SoundExtras::kEnforce);
    EXPECT_EQ(daemon.get("get-source-mute", "mic1"), "Mute: yes");
    extras->toggleMics();
    EXPECT_EQ(daemon.get("get-source-mute", "mic1"), "Mute: no");
    EXPECT_EQ(daemon.get("get-source-mute", "mic2"), "Mute: no");
    EXPECT_NE(daemon.get("get-source-volume", "mic2").find("60%"), std::string::npos) << "untouched";
}

TEST_F(PulseExtrasTest, CyclingMovesTheDaemonsDefaultSink) {
    ASSERT_TRUE(daemon.pactl({"set-default-sink", PulseDaemon::sinkName}));
    begin();
    extras->cycleOutput();
    EXPECT_EQ(daemon.get("get-default-sink", ""), "buds");
    EXPECT_TRUE(until([&] {
        return hub().island().notice() && hub().island().notice()->title == "Studio Buds";
    })) << "the settle announces it";
}

TEST_F(PulseExtrasTest, UnpluggingHeadphonesTurnsTheSpeakersDown) {
    ASSERT_TRUE(daemon.pactl({"set-sink-volume", PulseDaemon::sinkName, "80%"}));
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "buds"}));
    begin();
    ASSERT_TRUE(daemon.unload(*budsModule));
    EXPECT_TRUE(until([&] { return daemon.get("get-sink-volume", PulseDaemon::sinkName).find("25%") != std::string::npos; }))
        << daemon.get("get-sink-volume", PulseDaemon::sinkName);
}

} // namespace
