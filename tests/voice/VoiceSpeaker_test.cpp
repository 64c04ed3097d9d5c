// SPDX-License-Identifier: MIT
// The speaker on virtual time: a synthesiser and a sound output in memory, and a neural voice
// stand-in that the tests hold back or make fail piece by piece.
#include "voice/VoiceSpeaker.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioOutput.h"
#include "host/MemorySpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Makes 441 samples (10 ms) of a steady tone per character; can hold a piece back and fail one.
class StandInVoice final : public NeuralVoice {
public:
    std::optional<std::vector<float>> speech(std::string_view text, Language, std::string_view, double) override {
        const int index = calls++;
        {
            std::unique_lock hold(lock);
            wake.wait(hold, [&] { return index < released; });
        }
        if (index == failing)
            return std::nullopt;
        return std::vector<float>(text.size() * 441, 0.25F);
    }
    void release(int upTo) {
        std::lock_guard hold(lock);
        released = upTo;
        wake.notify_all();
    }

    std::atomic<int> calls{0};
    int failing = -1;

private:
    std::mutex lock;
    std::condition_variable wake;
    int released = 1 << 30;
};

class VoiceSpeakerTest : public ::testing::Test {
protected:
    VoiceSpeaker::Output system() {
        VoiceSpeaker::Output out;
        out.system = SystemVoice{"espeak-ng.English", "English", "en-GB", SystemVoice::Gender::male};
        return out;
    }
    VoiceSpeaker::Output neural() {
        VoiceSpeaker::Output out = system();
        out.model = model;
        return out;
    }
    std::function<void()> count(int& calls) {
        return [&calls] { ++calls; };
    }
    // Lets the queue's posts arrive (real time, at most 10 s).
    bool until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            loop.runPending();
            if (condition())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::size_t written() const {
        std::size_t n = 0;
        for (const auto& stream : output.streams())
            n += stream->writes.size();
        return n;
    }

    ManualRunLoop loop;
    MemorySpeechSynthesizer synthesizer;
    MemoryAudioOutput output{loop};
    VoiceMeter meter;
    std::shared_ptr<StandInVoice> model = std::make_shared<StandInVoice>();
    VoiceSpeaker speaker{loop, synthesizer, output, meter};
};

TEST_F(VoiceSpeakerTest, SystemVoiceBuffersPlayAndTheCompletionComesOnce120msAfterTheLastIsHeard) {
    int done = 0;
    speaker.speak("Good morning.", Language::en, system(), count(done));
    ASSERT_EQ(synthesizer.writes().size(), 1u);
    EXPECT_EQ(synthesizer.writes()[0].utterance.voice->identifier, "espeak-ng.English");
    synthesizer.deliver(std::vector<float>(2205, 0.3F), 22050); // 0.1 s each
    synthesizer.deliver(std::vector<float>(2205, 0.3F), 22050);
    synthesizer.deliver({});
    loop.runPending();
    ASSERT_EQ(output.streams().size(), 1u);
    EXPECT_EQ(output.streams()[0]->rate, 22050);
    EXPECT_EQ(output.streams()[0]->samples.size(), 4410u);
    EXPECT_GT(meter.outputLevel(), 0.5) << "the written blocks feed the meter";
    EXPECT_TRUE(speaker.speaking());

    loop.advance(199ms);
    loop.advance(119ms + 1ms); // 120 ms after the last buffer was heard at 200 ms: not yet at 319
    EXPECT_EQ(done, 0);
    loop.advance(1ms);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(speaker.speaking());
    EXPECT_EQ(meter.outputLevel(), 0) << "a finished speech leaves the level at 0";
    EXPECT_FALSE(output.streams()[0]->open) << "no stream outlives its speech";
    loop.advance(5s);
    EXPECT_EQ(done, 1);
}

