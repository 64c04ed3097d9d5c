// SPDX-License-Identifier: MIT
// The voice assistant on virtual time: the listener on blocks the test hands it with a scripted
// recogniser, the speaker on a synthesiser and a sound output in memory, and the suite's features
// as recording hooks.
#include "voice/VoiceAssistant.h"

#include "voice/VoicePhrases.h"

#include "spine/SettingsDefaults.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryAudioInput.h"
#include "host/MemoryAudioOutput.h"
#include "host/MemorySpeechSynthesizer.h"
#include "host/ScriptedRecognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <unicode/unistr.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Phase = VoiceAssistant::Phase;
using Problem = VoiceAssistant::Problem;

constexpr std::size_t kFrames = 1024;

std::vector<float> block(double db) {
    const float a = float(std::pow(10.0, db / 20.0));
    std::vector<float> samples(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        samples[i] = i % 2 ? -a : a;
    return samples;
}

struct VoiceAssistantTest : ::testing::Test {
    ManualRunLoop loop;
    MemoryAudioHost devices{loop};
    MemoryAudioInput input;
    ScriptedRecognizer recognizer;
    MemorySpeechSynthesizer synthesizer;
    MemoryAudioOutput output{loop};
    SpeechPermissions permissions;
    VoiceMeter meter;
    // Settings of the test's own, in a store in memory that no other test writes.
    struct OwnStore {
        MemoryDefaults store;
        OwnStore() { SettingsDefaults::setStore(&store); }
        ~OwnStore() { SettingsDefaults::setStore(nullptr); }
    } own;
    SuiteSettings settings;
    std::vector<std::string> events;
    std::optional<bool> playing = true;
    std::optional<VoiceAssistant::Output> device = VoiceAssistant::Output{7, 0.5, false};
    bool call = false;
    VoiceAssistant::Mind::Phase mindPhase = VoiceAssistant::Mind::Phase::ready;
    bool mindBusy = false;
    std::vector<std::string> mindItems;
    std::optional<std::string> mindReply;
    std::unique_ptr<VoiceAssistant> assistant;

    void SetUp() override {
        AudioDevice mic;
        mic.id = 1;
        mic.uid = "builtin";
        mic.transport = AudioTransport::builtIn;
        devices.system().inputs = {mic};
        devices.system().defaultInput = 1;
        settings.voiceWake = true;
        make();
    }

    void make() {
        VoiceAssistant::Links links;
        links.settings = &settings;
        links.language = [] { return Language::en; };
        links.applySettings = [this] { assistant->apply(settings); };
        links.inCall = [this] { return call; };
        links.micMuted = [] { return false; };
        links.showVoice = [this](bool speaking, const std::string& text) {
            events.push_back(std::string(speaking ? "say " : "hear ") + text);
        };
        links.endVoice = [this] { events.push_back("island closed"); };
        links.chime = [this] { events.push_back("chime"); };
        links.playing = [this] { return playing; };
        links.toggleMusic = [this] { events.push_back("toggle"); };
        links.nextTrack = [this] { events.push_back("next"); };
        links.previousTrack = [this] { events.push_back("previous"); };
        links.currentOutput = [this] { return device; };
        links.setVolume = [this](double volume, std::uint32_t id) {
            events.push_back("volume " + std::to_string(int(std::lround(volume * 100))) + " on " + std::to_string(id));
        };
        links.setMuted = [this](bool muted, std::uint32_t) { events.push_back(muted ? "mute" : "unmute"); };
        links.addTimer = [this](double minutes) { events.push_back("timer " + std::to_string(int(minutes))); };
        links.runAction = [this](const std::string& id) { events.push_back("action " + id); };
        links.findApp = [](const std::string& name) -> std::optional<AppFinder::Target> {
            if (name != "firefox")
                return std::nullopt;
            return AppFinder::Target{"Firefox", "/usr/share/applications/firefox.desktop"};
        };
        links.openApp = [this](const AppFinder::Target& app) { events.push_back("open " + app.name); };
        links.wantVoicePack = [this] { events.push_back("want voice"); };
        links.releaseVoicePack = [this] { events.push_back("release voice"); };
        auto& mind = links.mind;
        mind.phase = [this] { return mindPhase; };
        mind.failure = [] { return std::string("The engine stopped."); };
        mind.start = [this] {
            events.push_back("mind start");
            mindPhase = VoiceAssistant::Mind::Phase::starting;
        };
        mind.busy = [this] { return mindBusy; };
        mind.items = [this] { return mindItems.size(); };
        mind.ask = [this](const std::string& question) {
            events.push_back("ask " + question);
            mindItems.push_back(question);
            mindBusy = true;
            return true;
        };
        mind.cancel = [this] {
            events.push_back("mind cancel");
            mindBusy = false;
        };
        mind.replySince = [this](std::size_t) { return mindReply; };
        assistant = std::make_unique<VoiceAssistant>(
            loop, VoiceAssistant::Devices{devices, input, recognizer, synthesizer, output, permissions}, links, meter);
    }

    void feed(double db, int count) {
        for (int i = 0; i < count; ++i)
            input.deliver(block(db));
        loop.runPending();
    }
    // A quiet room and a voice onset: a recognition is under way.
    std::shared_ptr<ScriptedRecognizer::Task> onset() {
        feed(-70, 200);
        feed(-30, 2);
        return recognizer.last();
    }
    void send(const RecognitionEvent& event) {
        recognizer.send(event);
        loop.runPending();
    }
    // A whole utterance whose final words come at once.
    // With the speaker's settling time after it, when replies are spoken.
    void say(const std::string& words) {
        ASSERT_TRUE(onset());
        send(RecognitionEvent::finished(words));
        if (settings.voiceReplies)
            loop.advance(VoiceSpeaker::settle + 10ms);
    }
    // The synthesiser makes the newest reply's sound (0.1 s), and it is heard: the reply ends.
    void hearReply() {
        ASSERT_FALSE(synthesizer.writes().empty());
        synthesizer.deliver(std::vector<float>(2205, 0.2f), 22050);
        synthesizer.deliver({});
        loop.runPending();
        for (int i = 0; i < 100 && assistant->phase() == Phase::speaking; ++i)
            loop.advance(5ms);
    }
    // The reply whose speech began since the last look (the synthesiser is handed its text as
    // prepared for speech); empty when none began.
    std::string lastSpoken() {
        if (synthesizer.writes().size() == seenWrites)
            return {};
        seenWrites = synthesizer.writes().size();
        return assistant->reply();
    }
    std::size_t seenWrites = 0;
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

TEST_F(VoiceAssistantTest, ASpokenCommandRunsFromChimeToTheClosedIsland) {
    assistant->apply(settings);
    ASSERT_EQ(assistant->phase(), Phase::idle);
    EXPECT_EQ(input.opened().back(), "builtin");
    EXPECT_TRUE(has("want voice"));
    auto task = onset();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->hints, VoiceAssistant::hints());
    events.clear();
    send(RecognitionEvent::partial("pelmora pause"));
    send(RecognitionEvent::partial("pelmora pause the music"));
    EXPECT_EQ(events, (std::vector<std::string>{"chime", "hear pause", "hear pause the music"}));
    EXPECT_EQ(assistant->phase(), Phase::listening);
    EXPECT_EQ(assistant->heard(), "pause the music");
    // Quiet after the words; the early end comes 0.85 s after the last partial.
    feed(-70, 31);
    loop.advance(840ms);
    EXPECT_FALSE(task->ended);
    loop.advance(10ms);
    EXPECT_TRUE(task->ended);
    send(RecognitionEvent::finished("pelmora pause the music"));
    EXPECT_TRUE(has("toggle"));
    EXPECT_EQ(assistant->phase(), Phase::speaking);
    EXPECT_EQ(assistant->reply(), "Paused.");
    EXPECT_EQ(events.back(), "say Paused.");
    EXPECT_EQ(lastSpoken(), "Paused.");
    // Paused while speaking: its own voice starts nothing.
    const std::size_t made = recognizer.tasks().size();
    feed(-30, 5);
    EXPECT_EQ(recognizer.tasks().size(), made);

    synthesizer.deliver(std::vector<float>(2205, 0.2f), 22050);
    synthesizer.deliver({});
    loop.runPending();
    loop.advance(210ms); // heard 0.1 s, then the speaker's 0.12 s
    EXPECT_EQ(assistant->phase(), Phase::speaking);
    loop.advance(10ms);
    EXPECT_EQ(assistant->phase(), Phase::idle);
    // Listening again 0.35 s after the reply ended.
    loop.advance(340ms);
    feed(-70, 100);
    feed(-30, 2);
    EXPECT_EQ(recognizer.tasks().size(), made);
    loop.advance(10ms);
    feed(-70, 100);
    feed(-30, 2);
    EXPECT_EQ(recognizer.tasks().size(), made + 1);
    // The island closes 0.8 s after the reply ended.
    EXPECT_EQ(events.back(), "say Paused.");
    loop.advance(440ms);
    EXPECT_EQ(events.back(), "say Paused.");
    loop.advance(10ms);
    EXPECT_EQ(events.back(), "island closed");
}

TEST_F(VoiceAssistantTest, TheBareNameAnswersYesAndOpensAFollowUpWindow) {
    assistant->apply(settings);
    onset();
    send(RecognitionEvent::partial("pelmora"));
    EXPECT_EQ(events.back(), "hear ");
    send(RecognitionEvent::finished("pelmora"));
    EXPECT_EQ(lastSpoken(), "Yes?");
    const std::size_t made = recognizer.tasks().size();
    hearReply();
    loop.advance(400ms);
    // Listening opened at once, without an onset.
    EXPECT_EQ(recognizer.tasks().size(), made + 1);
    EXPECT_EQ(assistant->phase(), Phase::listening);
    send(RecognitionEvent::partial("next track"));
    EXPECT_EQ(assistant->heard(), "next track");
    send(RecognitionEvent::finished("next track"));
    EXPECT_TRUE(has("next"));
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::nextTrack.text(Language::en)));

    // A follow-up with nothing in it for 6 s closes again.
    events.clear();
    hearReply();
    loop.advance(1s);
    say("pelmora");
    hearReply();
    loop.advance(400ms);
    feed(-70, 300); // 6.4 s of nothing
    loop.advance(2s);
    EXPECT_EQ(assistant->phase(), Phase::idle);
    EXPECT_EQ(events.back(), "island closed");
}

