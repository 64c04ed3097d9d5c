// SPDX-License-Identifier: MIT
// The sound extras in a started hub, over devices held in memory, on virtual time.
#include "SoundDoubles.h"

#include "HubFixture.h"

#include "sound/SoundExtras.h"

#include "platform/HotKeyCenter.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryHotKeys.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using soundtest::device;

namespace {

class SoundExtrasTest : public test::HubFixture {
protected:
    SoundExtrasTest() {
        host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn, 0.8),
                                 device(2, "Studio Buds", AudioTransport::bluetooth, 0.5),
                                 device(3, "Desk DAC", AudioTransport::usb, 0.4)};
        host.system().defaultOutput = 1;
    }

    // The panel model with its hub, started, and the sound extras made as the hub's maker does.
    SoundExtras& begin() {
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
        hosts.system.emplace(system.hosts());
        hosts.agentReaders = agentReaders;
        hosts.audio = &host;
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->start();
        makeExtras();
        return *extras;
    }
    void makeExtras() {
        extras = std::make_unique<SoundExtras>(SoundExtras::Hosts{
            model->hub(), host, [this] { return model ? &model->audio() : nullptr; }, &store, &keys});
        extras->start();
    }
    // The feature and the model go before the devices they read.
    ~SoundExtrasTest() override {
        extras.reset();
        model.reset();
    }

    FeatureHub& hub() { return model->hub(); }
    // The notices posted since the last look: the one on show and those waiting.
    std::vector<IslandNotice> notices() {
        std::vector<IslandNotice> out;
        if (hub().island().notice())
            out.push_back(*hub().island().notice());
        for (const IslandNotice& waiting : hub().island().queue())
            out.push_back(waiting);
        while (hub().island().notice())
            hub().island().dismissNotice();
        return out;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const IslandNotice& notice : notices())
            out.push_back(notice.title + (notice.detail ? " / " + *notice.detail : ""));
        return out;
    }
    // Lets the events arrive and the settle run.
    void settle() {
        loop.runPending();
        loop.advance(SoundExtras::kSettle);
    }
    double volume(AudioScope scope, std::uint32_t id) { return *host.read().find(scope, id)->volume; }
    std::optional<bool> muted(AudioScope scope, std::uint32_t id) { return host.read().find(scope, id)->muted; }

    MemoryAudioHost host{loop};
    MemoryHotKeys hotKeys;
    HotKeyCenter keys{hotKeys};
    std::unique_ptr<SoundExtras> extras;
};

TEST_F(SoundExtrasTest, CyclingTakesTheNextOutputAndWrapsAround) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
    };
    host.system().outputs.push_back(device(9, "Both", AudioTransport::aggregate));
    begin();
    for (const Case c : {Case{2, 3}, Case{3, 1}, Case{9, 1}, Case{1, 2}}) {
        SCOPED_TRACE(c.from);
        host.system().defaultOutput = c.from;
        extras->cycleOutput();
        EXPECT_EQ(host.read().defaultOutput, c.to);
        EXPECT_EQ(model->audio().defaultOutput(), c.to);
        settle();
    }
}

TEST_F(SoundExtrasTest, CyclingAnnouncesTheNewOutputEvenWithDeviceNoticesOff) {
    begin();
    hub().settings.islandDevices = false;
    loop.runPending();
    notices();
    extras->cycleOutput();
    settle();
    const auto posted = notices();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, "Studio Buds");
    EXPECT_EQ(posted[0].detail, "Sound output");
    EXPECT_EQ(posted[0].symbol, "headphones");
    EXPECT_EQ(posted[0].level, 0.5);
    EXPECT_EQ(posted[0].duration, 2.2);

    // A switch made elsewhere stays quiet while device notices are off.
    host.setDefault(AudioScope::output, 3);
    settle();
    EXPECT_TRUE(notices().empty());
}

TEST_F(SoundExtrasTest, WithOneOutputCyclingSaysSoAndChangesNothing) {
    host.system().outputs.resize(1);
    begin();
    notices();
    extras->cycleOutput();
    EXPECT_EQ(titles(), std::vector<std::string>{"Only one output is connected"});
    EXPECT_TRUE(host.writes.empty());
}

