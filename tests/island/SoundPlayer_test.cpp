// SPDX-License-Identifier: MIT
#include "ClipFiles.h"
#include "PulseDaemon.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "host/PulseSoundPlayer.h"
#include "host/SoundClip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using namespace islandtest;
using namespace pulsetest;
using pelmora::ManualRunLoop;
using pelmora::MemorySoundPlayer;
using pelmora::PulseSoundPlayer;
using pelmora::SoundClip;

namespace {

TEST(SoundClip, DecodesEveryShippedClip) {
    for (const auto& entry : std::filesystem::directory_iterator(shippedClips())) {
        const auto clip = SoundClip::decode(entry.path());
        ASSERT_TRUE(clip) << entry.path();
        EXPECT_EQ(clip->channels, 1);
        EXPECT_EQ(clip->rate, 22050);
        EXPECT_GT(clip->seconds(), 0.2) << entry.path();
        EXPECT_LT(clip->seconds(), 1.5) << entry.path();
    }
}

TEST(SoundClip, RefusesWhatIsNoSound) {
    TempFolder folder;
    const auto& f = folder.path();
    writeFile(f / "empty.ogg", "");
    writeFile(f / "text.ogg", "no sound here\n");
    writeFile(f / "silence-header.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    std::filesystem::create_directory(f / "folder.ogg");
    writeWav(f / "no-frames.wav", 0);
    for (const char* name : {"missing.ogg", "empty.ogg", "text.ogg", "silence-header.wav", "folder.ogg",
                             "no-frames.wav"})
        EXPECT_FALSE(SoundClip::decode(f / name)) << name;
    EXPECT_FALSE(SoundClip::decode("/dev/zero"));
    writeWav(f / "half.wav", 0.5);
    const auto half = SoundClip::decode(f / "half.wav");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->frames(), 4000u);
}

TEST(MemorySoundPlayer, PlaysForTheClipsLengthOnTheLoopClock) {
    ManualRunLoop loop;
    MemorySoundPlayer player(loop);
    EXPECT_EQ(player.load("/nonexistent/clip.ogg"), nullptr);
    TempFolder folder;
    writeWav(folder.path() / "one.wav", 1);
    auto sound = player.load(folder.path() / "one.wav");
    ASSERT_TRUE(sound);
    sound->setVolume(3);
    EXPECT_EQ(sound->volume(), 1);
    sound->setVolume(0.25);
    sound->play();
    EXPECT_TRUE(sound->playing());
    loop.advance(999ms);
    EXPECT_TRUE(sound->playing());
    loop.advance(1ms);
    EXPECT_FALSE(sound->playing());
    sound->stop(); // not playing: nothing recorded
    ASSERT_EQ(player.events().size(), 1u);
    EXPECT_EQ(player.events()[0].volume, 0.25);
}

TEST(PulseSoundPlayer, WithoutAServerEveryPlayIsSilent) {
    TempFolder folder;
    PulseSoundPlayer player("unix:" + (folder.path() / "no-such-socket").string());
    EXPECT_EQ(player.load(folder.path() / "missing.ogg"), nullptr);
    auto sound = player.load(shippedClips() / "panda-hello.ogg");
    ASSERT_TRUE(sound);
    sound->setVolume(0.55);
    for (int i = 0; i < 3; ++i) {
        sound->play();
        sound->stop();
        sound->play();
    }
    EXPECT_FALSE(sound->playing());
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Plays into a real PulseAudio daemon with a null sink: the stream reaches the sink at the
// asked gain and ends by itself when the clip has been heard.
TEST(PulseSoundPlayer, PlaysIntoANullSinkAtTheAskedVolume) {
    PulseDaemon daemon;
    if (daemon.server().empty())
        GTEST_SKIP() << "no PulseAudio daemon could be started here";
    PulseSoundPlayer player(daemon.server());
    auto sound = player.load(shippedClips() / "panda-sleepy.ogg");
    ASSERT_TRUE(sound);
    sound->setVolume(0.55);
    sound->play();

    std::optional<pulsetest::SinkInput> seen;
    ASSERT_TRUE(waitFor(
        [&] {
            auto inputs = sinkInputs(daemon.server());
            if (inputs)
                for (const auto& input : *inputs)
                    if (input.name == "panda-sleepy")
                        seen = input;
            return seen.has_value();
        },
        10s))
        << daemon.log();
    EXPECT_EQ(seen->sink, PulseDaemon::sinkName);
    EXPECT_NEAR(seen->volume, 0.55, 0.01);
    EXPECT_TRUE(sound->playing());
    EXPECT_TRUE(waitFor([&] { return !sound->playing(); }, 10s));
    EXPECT_TRUE(waitFor([&] {
        auto inputs = sinkInputs(daemon.server());
        return inputs && inputs->empty();
    }, 10s));

    // Stopping a clip takes its stream off the sink at once.
    sound->play();
    ASSERT_TRUE(waitFor([&] {
        auto inputs = sinkInputs(daemon.server());
        return inputs && inputs->size() == 1;
    }, 10s));
    sound->stop();
    EXPECT_FALSE(sound->playing());
    EXPECT_TRUE(waitFor([&] {
        auto inputs = sinkInputs(daemon.server());
        return inputs && inputs->empty();
    }, 10s));

    // A clip dropped while it plays takes its stream with it.
    sound->play();
    sound.reset();
    EXPECT_TRUE(waitFor([&] {
        auto inputs = sinkInputs(daemon.server());
        return inputs && inputs->empty();
    }, 10s));
}

} // namespace