// Each command with replies off: what it does, what it shows, and what follows the reply.
TEST_F(VoiceAssistantTest, CommandsActAndAnswerWithTheirPhrases) {
    struct Case {
        std::string said;
        std::function<void(VoiceAssistantTest&)> before;
        std::vector<std::string> at;    // events right after the request
        std::string reply;
        std::vector<std::string> after; // events once the reply was shown for its 2.2 s (0.55 s more)
    } cases[] = {
        {"pelmora pause the music", [](auto& t) { t.playing = false; }, {}, "Nothing is playing.", {}},
        {"pelmora pause the music", nullptr, {"toggle"}, "Paused.", {}},
        {"pelmora play the music", nullptr, {}, std::string(VoicePhrases::playing.text(Language::en)), {}},
        {"pelmora play the music", [](auto& t) { t.playing = false; }, {"toggle"},
         std::string(VoicePhrases::playing.text(Language::en)), {}},
        {"pelmora previous track", nullptr, {"previous"}, std::string(VoicePhrases::previousTrack.text(Language::en)), {}},
        {"pelmora louder", [](auto& t) { t.device->volume.reset(); }, {"volume 65 on 7"},
         VoicePhrases::fill(VoicePhrases::volume.text(Language::en), "65"), {}},
        {"pelmora louder", [](auto& t) { t.device->volume = 0.95; }, {"volume 100 on 7"},
         VoicePhrases::fill(VoicePhrases::volume.text(Language::en), "100"), {}},
        {"pelmora quieter", [](auto& t) { t.device->volume = 0.1; }, {"volume 0 on 7"},
         VoicePhrases::fill(VoicePhrases::volume.text(Language::en), "0"), {}},
        {"pelmora louder", [](auto& t) { t.device->muted = true; }, {"unmute", "volume 65 on 7"},
         VoicePhrases::fill(VoicePhrases::volume.text(Language::en), "65"), {}},
        {"pelmora mute", nullptr, {"mute"}, std::string(VoicePhrases::muted.text(Language::en)), {}},
        {"pelmora louder", [](auto& t) { t.device.reset(); }, {}, std::string(VoicePhrases::noOutput.text(Language::en)), {}},
        {"pelmora set a timer for five minutes", nullptr, {"timer 5"}, VoicePhrases::timer(5, Language::en), {}},
        {"pelmora lock the screen", nullptr, {}, std::string(VoicePhrases::locking.text(Language::en)), {"action screen.lock"}},
        {"pelmora take a screenshot", nullptr, {}, std::string(VoicePhrases::screenshot.text(Language::en)),
         {"island closed", "action capture.screen"}},
        {"pelmora dark mode", nullptr, {"action dark.mode"}, std::string(VoicePhrases::done.text(Language::en)), {}},
        {"pelmora hello", nullptr, {}, std::string(VoicePhrases::hello.text(Language::en)), {}},
        {"pelmora thanks", nullptr, {}, std::string(VoicePhrases::welcome.text(Language::en)), {}},
        {"pelmora open firefox", nullptr, {}, VoicePhrases::fill(VoicePhrases::openingApp.text(Language::en), "Firefox"),
         {"open Firefox"}},
    };
    settings.voiceReplies = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        playing = true;
        device = VoiceAssistant::Output{7, 0.5, false};
        if (c.before)
            c.before(*this);
        assistant->apply(settings);
        ASSERT_EQ(assistant->phase(), Phase::idle);
        events.clear();
        say(c.said);
        std::vector<std::string> acted;
        for (const std::string& e : events)
            if (e != "chime" && !e.starts_with("hear ") && !e.starts_with("say "))
                acted.push_back(e);
        EXPECT_EQ(acted, c.at);
        EXPECT_EQ(assistant->reply(), c.reply);
        EXPECT_EQ(events.back(), "say " + c.reply);
        EXPECT_TRUE(synthesizer.writes().empty()); // replies off: nothing spoken
        events.clear();
        loop.advance(2190ms);
        EXPECT_EQ(assistant->phase(), Phase::speaking);
        loop.advance(10ms);
        EXPECT_EQ(assistant->phase(), Phase::idle);
        loop.advance(560ms);
        EXPECT_EQ(events, c.after);
        loop.advance(1s);
    }
}