TEST_F(SoundExtrasTest, PluggedOutputsAreAnnouncedOnceAfterTheBurst) {
    begin();
    settle();
    notices();
    host.plug(AudioScope::output, device(4, "Big Speaker", AudioTransport::usb, 0.3));
    host.plug(AudioScope::output, device(5, "Beats Flex", AudioTransport::bluetooth, 0.6));
    host.setDefault(AudioScope::output, 5);
    int told = 0;
    extras->devicesChanged = [&told] { ++told; };
    settle();
    const auto posted = notices();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].title, "Beats Flex");
    EXPECT_EQ(posted[0].detail, "Connected · sound plays here");
    EXPECT_EQ(posted[0].symbol, "beats.headphones");
    EXPECT_EQ(posted[0].level, 0.6);
    EXPECT_EQ(posted[1].title, "Big Speaker");
    EXPECT_EQ(posted[1].detail, "Connected");
    EXPECT_FALSE(posted[1].level);
    EXPECT_EQ(told, 1) << "one settle for the burst";

    hub().settings.islandDevices = false;
    host.plug(AudioScope::output, device(6, "Another", AudioTransport::usb));
    settle();
    EXPECT_TRUE(notices().empty());
}

TEST_F(SoundExtrasTest, HeadphonesThatGoTurnTheSpeakersDown) {
    struct Case {
        bool guard;
        double speakers;
        double after;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {true, 0.8, 0.25, {"Headphones disconnected / Speakers at 25%"}},
        {true, 0.1, 0.1, {"Headphones disconnected / Speakers at 10%"}},
        {false, 0.8, 0.8, {"Built-in Speakers / Sound output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speakers);
        host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn, c.speakers),
                                 device(2, "Studio Buds", AudioTransport::bluetooth, 0.5)};
        host.system().defaultOutput = 2;
        extras.reset();
        begin();
        hub().settings.headphoneGuard = c.guard;
        loop.runPending();
        notices();
        host.unplug(AudioScope::output, 2);
        loop.runPending();
        EXPECT_DOUBLE_EQ(volume(AudioScope::output, 1), c.after);
        EXPECT_EQ(titles(), c.titles);
        settle();
        EXPECT_TRUE(notices().empty()) << "the settle has nothing more to say";
    }
}

TEST_F(SoundExtrasTest, TheGuardsNoticeCarriesTheLevel) {
    host.system().defaultOutput = 2;
    begin();
    notices();
    host.unplug(AudioScope::output, 2);
    loop.runPending();
    const auto posted = notices();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].symbol, "headphones");
    EXPECT_EQ(posted[0].style, IslandNotice::Style::warning);
    EXPECT_DOUBLE_EQ(*posted[0].level, 0.25);
    EXPECT_EQ(posted[0].duration, 3.4);
}

TEST_F(SoundExtrasTest, HeadphonesPulledFromTheJackTriggerTheGuard) {
    host.system().outputs[0].port = "analog-output-headphones";
    host.system().outputs[0].headphonePort = true;
    begin();
    notices();
    host.change(AudioScope::output, 1, [](AudioDevice& d) {
        d.port = "analog-output-speaker";
        d.headphonePort = false;
    });
    loop.runPending();
    EXPECT_DOUBLE_EQ(volume(AudioScope::output, 1), 0.25);
    EXPECT_EQ(titles(), std::vector<std::string>{"Headphones disconnected / Speakers at 25%"});
    host.change(AudioScope::output, 1, [](AudioDevice& d) { d.volume = 0.9; });
    loop.runPending();
    EXPECT_DOUBLE_EQ(volume(AudioScope::output, 1), 0.9) << "a volume change is no port change";
}

TEST_F(SoundExtrasTest, SwitchingFromHeadphonesByHandOnlyAnnounces) {
    host.system().defaultOutput = 2;
    begin();
    notices();
    host.setDefault(AudioScope::output, 1);
    settle();
    EXPECT_DOUBLE_EQ(volume(AudioScope::output, 1), 0.8);
    EXPECT_EQ(titles(), std::vector<std::string>{"Built-in Speakers / Sound output"});
}