TEST_F(VoiceSpeakerTest, ReplacingOrStoppingASpeechDropsItsCompletionAndItsLateBuffers) {
    int first = 0, second = 0;
    speaker.speak("First reply.", Language::en, system(), count(first));
    synthesizer.deliver(std::vector<float>(2205, 0.3F));
    loop.runPending();
    speaker.speak("Second reply.", Language::en, system(), count(second));
    EXPECT_FALSE(output.streams()[0]->open) << "the first is cut off at once";
    synthesizer.writes()[0].buffer(std::vector<float>(2205, 0.3F), 22050); // a late buffer of the first
    synthesizer.writes()[0].buffer({}, 22050);
    synthesizer.deliver(std::vector<float>(2205, 0.3F));
    synthesizer.deliver({});
    loop.runPending();
    ASSERT_EQ(output.streams().size(), 2u);
    EXPECT_EQ(output.streams()[1]->samples.size(), 2205u) << "nothing of the first reaches the second";
    loop.advance(1s);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    int third = 0;
    speaker.speak("Third reply.", Language::en, system(), count(third));
    synthesizer.deliver(std::vector<float>(2205, 0.3F));
    synthesizer.deliver({});
    loop.runPending();
    speaker.stop();
    loop.advance(5s);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(meter.outputLevel(), 0);
}

TEST_F(VoiceSpeakerTest, TextWithNothingToSayCompletesOnceOnALaterTurnUnlessStoppedFirst) {
    for (const char* text : {"", "?!… —", "   "}) {
        int done = 0;
        speaker.speak(text, Language::en, system(), count(done));
        EXPECT_EQ(done, 0) << "not at once: " << text;
        EXPECT_FALSE(speaker.speaking());
        loop.runPending();
        EXPECT_EQ(done, 1) << text;
    }
    int stopped = 0, replaced = 0;
    speaker.speak("!!", Language::en, system(), count(stopped));
    speaker.stop();
    speaker.speak("??", Language::en, system(), count(replaced));
    speaker.speak("Hello.", Language::en, system(), [] {});
    loop.runPending();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(synthesizer.writes().size() == 1u && output.streams().empty());
}

TEST_F(VoiceSpeakerTest, WithoutAudioWithin1600msTheSynthesiserSpeaksDirectlyAndItsFinishCompletes) {
    int done = 0;
    speaker.speak("Привет, мир.", Language::ru, system(), count(done));
    loop.advance(1599ms);
    EXPECT_TRUE(synthesizer.speeches().empty());
    loop.advance(1ms);
    ASSERT_EQ(synthesizer.speeches().size(), 1u);
    EXPECT_EQ(synthesizer.speeches()[0].utterance.text, synthesizer.writes()[0].utterance.text);
    for (int i = 0; i < 30; ++i) {
        loop.advance(34ms);
        EXPECT_GE(meter.outputLevel(), 0.35 - 1e-9);
        EXPECT_LE(meter.outputLevel(), 0.70 + 1e-9);
    }
    EXPECT_GT(meter.outputLevel(), 0.3) << "the level animates while speaking directly";
    synthesizer.deliver(std::vector<float>(2205, 0.3F)); // the abandoned write is ignored
    loop.runPending();
    EXPECT_TRUE(output.streams().empty());
    synthesizer.finishSpeech();
    loop.runPending();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(meter.outputLevel(), 0);
}

TEST_F(VoiceSpeakerTest, AWriteThatEndsEmptyOrFindsNoSoundServerTurnsToDirectSpeaking) {
    int emptyDone = 0;
    speaker.speak("One.", Language::en, system(), count(emptyDone));
    synthesizer.deliver({});
    loop.runPending();
    ASSERT_EQ(synthesizer.speeches().size(), 1u) << "an empty write speaks directly at once";
    synthesizer.finishSpeech();
    loop.runPending();
    EXPECT_EQ(emptyDone, 1);

    output.setAvailable(false);
    int serverless = 0;
    speaker.speak("Two.", Language::en, system(), count(serverless));
    synthesizer.deliver(std::vector<float>(2205, 0.3F));
    loop.runPending();
    ASSERT_EQ(synthesizer.speeches().size(), 2u) << "no stream: the synthesiser speaks itself";
    synthesizer.finishSpeech(); // its own output fails as fast without a server: it still ends
    loop.runPending();
    EXPECT_EQ(serverless, 1);
}