// A level the recogniser only guessed is asked for, never set ("pause the music" once came out
// as free speech with a number in it); the answer the recogniser is sure of sets it.
TEST_F(VoiceAssistantTest, AVolumeLevelTheRecogniserIsNotSureOfIsAskedForNotSet) {
    settings.voiceReplies = false;
    assistant->apply(settings);
    const std::string question(VoicePhrases::whichVolume.text(Language::en));
    auto volumeSet = [this] {
        return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("volume "); });
    };
    struct Case {
        const char* name;
        std::function<void(VoiceAssistantTest&)> hear;
    } cases[] = {
        {"free speech scored below the bound",
         [](auto& t) { t.send(RecognitionEvent::finished("pelmora please volume to eight", false)); }},
        {"words never given as final",
         [](auto& t) {
             t.send(RecognitionEvent::partial("pelmora please volume to eight"));
             t.feed(-70, 40);
             t.loop.advance(3s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        ASSERT_TRUE(onset());
        c.hear(*this);
        EXPECT_FALSE(volumeSet());
        EXPECT_EQ(assistant->reply(), question);
        EXPECT_EQ(events.back(), "say " + question);
        // The question's follow-up window: the person's answer, heard for sure, sets the level.
        const std::size_t made = recognizer.tasks().size();
        loop.advance(2200ms);
        loop.advance(400ms);
        ASSERT_EQ(assistant->phase(), Phase::listening);
        ASSERT_EQ(recognizer.tasks().size(), made + 1);
        send(RecognitionEvent::finished("volume to thirty"));
        EXPECT_TRUE(has("volume 30 on 7"));
        loop.advance(4s);
    }
}

TEST_F(VoiceAssistantTest, HugeSpokenNumbersAndAnIslandSwitchedOffChangeNothingElse) {
    settings.island = false;
    settings.voiceReplies = false;
    assistant->apply(settings);
    // A level beyond 100 is the highest; a timer the parser cannot take becomes a question.
    say("pelmora set the volume to 99999999999999999999 percent");
    EXPECT_TRUE(has("volume 100 on 7"));
    loop.advance(3s);
    say("pelmora set a timer for 99999999999999999999 minutes");
    for (const std::string& e : events)
        EXPECT_FALSE(e.starts_with("timer ")) << e;
    EXPECT_TRUE(has("ask set a timer for 99999999999999999999 minutes"));
    for (const std::string& e : events)
        EXPECT_FALSE(e.starts_with("say ") || e.starts_with("hear ")) << "nothing in the island: " << e;
}

TEST_F(VoiceAssistantTest, StopListeningSwitchesTheWakeWordOffAfterItsReply) {
    assistant->apply(settings);
    say("pelmora stop listening");
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::goingQuiet.text(Language::en)));
    EXPECT_TRUE(settings.voiceWake);
    hearReply();
    loop.advance(400ms);
    EXPECT_FALSE(settings.voiceWake);
    EXPECT_EQ(assistant->phase(), Phase::off);
    EXPECT_FALSE(input.live());
    EXPECT_TRUE(has("release voice"));
}