class MicsTest : public SoundExtrasTest {
protected:
    MicsTest() {
        host.system().inputs = {device(1, "Built-in Microphone", AudioTransport::builtIn, 0.7),
                                device(2, "Volume Only", AudioTransport::usb, 0.6, std::nullopt),
                                device(3, "Quiet One", AudioTransport::usb, 0.02, std::nullopt),
                                device(4, "No Controls", AudioTransport::usb, std::nullopt, std::nullopt)};
        host.system().defaultInput = 1;
    }
    std::string stored() {
        auto data = store.data(SoundExtras::storeKey);
        return data ? std::string(data->bytes.begin(), data->bytes.end()) : "";
    }
};

TEST_F(MicsTest, MutingEveryMicrophoneAndGivingEachBackExactly) {
    begin();
    notices();
    extras->toggleMics();
    EXPECT_TRUE(hub().micMuted());
    EXPECT_EQ(muted(AudioScope::input, 1), true);
    EXPECT_EQ(volume(AudioScope::input, 2), 0);
    EXPECT_EQ(volume(AudioScope::input, 3), 0);
    EXPECT_EQ(stored(), R"({"device-1":{"usedMute":true},"device-2":{"usedMute":false,"volume":0.6},)"
                        R"("device-3":{"usedMute":false,"volume":0.02},"device-4":{"usedMute":false}})");
    // The device with neither control still hears: the count says three, a warning says one.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Microphones off / All 3 muted",
                                                  "Some microphones are still on / Could not mute: 1"}));

    extras->toggleMics();
    EXPECT_FALSE(hub().micMuted());
    EXPECT_EQ(muted(AudioScope::input, 1), false);
    EXPECT_DOUBLE_EQ(volume(AudioScope::input, 2), 0.6);
    EXPECT_DOUBLE_EQ(volume(AudioScope::input, 3), 0.05) << "a microphone never comes back silent";
    EXPECT_FALSE(store.contains(SoundExtras::storeKey));
    EXPECT_EQ(titles(), std::vector<std::string>{"Microphones on"});
}

TEST_F(MicsTest, AMicrophoneThatRefusesBothWritesIsNotCountedAsMuted) {
    host.system().inputs.resize(2);
    host.refusing.insert({AudioScope::input, 1});
    begin();
    notices();
    extras->toggleMics();
    EXPECT_EQ(muted(AudioScope::input, 1), false);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Microphones off / All 1 muted",
                                                  "Some microphones are still on / Could not mute: 1"}));
}

TEST_F(MicsTest, WhileMutedTheyStayMutedAndNewOnesJoin) {
    begin();
    extras->toggleMics();
    // Another program unmutes one; within 2 s it is muted again.
    host.change(AudioScope::input, 1, [](AudioDevice& d) { d.muted = false; });
    loop.runPending();
    loop.advance(SoundExtras::kEnforce);
    EXPECT_EQ(muted(AudioScope::input, 1), true);
    // The second muting keeps the state from before the first.
    EXPECT_NE(stored().find(R"("volume":0.6)"), std::string::npos);

    host.plug(AudioScope::input, device(5, "Headset Mic", AudioTransport::usb, 0.9));
    loop.runPending();
    EXPECT_EQ(muted(AudioScope::input, 5), true) << "muted on the device-list change";
    host.unplug(AudioScope::input, 2);
    loop.runPending();
    extras->toggleMics();
    EXPECT_EQ(muted(AudioScope::input, 5), false);
    EXPECT_TRUE(extras->saved().empty()) << "the unplugged one's entry is gone";
    host.change(AudioScope::input, 1, [](AudioDevice& d) { d.muted = true; });
    loop.advance(SoundExtras::kEnforce * 2);
    EXPECT_EQ(muted(AudioScope::input, 5), false) << "no muting once given back";
}

TEST_F(MicsTest, QuittingWhileMutedGivesThemBack) {
    begin();
    extras->toggleMics();
    extras->shutdown();
    EXPECT_EQ(muted(AudioScope::input, 1), false);
    EXPECT_DOUBLE_EQ(volume(AudioScope::input, 2), 0.6);
    EXPECT_FALSE(store.contains(SoundExtras::storeKey));
    loop.advance(SoundExtras::kEnforce);
    EXPECT_EQ(muted(AudioScope::input, 1), false) << "nothing mutes them after the quit";
}

