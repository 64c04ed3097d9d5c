// SPDX-License-Identifier: MIT
// The device service over devices held in memory, on virtual time.
#include "SoundDoubles.h"

#include "sound/AudioService.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using soundtest::device;

namespace {

class AudioServiceTest : public ::testing::Test {
protected:
    AudioServiceTest() {
        host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn, 0.8),
                                 device(2, "Studio Buds", AudioTransport::bluetooth, 0.5)};
        host.system().inputs = {device(1, "Built-in Microphone", AudioTransport::builtIn, 0.6)};
        host.system().defaultOutput = 1;
        host.system().defaultInput = 1;
    }

    std::vector<AudioService::Field> heard(AudioService& service) {
        fields.clear();
        service.observe([this](AudioService::Field field) { fields.push_back(field); });
        return fields;
    }

    ManualRunLoop loop;
    MemoryAudioHost host{loop};
    // No desktop entries: programs are named by their executables.
    AudioService service{loop, host, std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{}, ""),
                         424242};
    std::vector<AudioService::Field> fields;
};

TEST(AudioSymbols, FollowTheTransportTheNameAndTheSide) {
    struct Case {
        AudioTransport transport;
        std::string name;
        std::string output;
        std::string input;
    };
    const Case cases[] = {
        {AudioTransport::bluetooth, "Someone's AIRPODS PRO", "airpodspro", "airpodspro"},
        {AudioTransport::bluetooth, "AirPods Max", "airpodsmax", "airpodsmax"},
        {AudioTransport::bluetooth, "airpods", "airpods", "airpods"},
        {AudioTransport::bluetooth, "Beats Solo", "beats.headphones", "beats.headphones"},
        {AudioTransport::bluetooth, "Studio Buds", "headphones", "headphones"},
        {AudioTransport::builtIn, "Built-in Audio", "laptopcomputer", "mic"},
        {AudioTransport::network, "Living room", "airplayaudio", "airplayaudio"},
        {AudioTransport::display, "HDMI", "display", "display"},
        {AudioTransport::aggregate, "Both", "waveform", "waveform"},
        {AudioTransport::virtualDevice, "Null Output", "waveform", "waveform"},
        {AudioTransport::usb, "USB Headset", "hifispeaker", "mic"},
        {AudioTransport::unknown, "PCI card", "speaker.wave.2", "mic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioDevice d = device(7, c.name, c.transport);
        EXPECT_EQ(AudioService::symbol(d, AudioScope::output), c.output);
        EXPECT_EQ(AudioService::symbol(d, AudioScope::input), c.input);
    }
}

TEST(AudioHeadphones, BluetoothTheJackAndUsbHeadsetsByName) {
    struct Case {
        AudioTransport transport;
        std::string name;
        bool jack;
        bool headphones;
    };
    const Case cases[] = {
        {AudioTransport::bluetooth, "Speaker", false, true},
        {AudioTransport::builtIn, "Built-in", true, true},
        {AudioTransport::builtIn, "Built-in", false, false},
        {AudioTransport::usb, "Gaming HEADSET", false, true},
        {AudioTransport::usb, "Наушники USB", false, true},
        {AudioTransport::usb, "USB ГАРНИТУРА", false, true},
        {AudioTransport::usb, "USB DAC", false, false},
        {AudioTransport::display, "Headphones on screen", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDevice d = device(3, c.name, c.transport);
        d.headphonePort = c.jack;
        EXPECT_EQ(isHeadphones(d), c.headphones);
    }
}

TEST_F(AudioServiceTest, ReloadPublishesEachFieldOnlyWhenItChanged) {
    heard(service);
    service.reload(true);
    ASSERT_EQ(service.outputs().size(), 2u);
    EXPECT_EQ(service.outputs()[0], (AudioEndpoint{1, "Built-in Speakers", "laptopcomputer", 0.8, false}));
    EXPECT_EQ(service.inputs()[0].symbol, "mic");
    EXPECT_EQ(service.defaultOutput(), 1u);
    EXPECT_EQ(service.currentOutput()->name, "Built-in Speakers");
    EXPECT_EQ(service.currentInput()->name, "Built-in Microphone");
    EXPECT_FALSE(fields.empty());
    fields.clear();
    service.reload(true);
    EXPECT_TRUE(fields.empty()) << "nothing new, nothing told";
}

TEST_F(AudioServiceTest, CurrentOutputIsAbsentWithoutADefaultOrWhenItIsNotListed) {
    host.system().defaultOutput = 0;
    service.reload(true);
    EXPECT_FALSE(service.currentOutput());
    host.system().defaultOutput = 9;
    service.reload(true);
    EXPECT_EQ(service.defaultOutput(), 9u);
    EXPECT_FALSE(service.currentOutput());
}

TEST_F(AudioServiceTest, AChangeMadeHereHoldsUnforcedReloadsBackFor400Milliseconds) {
    service.start();
    service.setMuted(true, 1, AudioScope::output);
    EXPECT_EQ(service.outputs()[0].muted, true) << "shown at once";
    EXPECT_TRUE(service.changedHere());
    // Another program unmutes it meanwhile.
    host.system().outputs[0].muted = false;
    loop.advance(300ms);
    service.reload(false);
    EXPECT_EQ(service.outputs()[0].muted, true) << "held back";
    loop.advance(200ms);
    EXPECT_TRUE(service.changedHere()) << "0.8 s in all";
    service.reload(false);
    EXPECT_EQ(service.outputs()[0].muted, false);
    loop.advance(400ms);
    EXPECT_FALSE(service.changedHere());

    // A new device shows at once, hold or not.
    service.setVolume(0.3, 1, AudioScope::output);
    host.plug(AudioScope::output, device(5, "USB DAC", AudioTransport::usb));
    loop.runPending();
    EXPECT_EQ(service.outputs().size(), 3u);
}

TEST_F(AudioServiceTest, VolumesAreClampedWrittenAndShownEvenWhenTheDeviceHasNoControl) {
    service.reload(true);
    service.setVolume(1.7, 1, AudioScope::output);
    EXPECT_EQ(service.outputs()[0].volume, 1.0);
    service.setVolume(-0.2, 1, AudioScope::input);
    EXPECT_EQ(service.inputs()[0].volume, 0.0);
    EXPECT_EQ(host.writes, (std::vector<std::string>{"volume output 1 1", "volume input 1 0"}));

    host.system().outputs[1].volume.reset();
    service.reload(true);
    service.nudge(2, AudioScope::output, 0.0625);
    EXPECT_EQ(service.outputs()[1].volume, 0.0625);
    EXPECT_EQ(host.writes.size(), 2u) << "a device without a volume control is not written";
    service.reload(true);
    EXPECT_FALSE(service.outputs()[1].volume) << "the next reload shows the truth";

    // A device in neither list is still written; the lists stay.
    host.system().outputs.push_back(device(8, "Unlisted", AudioTransport::usb));
    service.setVolume(0.5, 8, AudioScope::output);
    EXPECT_EQ(host.writes.back(), "volume output 8 0.5");
    EXPECT_EQ(service.outputs().size(), 2u);
}

TEST_F(AudioServiceTest, BalanceFollowsTheDefaultOutputBeyondHalfAThousandth) {
    service.reload(true);
    EXPECT_FALSE(service.hasBalance());
    EXPECT_EQ(service.balance(), 0.5);
    host.system().outputs[0].balance = 0.7;
    service.reload(true);
    EXPECT_TRUE(service.hasBalance());
    EXPECT_DOUBLE_EQ(service.balance(), 0.7);
    host.system().outputs[0].balance = 0.7004;
    service.reload(true);
    EXPECT_DOUBLE_EQ(service.balance(), 0.7) << "moves of 0.0004 are not published";
    host.system().outputs[0].balance.reset();
    service.reload(true);
    EXPECT_FALSE(service.hasBalance());
    EXPECT_DOUBLE_EQ(service.balance(), 0.7) << "keeps its last value";

    host.system().outputs[0].balance = 0.5;
    service.reload(true);
    heard(service);
    service.setBalance(1.4);
    EXPECT_EQ(service.balance(), 1.0);
    EXPECT_EQ(host.writes.back(), "balance output 1 1");
    fields.clear();
    service.setBalance(1.0);
    EXPECT_EQ(fields, std::vector<AudioService::Field>{AudioService::Field::balance}) << "published even unchanged";
}

TEST_F(AudioServiceTest, SelectMakesTheDefaultAndShowsItBeforeReturning) {
    service.reload(true);
    service.select(2, AudioScope::output);
    EXPECT_EQ(service.defaultOutput(), 2u);
    EXPECT_EQ(service.currentOutput()->symbol, "headphones");
    service.select(7, AudioScope::input);
    EXPECT_EQ(service.defaultInput(), 1u) << "a device that is not there is not taken";
}

TEST_F(AudioServiceTest, PlayingProgramsAreOneEntryEachFiveAtMostAndNeverThisOne) {
    const int self = int(::getpid());
    std::error_code error;
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    auto stream = [](std::uint32_t object, int pid, bool output, std::string name = "") {
        AudioProcess p;
        p.object = object;
        p.pid = pid;
        p.output = output;
        p.appName = std::move(name);
        return p;
    };
    // Process ids beyond the kernel's limit belong to nobody: their paths cannot be read.
    const int nobody = 5'000'000;
    host.system().processes = {stream(1, self, true), stream(2, self, true), stream(3, nobody, true, "Radio"),
                               stream(4, nobody + 1, false), stream(5, nobody + 2, true),
                               stream(6, nobody + 3, true), stream(7, nobody + 4, true), stream(8, nobody + 5, true)};
    service.reload(true);
    ASSERT_EQ(service.playing().size(), 5u);
    EXPECT_EQ(service.playing()[0], (PlayingApp{executable, std::filesystem::path(executable).filename().string(), std::nullopt}));
    EXPECT_EQ(service.playing()[1], (PlayingApp{"pid:5000000", "Radio", std::nullopt}));
    EXPECT_EQ(service.playing()[2].id, "pid:5000002") << "a stopped stream is not playing";
    EXPECT_EQ(service.playing()[2].name, "5000002");
    EXPECT_EQ(service.playing()[4].id, "pid:5000004") << "the sixth is left out";

    AudioService own(loop, host, std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{}, ""));
    own.reload(true);
    EXPECT_EQ(own.playing()[0].id, "pid:5000000") << "this process is never listed";
}

// A program without a desktop entry is named as it names its stream, the same on the playing
// chip as on its mixer row; its executable's file name only when it gives none.
TEST_F(AudioServiceTest, AProgramWithoutAnEntryIsCalledByTheNameItGivesItsStream) {
    std::error_code error;
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    ASSERT_FALSE(error);
    AudioProcess player;
    player.object = 1;
    player.pid = int(::getpid());
    player.output = true;
    player.appName = "paplay";
    EXPECT_EQ(AudioService::describe(nullptr, player), (PlayingApp{executable, "paplay", std::nullopt}));
    host.system().processes = {player};
    service.reload(true);
    ASSERT_EQ(service.playing().size(), 1u);
    EXPECT_EQ(service.playing()[0].name, "paplay");
}

TEST_F(AudioServiceTest, AProgramWithADesktopEntryIsKnownByIt) {
    std::random_device random;
    const auto data = std::filesystem::temp_directory_path() / ("pelmora-sound-" + std::to_string(random()));
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications" / "org.example.Radio.desktop")
        << "[Desktop Entry]\nType=Application\nName=Radio\nExec=radio %U\n";
    AudioService named(loop, host, std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{data}, ""), 424242);
    AudioProcess radio;
    radio.object = 1;
    radio.pid = 5'000'000;
    radio.output = true;
    radio.appId = "org.example.Radio";
    host.system().processes = {radio};
    named.reload(true);
    ASSERT_EQ(named.playing().size(), 1u);
    EXPECT_EQ(named.playing()[0].id, "org.example.Radio");
    EXPECT_EQ(named.playing()[0].name, "Radio");
    EXPECT_EQ(named.playing()[0].appPath, (data / "applications" / "org.example.Radio.desktop").string());
    std::filesystem::remove_all(data);
}

