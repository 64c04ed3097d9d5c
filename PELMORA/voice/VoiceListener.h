// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoiceMeter.h"

#include "host/AudioHost.h"
#include "host/AudioInput.h"
#include "host/Recognizer.h"
#include "host/RunLoop.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Turns the microphone into utterances: the recording runs all the time the listener is started,
// the signal level alone decides when a person starts and stops speaking, and only that stretch
// (with a short pre-roll from before the onset) goes to the recogniser on this machine. Audio and
// transcripts never leave it and are never written anywhere. Every member except the recording's
// block runs on the main thread, and so do the callbacks.
class VoiceListener {
public:
    struct Problem {
        enum class Kind { failed, bluetoothOnly, noOfflineLanguage, dictationOff };
        Kind kind = Kind::failed;
        std::string message; // for failed
        static Problem failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Problem of(Kind kind) { return {kind, {}}; }
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    static constexpr double startFloor = -60;     // dB
    static constexpr double prerollWaiting = 0.75; // seconds kept while waiting for speech
    static constexpr double prerollOpening = 5.0;  // seconds kept while the recognition is set up
    static constexpr double defaultLimit = 12;     // longest utterance, seconds
    static constexpr Duration finalWait = std::chrono::milliseconds(1500);
    static constexpr double followUpGrace = 1.5;  // extra seconds of quiet a follow-up tolerates
    static constexpr double speakingWindow = 0.65; // heard within this many seconds: still speaking

    std::function<void(const std::string&)> onHeard;
    // The utterance's words, and whether they are the recogniser's final words with its
    // confidence above its threshold (words of a partial result never are).
    std::function<void(const std::string& text, bool sure)> onEnded;
    std::function<void()> onAborted;
    std::function<void(const Problem&)> onProblem;
    std::function<void()> onInterrupted;

    VoiceListener(RunLoop& loop, AudioHost& devices, AudioInput& input, Recognizer& recognizer,
                  VoiceMeter& meter = VoiceMeter::shared());
    ~VoiceListener();
    VoiceListener(const VoiceListener&) = delete;
    VoiceListener& operator=(const VoiceListener&) = delete;

    // Stops whatever ran, then opens the recognition and the recording; a problem when it cannot.
    std::optional<Problem> start(const std::string& locale, const std::vector<std::string>& hints);
    // Stops everything and clears all utterance state; reports nothing.
    void stop();
    // The input device to use: the default one unless it is Bluetooth, else the first built-in
    // one, else the first that is not Bluetooth. None when there are only Bluetooth microphones.
    static std::optional<AudioDevice> microphone(const AudioSystem& system);
    std::optional<AudioDevice> microphone();
    // Opens an utterance at once (a follow-up question) of at most `seconds`; whether a
    // recognition runs afterwards.
    bool listenNow(double seconds);
    // Closes the current utterance without waiting for the silence.
    void endNow();
    // While paused all audio is ignored; pausing aborts an utterance under way.
    void setPaused(bool paused);
    bool isRunning() const;
    // The person was heard within the last 0.65 s of the current utterance.
    bool isSpeaking() const;
    double silence() const;
    void setSilence(double seconds);
    // The tracked noise floor in dB.
    double noiseFloor() const;

    // One recorded block (on the recording's thread).
    void feed(const AudioBlock& block);
    // The block as one float channel: a stereo device with one silent side is not halved.
    static std::vector<float> monoCopy(const AudioBlock& block);

private:
    struct Mono {
        std::vector<float> samples;
        double rate = 0;
        double seconds() const { return rate > 0 ? double(samples.size()) / rate : 0; }
    };
    enum class Event { none, begin, end };

    void post(std::function<void()> work);
    void begin();
    void keep(const AudioBlock& block, bool trim); // lock held
    void wrapUp();
    void finish(bool report, bool notifyAbort);
    void result(std::uint64_t session, const RecognitionEvent& event);
    void clearUtteranceLocked();

    RunLoop& m_loop;
    AudioHost& m_devices;
    AudioInput& m_input;
    Recognizer& m_recognizer;
    VoiceMeter& m_meter;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Main thread.
    std::unique_ptr<InputStream> m_stream;
    std::uint64_t m_engineID = 0;
    std::uint64_t m_session = 0;
    std::string m_locale;
    std::unique_ptr<RecognitionTask> m_task;
    std::string m_lastText;
    bool m_lastSure = false; // m_lastText is a final result the recogniser is sure of
    Timer m_endTimer;
    bool m_running = false;
    int m_failures = 0;

    // Shared with the recording's thread, under m_lock.
    mutable std::mutex m_lock;
    bool m_paused = false;
    double m_floor = startFloor;
    int m_loudBlocks = 0;
    double m_loudSeconds = 0;
    bool m_active = false;
    bool m_ending = false;
    double m_quiet = 0;
    double m_length = 0;
    double m_limit = defaultLimit;
    std::deque<Mono> m_preroll;
    double m_prerollSeconds = 0;
    RecognitionTask* m_request = nullptr;
    std::vector<std::string> m_hints;
    double m_silence = 0.9;
};

} // namespace pelmora
