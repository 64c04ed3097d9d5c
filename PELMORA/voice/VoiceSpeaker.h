// SPDX-License-Identifier: MIT
#pragma once

#include "voice/NeuralVoice.h"
#include "voice/VoiceMeter.h"

#include "host/AudioOutput.h"
#include "host/RunLoop.h"
#include "host/SpeechSynthesizer.h"
#include "spine/Language.h"

#include <OstrelCore/SerialExecutor.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Turns a reply into sound: with the own neural voice, piece by piece as the pieces are made on
// a queue of its own, or with a system voice that writes its audio into buffers, spoken by the
// synthesiser itself when that yields nothing in time. Both play through one output stream per
// speech, which feeds the output level of the meter. Every speech has a generation: stopping or
// starting one makes all late work of the previous one harmless, and a stopped speech never calls
// its completion. Main thread only.
class VoiceSpeaker {
public:
    // How to speak.
    struct Output {
        std::shared_ptr<NeuralVoice> model; // none: a system voice speaks
        std::string voice = std::string(NeuralVoice::standard);
        double speed = 1.0;
        std::optional<SystemVoice> system; // none: the synthesiser's default voice
        float rate = Utterance::defaultRate;
    };

    static constexpr std::size_t cacheLimit = 48;
    static constexpr std::size_t shortText = 64; // characters of a prepared text that may be cached
    static constexpr Duration settle = std::chrono::milliseconds(120);
    static constexpr Duration writeWait = std::chrono::milliseconds(1600);
    static constexpr Duration warmRetry = std::chrono::milliseconds(500);

    VoiceSpeaker(RunLoop& loop, SpeechSynthesizer& synthesizer, AudioOutput& output,
                 VoiceMeter& meter = VoiceMeter::shared());
    ~VoiceSpeaker();
    VoiceSpeaker(const VoiceSpeaker&) = delete;
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;

    // True while a completion is pending.
    bool speaking() const { return static_cast<bool>(m_done); }
    // Stops whatever is spoken and speaks the text; `done` runs once the speech has been heard,
    // or soon when there is nothing to say; never when the speech is stopped or replaced.
    void speak(std::string_view text, Language language, Output output, std::function<void()> done);
    // Ends the speech at once without its completion; the cache and a warm-up stay.
    void stop();
    // Cancels a warm-up and empties the cache.
    void forget();
    // Makes and caches, in the background, the samples of the short texts not cached yet.
    void warm(const std::vector<std::string>& texts, Language language, const Output& output);

    // The cache key: voice, speed, language and prepared text joined by "|".
    static std::string cacheKey(std::string_view voice, double speed, Language language, std::string_view text);
    // The cache's keys, oldest stored first.
    const std::vector<std::string>& cachedKeys() const { return m_cached; }

private:
    struct Ticket;
    struct Buffer {
        std::vector<float> samples;
        double rate = 0;
        int channels = 1;
    };
    struct Current {
        std::string text;
        Output output;
    };
    using Samples = std::vector<float>;
    struct WarmJob {
        std::string key;
        std::string text;
    };

    void speakOwn(const std::string& text, Language language, const Output& output, std::uint64_t generation);
    void speakSystem(const std::string& text, const std::optional<SystemVoice>& voice, float rate,
                     std::uint64_t generation);
    void speakDirectly(const Utterance& utterance);
    void play(Samples samples, std::uint64_t generation);
    void received(std::optional<Buffer> buffer, std::uint64_t generation);
    bool prepare(const Buffer& first, std::uint64_t generation);
    void failed();
    void madeFailed(const std::shared_ptr<Ticket>& ticket, std::uint64_t generation);
    void engineChanged(std::uint64_t generation);
    void finishIfPlayed();
    void finish();
    void remember(const std::string& key, Samples samples);
    void warmNext(std::size_t index, std::shared_ptr<std::vector<WarmJob>> jobs, Language language, Output output,
                  std::shared_ptr<Ticket> ticket);
    template <typename F> void post(F work);
    template <typename F> RunLoop::TimerId after(Duration delay, F work);

    RunLoop& m_loop;
    SpeechSynthesizer& m_synthesizer;
    AudioOutput& m_output;
    VoiceMeter& m_meter;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::unique_ptr<AudioStream> m_stream;
    std::optional<Buffer> m_format; // rate and channels of the stream
    int m_scheduled = 0;
    bool m_made = false;
    bool m_any = false;
    std::function<void()> m_done;
    std::uint64_t m_generation = 0;
    Timer m_fallback;
    bool m_direct = false;
    bool m_usingSystemWrite = false;
    std::optional<Utterance> m_pendingUtterance;
    std::uint64_t m_spoken = 0; // the direct speech being spoken; 0 for none
    std::uint64_t m_speeches = 0;
    Timer m_rhythm;
    base::WallTime m_rhythmStart{};
    std::shared_ptr<Ticket> m_ticket;
    std::shared_ptr<Ticket> m_warmTicket;
    std::optional<Current> m_current;
    std::map<std::string, Samples> m_cache;
    std::vector<std::string> m_cached;
    ostrel::SerialExecutor m_queue{"voice-speaker"}; // last: its jobs end before the rest goes
};

} // namespace pelmora