TEST_F(AudioServiceTest, NamesFallBackToTheId) {
    AudioSystem system;
    system.outputs = {device(73, "")};
    EXPECT_EQ(system.name(AudioScope::output, 73), "Device 73");
    EXPECT_EQ(system.name(AudioScope::output, 12), "Device 12");
    EXPECT_FALSE(system.device(AudioScope::output, ""));
    EXPECT_FALSE(system.device(AudioScope::output, "nobody"));
    system.outputs.push_back(device(74, "Twin"));
    system.outputs.back().uid = "device-73";
    EXPECT_EQ(system.device(AudioScope::output, "device-73"), 73u) << "the first of two with one uid";
}

// A name the server could not read is listed as the lookup names it, never as nothing.
TEST_F(AudioServiceTest, TheDeviceListsNameADeviceWithoutANameByItsId) {
    host.system().outputs.push_back(device(73, "", AudioTransport::usb, 0.5));
    host.system().inputs.push_back(device(9, "  ", AudioTransport::usb, 0.5));
    host.system().defaultOutput = 73;
    service.reload(true);
    ASSERT_EQ(service.outputs().size(), 3u);
    EXPECT_EQ(service.outputs()[2].name, "Device 73");
    EXPECT_EQ(service.currentOutput()->name, "Device 73");
    ASSERT_EQ(service.inputs().size(), 2u);
    EXPECT_EQ(service.inputs()[1].name, "Device 9");
    EXPECT_EQ(service.outputs()[0].name, "Built-in Speakers");
}

} // namespace