TEST_F(VoiceAssistantTest, AFreeQuestionGoesToTheAssistantAndItsNewestAnswerIsSpoken) {
    assistant->apply(settings);
    say("pelmora what is the capital of france");
    EXPECT_TRUE(has("ask what is the capital of france"));
    EXPECT_EQ(assistant->phase(), Phase::thinking);
    EXPECT_TRUE(has("island closed"));
    loop.advance(30s);
    EXPECT_EQ(assistant->phase(), Phase::thinking);
    mindReply = "**Paris** is the [capital](https://example.test/fr) of France. It is big.";
    mindBusy = false;
    loop.advance(200ms);
    EXPECT_EQ(assistant->phase(), Phase::speaking);
    EXPECT_EQ(lastSpoken(), "Paris is the capital of France. It is big.");

    // Busy: told so; cancelled by voice while thinking.
    hearReply();
    loop.advance(2s);
    mindBusy = true;
    say("pelmora why is the sky blue");
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::busy.text(Language::en)));
    hearReply();
    loop.advance(2s);
    mindBusy = false;
    say("pelmora why is the sky blue");
    ASSERT_EQ(assistant->phase(), Phase::thinking);
    say("pelmora cancel");
    EXPECT_TRUE(has("mind cancel"));
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::okay.text(Language::en)));

    // An answer that never ends is not waited for beyond 180 s; nothing found answers okay.
    hearReply();
    loop.advance(2s);
    mindReply.reset();
    say("pelmora tell me a story");
    loop.advance(179s);
    EXPECT_EQ(assistant->phase(), Phase::thinking);
    loop.advance(2s);
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::okay.text(Language::en)));
}

