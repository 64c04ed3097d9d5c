// SPDX-License-Identifier: MIT
#pragma once

#include "voice/AppFinder.h"
#include "voice/VoiceCommand.h"
#include "voice/VoiceListener.h"
#include "voice/VoiceMeter.h"
#include "voice/VoiceSpeaker.h"

#include "spine/Language.h"
#include "spine/SuiteSettings.h"

#include "host/AudioHost.h"
#include "host/AudioInput.h"
#include "host/AudioOutput.h"
#include "host/Recognizer.h"
#include "host/RunLoop.h"
#include "host/SpeechPermissions.h"
#include "host/SpeechSynthesizer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The wake-word voice assistant: while "voiceWake" is on it keeps the speech listener running,
// waits for an utterance that begins with the product's name, shows what it hears in the island,
// carries out the request that follows (a command of the suite's features, or a free question
// for the assistant) and answers aloud or in the island only. It owns its listener and its
// speaker. Transcripts are shown in the island while it runs and never written anywhere.
// Main thread only; every hook is called on the main thread.
class VoiceAssistant {
public:
    enum class Phase { off, idle, listening, thinking, speaking };

    struct Problem {
        enum class Kind { failed, microphone, speech, language, bluetoothOnly, dictationOff };
        Kind kind = Kind::failed;
        std::string message; // for failed
        static Problem failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Problem of(Kind kind) { return {kind, {}}; }
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // The output device the volume commands act on.
    struct Output {
        std::uint32_t id = 0;
        std::optional<double> volume; // 0…1; none without a volume control
        std::optional<bool> muted;    // none without a mute control
    };

    // The assistant of the suite, as the free questions reach it.
    struct Mind {
        enum class Phase { off, starting, ready, failed };
        std::function<Phase()> phase;
        std::function<std::string()> failure; // the failure's message while failed
        std::function<void()> start;
        std::function<bool()> busy;               // a request is running
        std::function<std::size_t()> items;       // the conversation's length
        std::function<bool(const std::string& question)> ask; // quiet, in the assist mode
        std::function<void()> cancel;
        // The text of the newest answer among the items from the index on, else of the newest
        // failure, else of the newest note; none when there is none.
        std::function<std::optional<std::string>(std::size_t from)> replySince;
    };

    // What the assistant reaches of the suite. A missing hook is a feature that is not there:
    // its commands answer as for an absent feature.
    struct Links {
        SuiteSettings* settings = nullptr;        // the hub's, read when used
        std::function<Language()> language;       // the suite's language
        std::function<void()> applySettings;      // after the assistant changed a setting
        std::function<bool()> micMuted;
        std::function<bool()> inCall;
        // The island's voice state: what is heard (listening) or said (speaking), and its end.
        std::function<void(bool speaking, const std::string& text)> showVoice;
        std::function<void()> endVoice;
        std::function<void()> chime; // the wake sound, at 0.35
        // Now playing: whether it plays (none: no player), and its controls.
        std::function<std::optional<bool>()> playing;
        std::function<void()> toggleMusic, nextTrack, previousTrack;
        std::function<std::optional<Output>()> currentOutput;
        std::function<void(double volume, std::uint32_t device)> setVolume;
        std::function<void(bool muted, std::uint32_t device)> setMuted;
        std::function<void(double minutes)> addTimer;
        std::function<void(const std::string& id)> runAction; // the suite's own actions
        std::function<std::optional<AppFinder::Target>(const std::string& name)> findApp; // none: AppFinder
        std::function<void(const AppFinder::Target& app)> openApp;                        // none: AppFinder
        Mind mind;
        // The voice pack's neural voice: wanted while replies are spoken, else released.
        std::function<void()> wantVoicePack, releaseVoicePack;
    };

    // What the assistant listens and speaks with.
    struct Devices {
        AudioHost& audio;
        AudioInput& input;
        Recognizer& recognizer;
        SpeechSynthesizer& synthesizer;
        AudioOutput& output;
        SpeechPermissions& permissions;
    };

    // The name's spellings given to the recogniser.
    static const std::vector<std::string>& hints();

    VoiceAssistant(RunLoop& loop, Devices devices, Links links, VoiceMeter& meter = VoiceMeter::shared());
    ~VoiceAssistant();
    VoiceAssistant(const VoiceAssistant&) = delete;
    VoiceAssistant& operator=(const VoiceAssistant&) = delete;