TEST_F(VoiceSpeakerTest, AStreamThatStopsMidSpeechEndsTheSpeechWithItsCompletion) {
    int done = 0;
    speaker.speak("A long answer about the weather.", Language::en, system(), count(done));
    synthesizer.deliver(std::vector<float>(22050, 0.3F));
    loop.runPending();
    output.failOpenStreams(); // the device went away or the stream moved
    loop.runPending();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(speaker.speaking());
    synthesizer.deliver(std::vector<float>(2205, 0.3F));
    loop.advance(2s);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(output.streams().size(), 1u);
}

TEST_F(VoiceSpeakerTest, StressMarksNeverReachASystemVoice) {
    speaker.speak("Это за\xCC\x81мок.", Language::ru, system(), [] {});
    ASSERT_EQ(synthesizer.writes().size(), 1u);
    EXPECT_EQ(synthesizer.writes()[0].utterance.text.find("\xCC\x81"), std::string::npos);
    EXPECT_NE(synthesizer.writes()[0].utterance.text.find("замок"), std::string::npos);
}

TEST_F(VoiceSpeakerTest, ManySpeaksAtOnceAndAVeryLongTextLeaveOnlyTheLastSpeech) {
    int early = 0, last = 0;
    for (int i = 0; i < 200; ++i)
        speaker.speak("Reply number " + std::to_string(i) + ".", Language::en, system(), count(early));
    std::string longText;
    while (longText.size() < 10000)
        longText += "The quick brown fox jumps over the lazy dog. ";
    speaker.speak(longText, Language::en, system(), count(last));
    synthesizer.deliver(std::vector<float>(22050, 0.3F));
    synthesizer.deliver({});
    loop.runPending();
    loop.advance(2s);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(output.streams().size(), 1u);
}

TEST_F(VoiceSpeakerTest, NeuralPiecesPlayAsTheyAreMade) {
    const std::string first(100, 'A'), second(100, 'B');
    model->release(1); // the second piece waits
    int done = 0;
    speaker.speak(first + ". " + second + ".", Language::en, neural(), count(done));
    ASSERT_TRUE(until([&] { return written() == 1; })) << "the first piece plays before the second is made";
    EXPECT_EQ(output.streams()[0]->rate, NeuralVoice::sampleRate);
    model->release(2);
    ASSERT_TRUE(until([&] { return written() == 2; }));
    EXPECT_TRUE(synthesizer.writes().empty());
    loop.advance(10s);
    EXPECT_EQ(done, 1);
    // 101 characters each, at 441 samples a character, with 0.16 s after the first piece
    EXPECT_EQ(output.streams()[0]->samples.size(), 2 * 101 * 441u + std::size_t(0.16 * 44100));
}

TEST_F(VoiceSpeakerTest, AFailingFirstPieceFallsBackToTheSystemVoiceAndALaterOneEndsTheSpeech) {
    const std::string first(100, 'a'), second(100, 'b');
    model->failing = 0;
    int done = 0;
    speaker.speak(first + ". " + second + ".", Language::en, neural(), count(done));
    ASSERT_TRUE(until([&] { return synthesizer.writes().size() == 1u; }));
    EXPECT_EQ(synthesizer.writes()[0].utterance.text, first + ". " + second + ".");

    model->calls = 0;
    model->failing = 1;
    int later = 0;
    speaker.speak(first + ". " + second + ".", Language::en, neural(), count(later));
    ASSERT_TRUE(until([&] { return later == 1 || (loop.advance(50ms), false); }));
    EXPECT_EQ(written(), 1u) << "what was made plays to its end";
    EXPECT_EQ(synthesizer.writes().size(), 1u) << "no system voice once something played";
    EXPECT_TRUE(speaker.cachedKeys().empty());
}

