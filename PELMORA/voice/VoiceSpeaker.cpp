// SPDX-License-Identifier: MIT
#include "voice/VoiceSpeaker.h"

#include "voice/SpokenText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <mutex>

namespace pelmora {

// Shared between the main thread and the queue: once stopped, it stays stopped.
struct VoiceSpeaker::Ticket {
    std::mutex lock;
    bool stopped = false;

    void stop() {
        std::lock_guard hold(lock);
        stopped = true;
    }
    bool isStopped() {
        std::lock_guard hold(lock);
        return stopped;
    }
};

namespace {

bool anythingToSay(std::string_view text) {
    const icu::UnicodeString all = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    for (int32_t i = 0; i < all.length(); i = all.moveIndex32(i, 1))
        if (u_isalnum(all.char32At(i)))
            return true;
    return false;
}

std::size_t characters(std::string_view text) {
    return std::size_t(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))).countChar32());
}

// Stress marks help the neural voice only; a system voice would spell them.
std::string withoutStressMarks(std::string text) {
    static constexpr std::string_view acute = "\xCC\x81"; // U+0301
    for (auto at = text.find(acute); at != std::string::npos; at = text.find(acute, at))
        text.erase(at, acute.size());
    return text;
}

void appendPause(std::vector<float>& samples, double seconds) {
    samples.resize(samples.size() + std::size_t(std::max(0.0, seconds) * NeuralVoice::sampleRate), 0.0F);
}

} // namespace

template <typename F> void VoiceSpeaker::post(F work) {
    m_loop.post([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)]() mutable {
        if (alive.lock())
            work();
    });
}

template <typename F> RunLoop::TimerId VoiceSpeaker::after(Duration delay, F work) {
    return m_loop.after(delay, [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)]() mutable {
        if (alive.lock())
            work();
    });
}

VoiceSpeaker::VoiceSpeaker(RunLoop& loop, SpeechSynthesizer& synthesizer, AudioOutput& output, VoiceMeter& meter)
    : m_loop(loop), m_synthesizer(synthesizer), m_output(output), m_meter(meter) {}

VoiceSpeaker::~VoiceSpeaker() {
    stop();
    if (m_warmTicket)
        m_warmTicket->stop();
    m_alive.reset();
}

std::string VoiceSpeaker::cacheKey(std::string_view voice, double speed, Language language, std::string_view text) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, speed).ptr;
    std::string number(digits, end);
    if (number.find_first_of(".en") == std::string::npos)
        number += ".0";
    std::string key(voice);
    key += '|';
    key += number;
    key += '|';
    key += rawValue(language);
    key += '|';
    key += text;
    return key;
}

void VoiceSpeaker::speak(std::string_view text, Language language, Output output, std::function<void()> done) {
    stop();
    const std::uint64_t generation = ++m_generation;
    m_made = false;
    m_any = false;
    m_scheduled = 0;
    std::string prepared = SpokenText::prepare(text, language);
    if (!anythingToSay(prepared)) {
        m_done = nullptr;
        post([this, generation, done = std::move(done)] {
            if (m_generation == generation && done)
                done();
        });
        return;
    }
    m_done = done ? std::move(done) : [] {};
    m_current = Current{prepared, output};
    if (output.model)
        speakOwn(prepared, language, output, generation);
    else
        speakSystem(prepared, output.system, output.rate, generation);
}

void VoiceSpeaker::speakOwn(const std::string& text, Language language, const Output& output,
                            std::uint64_t generation) {
    const std::string key = cacheKey(output.voice, output.speed, language, text);
    if (auto hit = m_cache.find(key); hit != m_cache.end()) {
        play(hit->second, generation);
        received(std::nullopt, generation);
        return;
    }
    auto ticket = std::make_shared<Ticket>();
    m_ticket = ticket;
    auto pieces = NeuralVoice::pieces(text);
    if (pieces.empty()) {
        if (m_generation != generation)
            return;
        if (!m_any && m_current) {
            speakSystem(m_current->text, m_current->output.system, m_current->output.rate, generation);
            return;
        }
        m_made = true;
        finishIfPlayed();
        return;
    }
    const bool isShort = characters(text) < shortText + 1;
    m_queue.post([this, pieces = std::move(pieces), ticket, model = output.model, language, voice = output.voice,
                  speed = output.speed, alive = std::weak_ptr<bool>(m_alive), generation, isShort, key, &loop = m_loop] {
        Samples all;
        for (const auto& piece : pieces) {
            if (ticket->isStopped())
                return;
            auto samples = model->speech(piece.text, language, voice, speed);
            if (!samples || samples->empty()) {
                loop.post([this, alive, ticket, generation] {
                    if (alive.lock())
                        madeFailed(ticket, generation);
                });
                return;
            }
            appendPause(*samples, piece.pause);
            if (isShort)
                all.insert(all.end(), samples->begin(), samples->end());
            loop.post([this, alive, generation, samples = std::move(*samples)]() mutable {
                if (alive.lock())
                    play(std::move(samples), generation);
            });
        }
        loop.post([this, alive, ticket, generation, isShort, key, all = std::move(all)]() mutable {
            if (!alive.lock() || ticket->isStopped())
                return;
            if (isShort)
                remember(key, std::move(all));
            received(std::nullopt, generation);
        });
    });
}

