// SPDX-License-Identifier: MIT
#include "voice/VoiceListener.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pelmora {

namespace {

bool mentions(const std::string& text, std::string_view word) {
    std::string lower(text.size(), ' ');
    std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

} // namespace

VoiceListener::VoiceListener(RunLoop& loop, AudioHost& devices, AudioInput& input, Recognizer& recognizer, VoiceMeter& meter)
    : m_loop(loop), m_devices(devices), m_input(input), m_recognizer(recognizer), m_meter(meter) {}

VoiceListener::~VoiceListener() {
    // The recording goes first, so that no block reaches a listener half gone.
    m_stream.reset();
    m_alive.reset();
    std::lock_guard hold(m_lock);
    m_request = nullptr;
}

void VoiceListener::post(std::function<void()> work) {
    m_loop.post([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

std::optional<AudioDevice> VoiceListener::microphone(const AudioSystem& system) {
    const auto bluetooth = [](const AudioDevice& device) { return device.transport == AudioTransport::bluetooth; };
    if (const AudioDevice* chosen = system.find(AudioScope::input, system.defaultInput); chosen && !bluetooth(*chosen))
        return *chosen;
    for (const AudioDevice& device : system.inputs)
        if (device.transport == AudioTransport::builtIn)
            return device;
    for (const AudioDevice& device : system.inputs)
        if (!bluetooth(device))
            return device;
    return std::nullopt;
}

std::optional<AudioDevice> VoiceListener::microphone() { return microphone(m_devices.read()); }

std::optional<VoiceListener::Problem> VoiceListener::start(const std::string& locale, const std::vector<std::string>& hints) {
    stop();
    if (!m_recognizer.supports(locale))
        return Problem::of(Problem::Kind::noOfflineLanguage);
    m_locale = locale;
    {
        std::lock_guard hold(m_lock);
        m_hints = hints;
    }
    const std::optional<AudioDevice> device = microphone();
    if (!device)
        return Problem::of(Problem::Kind::bluetoothOnly);
    const std::uint64_t engine = m_engineID;
    AudioInput::Callbacks callbacks;
    // The block holds the listener only while the stream lives: the listener ends the stream first.
    callbacks.block = [this](const AudioBlock& block) { feed(block); };
    callbacks.stopped = [this, engine] {
        post([this, engine] {
            if (m_running && engine == m_engineID && !(m_stream && m_stream->running()) && onInterrupted)
                onInterrupted();
        });
    };
    AudioInput::Opened opened = m_input.open(device->uid, "PELMORA voice", std::move(callbacks));
    if (auto* refused = std::get_if<AudioInput::Refusal>(&opened))
        return Problem::failed("microphone unavailable (" + std::to_string(refused->status) + ")");
    std::unique_ptr<InputStream> stream = std::move(std::get<std::unique_ptr<InputStream>>(opened));
    if (!(stream->rate() > 0) || stream->channels() <= 0)
        return Problem::failed("no microphone input");
    m_stream = std::move(stream);
    m_running = true;
    m_failures = 0;
    return std::nullopt;
}

void VoiceListener::stop() {
    m_endTimer.cancel();
    ++m_session;
    ++m_engineID;
    m_stream.reset();
    m_running = false;
    {
        std::lock_guard hold(m_lock);
        m_request = nullptr;
        clearUtteranceLocked();
        m_paused = false;
    }
    m_task.reset();
    m_lastText.clear();
    m_lastSure = false;
    m_meter.reset();
}

void VoiceListener::clearUtteranceLocked() {
    m_quiet = 0;
    m_loudBlocks = 0;
    m_loudSeconds = 0;
    m_active = false;
    m_ending = false;
    m_preroll.clear();
    m_prerollSeconds = 0;
}

bool VoiceListener::isRunning() const { return m_running && m_stream && m_stream->running(); }

bool VoiceListener::isSpeaking() const {
    std::lock_guard hold(m_lock);
    return m_active && !m_ending && m_quiet >= 0 && m_quiet < speakingWindow;
}

double VoiceListener::silence() const {
    std::lock_guard hold(m_lock);
    return m_silence;
}

void VoiceListener::setSilence(double seconds) {
    std::lock_guard hold(m_lock);
    m_silence = seconds;
}

double VoiceListener::noiseFloor() const {
    std::lock_guard hold(m_lock);
    return m_floor;
}

std::vector<float> VoiceListener::monoCopy(const AudioBlock& block) {
    if (!block.samples || block.frames == 0 || block.channels <= 0 || !(block.rate > 0))
        return {};
    if (block.channels == 1)
        return {block.samples, block.samples + block.frames};
    std::vector<float> mono(block.frames, 0.0f);
    int live = 0;
    const std::size_t channels = std::size_t(block.channels);
    for (std::size_t c = 0; c < channels; ++c) {
        float peak = 0;
        for (std::size_t i = 0; i < block.frames; ++i) {
            const float v = block.samples[i * channels + c];
            mono[i] += v;
            peak = std::max(peak, std::fabs(v));
        }
        if (peak > 0.000001f)
            ++live;
    }
    if (live > 1)
        for (float& v : mono)
            v /= float(live);
    return mono;
}

void VoiceListener::keep(const AudioBlock& block, bool trim) {
    Mono mono{monoCopy(block), block.rate};
    if (mono.samples.empty())
        return;
    m_prerollSeconds += mono.seconds();
    m_preroll.push_back(std::move(mono));
    const double bound = trim ? prerollWaiting : prerollOpening;
    while (m_prerollSeconds > bound && m_preroll.size() >= 2) {
        m_prerollSeconds -= m_preroll.front().seconds();
        m_preroll.pop_front();
    }
}

void VoiceListener::feed(const AudioBlock& block) {
    if (!(block.rate > 0) || block.frames == 0 || block.channels <= 0 || !block.samples)
        return;
    const float db = VoiceMeter::decibels(block.samples, block.frames, block.channels);
    const double seconds = double(block.frames) / block.rate;
    Event event = Event::none;
    bool paused;
    {
        std::lock_guard hold(m_lock);
        paused = m_paused;
        if (!paused) {
            if (m_active) {
                m_length += seconds;
                if (!m_ending) {
                    if (m_request) {
                        const std::vector<float> mono = monoCopy(block);
                        if (!mono.empty())
                            m_request->append(mono.data(), mono.size(), block.rate);
                    } else {
                        keep(block, false);
                    }
                }
                if (db < m_floor + 5)
                    m_quiet += seconds;
                else
                    m_quiet = 0;
                if (!m_ending && (m_quiet > m_silence || m_length > m_limit)) {
                    m_ending = true;
                    event = Event::end;
                }
            } else {
                m_floor += (db - m_floor) * (db < m_floor ? 0.25 : 0.03);
                m_floor = std::clamp(m_floor, -75.0, -48.0);
                keep(block, true);
                if (db > -62 && db > m_floor + 9) {
                    ++m_loudBlocks;
                    m_loudSeconds += seconds;
                    if (m_loudBlocks >= 2 && m_loudSeconds >= 0.04) {
                        m_active = true;
                        m_ending = false;
                        m_quiet = 0;
                        m_length = m_prerollSeconds;
                        m_limit = defaultLimit;
                        event = Event::begin;
                    }
                } else {
                    m_loudBlocks = 0;
                    m_loudSeconds = 0;
                }
            }
        }
    }
    m_meter.setInput(paused ? 0.0 : VoiceMeter::level(db));
    if (event == Event::begin)
        post([this] { begin(); });
    else if (event == Event::end)
        post([this] { wrapUp(); });
}

void VoiceListener::begin() {
    std::vector<std::string> hints;
    {
        std::lock_guard hold(m_lock);
        hints = m_hints;
    }
    if (isRunning() && !m_task) {
        ++m_session;
        m_lastText.clear();
        m_lastSure = false;
        const std::uint64_t session = m_session;
        m_task = m_recognizer.recognize(m_locale, hints, [this, alive = std::weak_ptr<bool>(m_alive), session](const RecognitionEvent& event) {
            // The recogniser's thread: over to the main thread, where the session is compared.
            m_loop.post([this, alive, session, event] {
                if (alive.lock())
                    result(session, event);
            });
        });
        if (m_task) {
            std::unique_lock hold(m_lock);
            if (!m_active || m_ending || m_paused) {
                m_preroll.clear();
                m_prerollSeconds = 0;
                hold.unlock();
                m_task->endAudio();
                finish(false, true);
                return;
            }
            for (const Mono& mono : m_preroll)
                m_task->append(mono.samples.data(), mono.samples.size(), mono.rate);
            m_preroll.clear();
            m_prerollSeconds = 0;
            m_request = m_task.get();
            return;
        }
    }
    bool wasActive;
    {
        std::lock_guard hold(m_lock);
        wasActive = m_active;
        clearUtteranceLocked();
    }
    if (wasActive && onAborted)
        onAborted();
}

void VoiceListener::result(std::uint64_t session, const RecognitionEvent& event) {
    if (session != m_session)
        return;
    if (event.text) {
        m_lastSure = event.final && event.sure;
        if (*event.text != m_lastText) {
            m_lastText = *event.text;
            m_failures = 0;
            if (onHeard)
                onHeard(m_lastText);
        }
        if (event.final)
            finish(true, false);
        return;
    }
    const bool empty = m_lastText.empty();
    finish(!empty, empty);
    const int c = event.code;
    const bool counts = (c == RecognitionEvent::retry && empty) ||
                        !(c == RecognitionEvent::noSpeech || c == RecognitionEvent::cancelled ||
                          c == RecognitionEvent::requestCancelled || c == RecognitionEvent::retry);
    if (!counts)
        return;
    ++m_failures;
    std::optional<Problem> problem;
    if (c == RecognitionEvent::unavailable || mentions(event.message, "dictation") || mentions(event.message, "siri")) {
        if (m_failures >= 2)
            problem = Problem::of(Problem::Kind::dictationOff);
    } else if (m_failures > 2) {
        problem = Problem::failed(event.message);
    }
    if (problem && onProblem)
        onProblem(*problem);
}

void VoiceListener::wrapUp() {
    RecognitionTask* request;
    {
        std::lock_guard hold(m_lock);
        request = m_request;
        m_request = nullptr;
    }
    if (!request) {
        finish(!m_lastText.empty(), m_lastText.empty());
        return;
    }
    request->endAudio();
    const std::uint64_t session = m_session;
    m_endTimer = Timer(m_loop, m_loop.after(finalWait, [this, alive = std::weak_ptr<bool>(m_alive), session] {
        if (!alive.lock() || session != m_session)
            return;
        finish(!m_lastText.empty(), m_lastText.empty());
    }));
}

void VoiceListener::endNow() {
    {
        std::lock_guard hold(m_lock);
        if (!m_active || m_ending)
            return;
        m_ending = true;
    }
    wrapUp();
}

void VoiceListener::finish(bool report, bool notifyAbort) {
    m_endTimer.cancel();
    ++m_session;
    bool wasActive;
    {
        std::lock_guard hold(m_lock);
        wasActive = m_active;
        m_request = nullptr;
        clearUtteranceLocked();
    }
    m_task.reset();
    const std::string text = std::move(m_lastText);
    const bool sure = m_lastSure && !text.empty();
    m_lastText.clear();
    m_lastSure = false;
    if (report) {
        if ((wasActive || !text.empty()) && onEnded)
            onEnded(text, sure);
    } else if (notifyAbort && wasActive && onAborted) {
        onAborted();
    }
}

bool VoiceListener::listenNow(double seconds) {
    if (!isRunning() || m_task)
        return false;
    {
        std::lock_guard hold(m_lock);
        if (m_active || m_paused)
            return false;
        m_active = true;
        m_ending = false;
        m_quiet = -followUpGrace;
        m_length = 0;
        m_limit = seconds;
        m_loudBlocks = 0;
        m_loudSeconds = 0;
        m_preroll.clear();
        m_prerollSeconds = 0;
    }
    begin();
    return m_task != nullptr;
}

void VoiceListener::setPaused(bool paused) {
    bool abort = false;
    {
        std::lock_guard hold(m_lock);
        const bool was = m_paused;
        m_paused = paused;
        if (paused) {
            m_loudBlocks = 0;
            m_loudSeconds = 0;
            m_preroll.clear();
            m_prerollSeconds = 0;
            abort = !was && m_active;
        }
    }
    if (abort)
        finish(false, true);
}

} // namespace pelmora