TEST_F(VoiceSpeakerTest, ShortTextsReplayFromTheCacheWithoutMakingAndLongOnesAreNeverCached) {
    int done = 0;
    speaker.speak("Done.", Language::en, neural(), count(done));
    ASSERT_TRUE(until([&] { return done == 1 || (loop.advance(50ms), false); }));
    const int made = model->calls;
    speaker.speak("Done.", Language::en, neural(), count(done));
    loop.runPending();
    EXPECT_EQ(model->calls, made);
    EXPECT_EQ(output.streams().back()->writes.size(), 1u) << "one buffer from the cache";
    loop.advance(1s);
    EXPECT_EQ(done, 2);

    auto slower = neural();
    slower.speed = 0.95;
    speaker.speak("Done.", Language::en, slower, count(done));
    ASSERT_TRUE(until([&] { return done == 3 || (loop.advance(50ms), false); }));
    EXPECT_EQ(speaker.cachedKeys(), (std::vector<std::string>{"M1|1.0|en|Done.", "M1|0.95|en|Done."}));

    const std::string sixtyFive(64, 'x');
    speaker.speak(sixtyFive + ".", Language::en, neural(), count(done));
    ASSERT_TRUE(until([&] { return done == 4 || (loop.advance(50ms), false); }));
    EXPECT_EQ(speaker.cachedKeys().size(), 2u) << "65 characters are not cached";
}

TEST_F(VoiceSpeakerTest, StopWhileMakingPlaysAndCachesNothing) {
    model->release(0);
    int done = 0;
    speaker.speak("Hold on. This will take a while.", Language::en, neural(), count(done));
    ASSERT_TRUE(until([&] { return model->calls >= 1; })) << "the first piece is being made";
    speaker.stop();
    model->release(100);
    speaker.warm({"Ok."}, Language::en, neural()); // a job behind it: done once the stopped one ended
    ASSERT_TRUE(until([&] { return speaker.cachedKeys().size() == 1u; }));
    loop.advance(5s);
    EXPECT_TRUE(output.streams().empty());
    EXPECT_EQ(speaker.cachedKeys(), (std::vector<std::string>{"M1|1.0|en|Ok."}));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(model->calls, 2) << "the ticket ends the job before its next piece";
}

TEST_F(VoiceSpeakerTest, WarmingCachesFirstInFirstOutAndNeverWithoutAModel) {
    speaker.warm({"Yes.", "No."}, Language::en, system());
    EXPECT_EQ(model->calls, 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 49; ++i)
        texts.push_back("Reply " + std::string(1, char('A' + i % 26)) + std::string(1, char('a' + i / 26)) + ".");
    texts.push_back(std::string(70, 'z')); // too long to warm
    speaker.warm(texts, Language::en, neural());
    ASSERT_TRUE(until([&] { return model->calls == 49 && speaker.cachedKeys().size() == 48; }));
    EXPECT_EQ(speaker.cachedKeys().front(), VoiceSpeaker::cacheKey("M1", 1.0, Language::en, "Reply Ba."))
        << "the 49th stored evicts the first";
    speaker.forget();
    EXPECT_TRUE(speaker.cachedKeys().empty());
}

TEST(VoiceSpeakerKey, SpeedIsWrittenInItsShortestForm) {
    EXPECT_EQ(VoiceSpeaker::cacheKey("F3", 1.14, Language::uk, "Так."), "F3|1.14|uk|Так.");
    EXPECT_EQ(VoiceSpeaker::cacheKey("M1", 1.0, Language::fr, "Oui."), "M1|1.0|fr|Oui.");
    EXPECT_EQ(VoiceSpeaker::cacheKey("M2", 0.95, Language::ru, "Да."), "M2|0.95|ru|Да.");
}

} // namespace
} // namespace pelmora