void VoiceSpeaker::madeFailed(const std::shared_ptr<Ticket>& ticket, std::uint64_t generation) {
    if (ticket->isStopped() || m_generation != generation)
        return;
    if (!m_any && m_current) {
        // Nothing heard yet: the whole text in the system voice instead.
        const Current current = *m_current;
        speakSystem(current.text, current.output.system, current.output.rate, generation);
        return;
    }
    m_made = true;
    finishIfPlayed();
}

void VoiceSpeaker::play(Samples samples, std::uint64_t generation) {
    if (m_generation != generation || samples.empty())
        return;
    received(Buffer{std::move(samples), NeuralVoice::sampleRate, 1}, generation);
}

void VoiceSpeaker::speakSystem(const std::string& text, const std::optional<SystemVoice>& voice, float rate,
                               std::uint64_t generation) {
    Utterance utterance{withoutStressMarks(text), voice, rate};
    m_usingSystemWrite = true;
    m_pendingUtterance = utterance;
    m_synthesizer.write(utterance, [this, alive = std::weak_ptr<bool>(m_alive), generation,
                                    &loop = m_loop](std::vector<float> samples, double sampleRate) {
        loop.post([this, alive, generation, samples = std::move(samples), sampleRate]() mutable {
            if (!alive.lock())
                return;
            if (samples.empty())
                received(std::nullopt, generation);
            else
                received(Buffer{std::move(samples), sampleRate, 1}, generation);
        });
    });
    m_fallback = Timer(m_loop, after(writeWait, [this, generation, utterance] {
                           if (m_generation == generation && !m_any)
                               speakDirectly(utterance);
                       }));
}

void VoiceSpeaker::speakDirectly(const Utterance& utterance) {
    m_direct = true;
    m_usingSystemWrite = false;
    m_pendingUtterance.reset();
    if (m_synthesizer.speaking())
        m_synthesizer.stopSpeaking();
    const std::uint64_t spoken = ++m_speeches;
    m_spoken = spoken;
    m_synthesizer.speak(utterance, [this, alive = std::weak_ptr<bool>(m_alive), spoken, &loop = m_loop](bool) {
        loop.post([this, alive, spoken] {
            if (alive.lock() && m_direct && m_spoken == spoken)
                finish();
        });
    });
    m_rhythmStart = m_loop.now();
    m_rhythm = Timer(m_loop, m_loop.every(std::chrono::microseconds(33333), [this] {
                         const double t = std::chrono::duration<double>(m_loop.now() - m_rhythmStart).count();
                         m_meter.setOutput(std::abs(std::sin(9 * t)) * 0.35 * (0.6 + 0.4 * std::sin(2.3 * t)) + 0.35);
                     }));
}

bool VoiceSpeaker::prepare(const Buffer& first, std::uint64_t generation) {
    AudioOutput::Callbacks callbacks;
    callbacks.block = [meter = &m_meter](const float* samples, std::size_t frames, int channels) {
        meter->setOutput(VoiceMeter::level(VoiceMeter::decibels(samples, frames, channels) + 6));
    };
    callbacks.stopped = [this, alive = std::weak_ptr<bool>(m_alive), generation] {
        if (alive.lock())
            engineChanged(generation);
    };
    m_stream = m_output.open(first.rate, first.channels, "Voice", std::move(callbacks));
    if (!m_stream)
        return false;
    m_format = Buffer{{}, first.rate, first.channels};
    return true;
}

void VoiceSpeaker::failed() {
    if (m_any)
        return; // what was heard plays on; this buffer is dropped
    if (m_usingSystemWrite && m_pendingUtterance) {
        m_fallback.cancel();
        const Utterance utterance = *m_pendingUtterance;
        speakDirectly(utterance);
        return;
    }
    finish();
}