    // --- observed state; observers hear of every change
    Phase phase() const { return m_phase; }
    const std::optional<Problem>& problem() const { return m_problem; }
    const std::string& heard() const { return m_heard; }
    const std::string& reply() const { return m_reply; }
    Language spoken() const { return m_spoken; }
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // --- driven by the hub
    // Brings the assistant in line with the settings.
    void apply(const SuiteSettings& settings);
    // Once a second: holds listening during calls and while the microphones are muted.
    void tick();
    // Switches the assistant off.
    void stop();
    // The problem callout's button: clears the problem and starts again (with voiceWake on).
    void retry();
    // Speaks a sample in the chosen voice (the settings row's Listen button); only while idle or off.
    void preview();
    // The computer woke from sleep.
    void wokeFromSleep();
    // The program came to the front.
    void appBecameActive();
    // The input devices or the default input changed.
    void devicesChanged();
    // The neural voice became ready: the short replies are made ahead.
    void voicePackReady();

    // --- for the settings row
    // The language a choice ("en", "ru", "uk", "fr" or "") and the app's language give.
    Language listeningLanguage(std::string_view choice, Language app);
    // Whether the language can be recognised on this machine (remembered).
    bool offline(Language language);
    // The recognition locale: "en-US", "ru-RU", "uk-UA", "fr-FR".
    static std::string locale(Language language);
    // An assistant's answer fit for speech: no link targets, marks or bullets, whole sentences
    // within 220 characters.
    static std::string speakable(std::string_view text);

    VoiceListener& listener() { return m_listener; }
    VoiceSpeaker& speaker() { return m_speaker; }

private:
    void setPhase(Phase phase);
    void changed();
    void start();
    void turnOff();
    void fail(Problem problem);
    void resetSession();
    void scheduleRestart();
    void heardText(const std::string& text);
    void ended(const std::string& text, bool sure);
    void aborted();
    void handle(const std::string& request);
    void wake();
    void show(bool speaking, const std::string& text);
    void scheduleSteadyCheck(Duration delay);
    void closeIsland(Duration after);
    bool commandRequest(const std::string& rest) const;
    void recover();
    void openFollowUp();
    // Commands and replies.
    void run(const VoiceCommand& command, const std::string& text);
    void volume(const VoiceCommand::Volume& change);
    void ask(const std::string& question);
    void askStep(std::uint64_t generation, Duration waited);
    void answerStep(std::uint64_t generation, std::size_t before, Duration waited);
    void cancelThinking();
    void respond(const std::string& text, std::optional<Language> language, Duration silentDelay,
                 std::function<void()> then = nullptr);
    void respond(const Phrase& phrase, std::function<void()> then = nullptr);
    void spoke(std::function<void()> then, bool delayUnpause);
    VoiceSpeaker::Output output(Language language);
    std::string timeText(bool date) const;
    const SuiteSettings& settings() const;
    Language appLanguage() const;
    void after(Timer& slot, Duration delay, std::function<void()> work);

    RunLoop& m_loop;
    Devices m_devices;
    Links m_links;
    VoiceMeter& m_meter;
    SuiteSettings m_fallbackSettings;
    VoiceListener m_listener;
    VoiceSpeaker m_speaker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    Phase m_phase = Phase::off;
    std::optional<Problem> m_problem;
    std::string m_heard;
    std::string m_reply;
    Language m_spoken = Language::en;
    bool m_asking = false;
    bool m_woke = false;
    bool m_followUp = false;
    // The request being handled is the recogniser's final words, with its confidence above its
    // threshold: only such words set the volume to a level.
    bool m_sure = false;
    bool m_pendingRestart = false;
    std::optional<std::string> m_activeMic; // the input's uid
    Timer m_steady, m_closing, m_silentReply, m_speakWatch, m_unpauseDelay, m_restart, m_thinking;
    std::uint64_t m_replyGeneration = 0;
    std::uint64_t m_askGeneration = 0;
    std::string m_pendingQuestion;
    bool m_held = false;
    std::optional<std::string> m_startedWith;
    std::string m_lastLanguageChoice;
    std::optional<Language> m_lastAppLanguage;
    std::map<Language, bool> m_offlineCache;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