TEST_F(VoiceAssistantTest, AQuestionStartsTheAssistantOrTellsWhyItCannot) {
    assistant->apply(settings);
    mindPhase = VoiceAssistant::Mind::Phase::off;
    say("pelmora what is a lemur");
    EXPECT_TRUE(has("mind start"));
    EXPECT_FALSE(has("ask what is a lemur"));
    loop.advance(1s);
    mindPhase = VoiceAssistant::Mind::Phase::ready;
    loop.advance(100ms);
    EXPECT_TRUE(has("ask what is a lemur"));
    mindBusy = false;
    loop.advance(200ms);
    hearReply();
    loop.advance(2s);

    // Still starting after 20 s: given up.
    mindPhase = VoiceAssistant::Mind::Phase::starting;
    say("pelmora what is a lemur");
    loop.advance(19s);
    EXPECT_EQ(assistant->phase(), Phase::thinking);
    loop.advance(2s);
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::assistantOff.text(Language::en)));
    hearReply();
    loop.advance(2s);

    // Failed: its message is read; switched off in the settings: it says so.
    mindPhase = VoiceAssistant::Mind::Phase::failed;
    say("pelmora what is a lemur");
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::assistantOff.text(Language::en)));
    hearReply();
    loop.advance(2s);
    mindPhase = VoiceAssistant::Mind::Phase::ready;
    settings.assistant = false;
    say("pelmora what is a lemur");
    EXPECT_EQ(lastSpoken(), std::string(VoicePhrases::assistantOff.text(Language::en)));
}