TEST_F(MicsTest, ARecordLeftByACrashIsGivenBackAtTheNextStart) {
    begin();
    extras->toggleMics();
    // The program dies: nothing is given back, the record stays.
    const std::string record = stored();
    extras.reset();
    EXPECT_EQ(muted(AudioScope::input, 1), true);
    makeExtras();
    EXPECT_EQ(muted(AudioScope::input, 1), false);
    EXPECT_DOUBLE_EQ(volume(AudioScope::input, 2), 0.6);
    EXPECT_FALSE(store.contains(SoundExtras::storeKey));

    // A record that does not read is left alone.
    store.set(SoundExtras::storeKey, DefaultsData{{'{', '"', 'x'}});
    extras.reset();
    makeExtras();
    EXPECT_EQ(stored(), "{\"x");
}

TEST_F(MicsTest, ThePinnedMicrophoneIsChosenAgain) {
    begin();
    hub().settings.pinnedInput = "device-2";
    host.plug(AudioScope::input, device(6, "Headset", AudioTransport::bluetooth, 0.5));
    host.setDefault(AudioScope::input, 6);
    loop.runPending();
    EXPECT_EQ(host.read().defaultInput, 2u);
    EXPECT_EQ(model->audio().defaultInput(), 2u);

    for (const std::string pin : {"", "device-99"}) {
        SCOPED_TRACE(pin);
        hub().settings.pinnedInput = pin;
        host.setDefault(AudioScope::input, 6);
        loop.runPending();
        EXPECT_EQ(host.read().defaultInput, 6u);
    }
}

TEST_F(SoundExtrasTest, OutsideVolumeChangesShowTheLevelPeek) {
    struct Case {
        std::string name;
        std::function<void(AudioDevice&)> change;
        std::optional<IslandHUD> hud;
    };
    host.system().outputs[1].name = "AirPods Pro";
    host.system().defaultOutput = 2;
    const Case cases[] = {
        {"a small move", [](AudioDevice& d) { d.volume = 0.503; }, std::nullopt},
        {"the mute key", [](AudioDevice& d) { d.muted = true; }, IslandHUD{"speaker.slash.fill", "AirPods Pro", 0.503, true}},
        {"unmuted louder", [](AudioDevice& d) { d.muted = false; d.volume = 0.7; }, IslandHUD{"airpodspro", "AirPods Pro", 0.7, false}},
        {"silent", [](AudioDevice& d) { d.volume = 0.001; }, IslandHUD{"speaker.slash.fill", "AirPods Pro", 0.001, false}},
    };
    begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub().island().endHUD();
        host.change(AudioScope::output, 2, c.change);
        loop.runPending();
        EXPECT_EQ(hub().island().hud(), c.hud);
    }

    // A change made here within the last 0.8 s shows nothing.
    hub().island().endHUD();
    model->audio().setVolume(0.2, 2, AudioScope::output);
    loop.runPending();
    EXPECT_FALSE(hub().island().hud());

    // The peek follows the new default output.
    loop.advance(AudioService::kHold * 2);
    host.setDefault(AudioScope::output, 3);
    settle();
    host.change(AudioScope::output, 3, [](AudioDevice& d) { d.volume = 0.2; });
    loop.runPending();
    EXPECT_EQ(hub().island().hud(), (IslandHUD{"speaker.wave.1.fill", "Desk DAC", 0.2, false}));

    hub().island().endHUD();
    hub().settings.islandVolume = false;
    host.change(AudioScope::output, 3, [](AudioDevice& d) { d.volume = 0.9; });
    loop.runPending();
    EXPECT_FALSE(hub().island().hud());
}

TEST_F(SoundExtrasTest, TheTwoShortcutsFollowTheirSwitches) {
    begin();
    extras->applyOutputKey(hub().settings);
    extras->applyMicsKey(hub().settings);
    EXPECT_TRUE(keys.isRegistered(SoundExtras::outputKey));
    EXPECT_TRUE(keys.isRegistered(SoundExtras::micsKey));
    // Ctrl+Alt+M mutes the microphones.
    host.system().inputs = {device(1, "Mic", AudioTransport::builtIn)};
    hotKeys.press(SoundExtras::kKeyM, KeyCombo::control(SoundExtras::kKeyM).modifiers);
    EXPECT_TRUE(hub().micMuted());
    hub().settings.micHotkey = false;
    extras->applyMicsKey(hub().settings);
    EXPECT_FALSE(keys.isRegistered(SoundExtras::micsKey));
    EXPECT_TRUE(keys.isRegistered(SoundExtras::outputKey));
}

} // namespace