void VoiceSpeaker::received(std::optional<Buffer> buffer, std::uint64_t generation) {
    if (m_generation != generation || m_direct)
        return;
    if (buffer && !buffer->samples.empty()) {
        if (!m_stream && !prepare(*buffer, generation))
            return failed();
        if (!m_format || m_format->rate != buffer->rate || m_format->channels != buffer->channels)
            return failed();
        m_any = true;
        ++m_scheduled;
        m_stream->write(std::move(buffer->samples), [this, alive = std::weak_ptr<bool>(m_alive), generation] {
            if (!alive.lock() || m_generation != generation)
                return;
            --m_scheduled;
            finishIfPlayed();
        });
        return;
    }
    if (m_usingSystemWrite && !m_any && m_pendingUtterance) {
        m_fallback.cancel();
        const Utterance utterance = *m_pendingUtterance;
        speakDirectly(utterance);
        return;
    }
    m_made = true;
    finishIfPlayed();
}

void VoiceSpeaker::engineChanged(std::uint64_t generation) {
    if (m_generation != generation || !m_stream || m_stream->running())
        return;
    if (m_usingSystemWrite && !m_any && m_pendingUtterance) {
        m_fallback.cancel();
        const Utterance utterance = *m_pendingUtterance;
        speakDirectly(utterance);
        return;
    }
    finish();
}

void VoiceSpeaker::finishIfPlayed() {
    if (!m_made || m_scheduled > 0 || !m_done)
        return;
    after(settle, [this, generation = m_generation] {
        if (m_generation == generation)
            finish();
    });
}

void VoiceSpeaker::finish() {
    auto done = std::move(m_done);
    m_done = nullptr;
    stop();
    if (done)
        done();
}

void VoiceSpeaker::stop() {
    ++m_generation;
    m_done = nullptr;
    if (m_ticket) {
        m_ticket->stop();
        m_ticket.reset();
    }
    m_current.reset();
    m_fallback.cancel();
    m_rhythm.cancel();
    if (m_synthesizer.speaking())
        m_synthesizer.stopSpeaking();
    m_direct = false;
    m_usingSystemWrite = false;
    m_pendingUtterance.reset();
    m_spoken = 0;
    m_stream.reset();
    m_format.reset();
    m_meter.silenceOutput();
}

void VoiceSpeaker::forget() {
    if (m_warmTicket) {
        m_warmTicket->stop();
        m_warmTicket.reset();
    }
    m_cache.clear();
    m_cached.clear();
}

void VoiceSpeaker::remember(const std::string& key, Samples samples) {
    if (samples.empty())
        return;
    if (!m_cache.count(key))
        m_cached.push_back(key);
    m_cache[key] = std::move(samples);
    while (m_cached.size() > cacheLimit) {
        m_cache.erase(m_cached.front());
        m_cached.erase(m_cached.begin());
    }
}

void VoiceSpeaker::warm(const std::vector<std::string>& texts, Language language, const Output& output) {
    if (!output.model)
        return;
    if (m_warmTicket) {
        m_warmTicket->stop();
        m_warmTicket.reset();
    }
    auto jobs = std::make_shared<std::vector<WarmJob>>();
    for (const std::string& text : texts) {
        std::string prepared = SpokenText::prepare(text, language);
        if (characters(prepared) > shortText)
            continue;
        std::string key = cacheKey(output.voice, output.speed, language, prepared);
        if (m_cache.count(key))
            continue;
        jobs->push_back({std::move(key), std::move(prepared)});
    }
    if (jobs->empty())
        return;
    m_warmTicket = std::make_shared<Ticket>();
    warmNext(0, jobs, language, output, m_warmTicket);
}

void VoiceSpeaker::warmNext(std::size_t index, std::shared_ptr<std::vector<WarmJob>> jobs, Language language,
                            Output output, std::shared_ptr<Ticket> ticket) {
    if (ticket->isStopped() || index >= jobs->size())
        return;
    if (m_done) {
        // Warming never competes with speaking.
        after(warmRetry, [this, index, jobs, language, output, ticket] { warmNext(index, jobs, language, output, ticket); });
        return;
    }
    const WarmJob job = (*jobs)[index];
    m_queue.post([this, job, jobs, language, output, ticket, index, alive = std::weak_ptr<bool>(m_alive),
                  &loop = m_loop] {
        if (ticket->isStopped())
            return;
        Samples all;
        for (const auto& piece : NeuralVoice::pieces(job.text)) {
            auto samples = output.model->speech(piece.text, language, output.voice, output.speed);
            if (!samples)
                return; // the warm-up ends silently
            all.insert(all.end(), samples->begin(), samples->end());
            appendPause(all, piece.pause);
        }
        loop.post([this, alive, ticket, job, jobs, language, output, index, all = std::move(all)]() mutable {
            if (!alive.lock() || ticket->isStopped())
                return;
            remember(job.key, std::move(all));
            warmNext(index + 1, jobs, language, output, ticket);
        });
    });
}

} // namespace pelmora