TEST_F(VoiceAssistantTest, AReplyThatNeverFinishesIsEndedByTheWatchdog) {
    assistant->apply(settings);
    say("pelmora hello");
    ASSERT_EQ(assistant->phase(), Phase::speaking);
    const std::string text = assistant->reply();
    const double watch = 20 + 0.15 * double(icu::UnicodeString::fromUTF8(text).countChar32());
    synthesizer.deliver(std::vector<float>(22050 * 60, 0.2f), 22050); // a minute of sound, never heard in time
    loop.runPending();
    loop.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(watch - 0.1)) - VoiceSpeaker::settle - 10ms);
    EXPECT_EQ(assistant->phase(), Phase::speaking);
    loop.advance(200ms);
    EXPECT_EQ(assistant->phase(), Phase::idle);
}

TEST_F(VoiceAssistantTest, ProblemsSetAndClear) {
    using State = SpeechPermissions::State;
    struct Case {
        const char* name;
        std::function<void(VoiceAssistantTest&)> arrange;
        std::optional<Problem> problem;
    } cases[] = {
        {"microphone denied", [](auto& t) { t.permissions.microphone = State::denied; }, Problem::of(Problem::Kind::microphone)},
        {"speech restricted", [](auto& t) { t.permissions.speech = State::restricted; }, Problem::of(Problem::Kind::speech)},
        {"microphone refused at the prompt",
         [](auto& t) {
             t.permissions.microphone = State::undetermined;
             t.permissions.grantsMicrophone = false;
         },
         Problem::of(Problem::Kind::microphone)},
        {"both granted at the prompt",
         [](auto& t) {
             t.permissions.microphone = State::undetermined;
             t.permissions.speech = State::undetermined;
         },
         std::nullopt},
        {"no offline language", [](auto& t) { t.recognizer.locales.clear(); }, Problem::of(Problem::Kind::language)},
        {"only bluetooth",
         [](auto& t) { t.devices.system().inputs[0].transport = AudioTransport::bluetooth; },
         Problem::of(Problem::Kind::bluetoothOnly)},
        {"the recording refused", [](auto& t) { t.input.refuse = AudioInput::Refusal{3, "no"}; },
         Problem::failed("microphone unavailable (3)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        permissions = SpeechPermissions{};
        recognizer.locales = {"en-US"};
        devices.system().inputs[0].transport = AudioTransport::builtIn;
        input.refuse.reset();
        settings.voiceWake = false;
        assistant->apply(settings);
        c.arrange(*this);
        settings.voiceWake = true;
        assistant->apply(settings);
        EXPECT_EQ(assistant->problem(), c.problem);
        EXPECT_EQ(assistant->phase(), c.problem ? Phase::off : Phase::idle);
        if (!c.problem)
            continue;
        // A standing problem keeps it off through other changes; switching off clears it.
        settings.voiceChime = false;
        assistant->apply(settings);
        EXPECT_EQ(assistant->problem(), c.problem);
        settings.voiceWake = false;
        assistant->apply(settings);
        EXPECT_EQ(assistant->problem(), std::nullopt);
        settings.voiceChime = true;
    }
    // Mended, then retried.
    input.refuse.reset();
    settings.voiceWake = true;
    devices.system().inputs[0].transport = AudioTransport::bluetooth;
    assistant->apply(settings);
    ASSERT_EQ(assistant->problem(), Problem::of(Problem::Kind::bluetoothOnly));
    devices.system().inputs[0].transport = AudioTransport::usb;
    assistant->retry();
    EXPECT_EQ(assistant->problem(), std::nullopt);
    EXPECT_EQ(assistant->phase(), Phase::idle);
}

TEST_F(VoiceAssistantTest, RecognitionFailuresSwitchItOffWithTheirProblem) {
    assistant->apply(settings);
    for (int i = 0; i < 3; ++i) {
        onset();
        send(RecognitionEvent::failure(1, "the decoder broke"));
    }
    EXPECT_EQ(assistant->problem(), Problem::failed("the decoder broke"));
    EXPECT_EQ(assistant->phase(), Phase::off);
    EXPECT_FALSE(input.live());
    // Coming back to the program tries again.
    assistant->appBecameActive();
    EXPECT_EQ(assistant->problem(), std::nullopt);
    EXPECT_EQ(assistant->phase(), Phase::idle);
}

TEST_F(VoiceAssistantTest, CallsHoldListeningAndChangesRestartAfterAMoment) {
    assistant->apply(settings);
    call = true;
    assistant->tick();
    const std::size_t made = recognizer.tasks().size();
    onset();
    EXPECT_EQ(recognizer.tasks().size(), made);
    call = false;
    assistant->tick();
    onset();
    EXPECT_EQ(recognizer.tasks().size(), made + 1);
    send(RecognitionEvent::failure(RecognitionEvent::noSpeech, ""));

    // Another microphone as the default: a restart 1.2 s later, onto it.
    AudioDevice usb;
    usb.id = 2;
    usb.uid = "usb";
    usb.transport = AudioTransport::usb;
    devices.plug(AudioScope::input, usb);
    devices.system().defaultInput = 2;
    assistant->devicesChanged();
    loop.advance(1190ms);
    EXPECT_EQ(input.opened().back(), "builtin");
    loop.advance(10ms);
    EXPECT_EQ(input.opened().back(), "usb");
    EXPECT_EQ(assistant->phase(), Phase::idle);
    // The same microphone: nothing.
    const std::size_t opens = input.opened().size();
    assistant->devicesChanged();
    loop.advance(2s);
    EXPECT_EQ(input.opened().size(), opens);

    // A restart due while speaking waits for the reply's end.
    say("pelmora hello");
    assistant->wokeFromSleep();
    loop.advance(1300ms);
    EXPECT_EQ(input.opened().size(), opens);
    hearReply();
    loop.advance(1300ms);
    EXPECT_EQ(input.opened().size(), opens + 1);
    EXPECT_EQ(assistant->phase(), Phase::idle);

    // A language with a recogniser of its own restarts in it; one without falls back to English.
    recognizer.locales = {"en-US", "fr-FR"};
    assistant->retry();
    settings.voiceLanguage = "fr";
    assistant->apply(settings);
    EXPECT_EQ(assistant->spoken(), Language::fr);
    settings.voiceLanguage = "ru";
    assistant->apply(settings);
    EXPECT_EQ(assistant->spoken(), Language::en);
}

TEST_F(VoiceAssistantTest, SwitchingOffInAnyPhaseClearsTheIslandAndReleasesTheVoice) {
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        settings.voiceWake = true;
        assistant->apply(settings);
        onset();
        send(RecognitionEvent::partial("pelmora what is"));
        if (step >= 1)
            send(RecognitionEvent::finished("pelmora what is a lemur"));
        if (step == 2) {
            mindBusy = false;
            mindReply = "A primate.";
            loop.advance(300ms);
        }
        events.clear();
        settings.voiceWake = false;
        assistant->apply(settings);
        EXPECT_EQ(assistant->phase(), Phase::off);
        EXPECT_TRUE(has("island closed"));
        EXPECT_TRUE(has("release voice"));
        loop.advance(200s);
        EXPECT_EQ(assistant->phase(), Phase::off);
    }
}

TEST_F(VoiceAssistantTest, ThePreviewSpeaksOnlyWhileIdleOrOff) {
    assistant->preview();
    ASSERT_EQ(synthesizer.writes().size(), 1u);
    EXPECT_NE(synthesizer.writes()[0].utterance.text.find("listening"), std::string::npos) << synthesizer.writes()[0].utterance.text;
    EXPECT_EQ(assistant->phase(), Phase::off);
    EXPECT_TRUE(assistant->reply().empty());
    assistant->apply(settings);
    onset();
    send(RecognitionEvent::partial("pelmora"));
    const std::size_t before = synthesizer.writes().size();
    assistant->preview();
    EXPECT_EQ(synthesizer.writes().size(), before);
}

TEST(VoiceAssistantSpeakable, AnswersAreReadWithoutMarksAndCutToWholeSentences) {
    const std::string longSentence(230, 'a');
    struct Case {
        std::string answer;
        std::string spoken;
    } cases[] = {
        {"See [the guide](https://example.test/guide) **now**.", "See the guide now."},
        {"- one\n- two\n# Title", "one two Title"},
        {longSentence + ". Next.", longSentence + "."},
        {std::string(100, 'b') + ". " + std::string(60, 'c') + ". Third.", std::string(100, 'b') + ". " + std::string(60, 'c') + "."},
        {"Short. D" + std::string(230, 'd') + ".", "Short."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceAssistant::speakable(c.answer), c.spoken) << c.answer;
}

} // namespace
} // namespace pelmora
