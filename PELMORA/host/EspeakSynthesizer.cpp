// SPDX-License-Identifier: MIT
#include "host/EspeakSynthesizer.h"

#include <Base/ChildProcess.h>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace pelmora {

namespace {

// libespeak-ng keeps one synthesiser per process: every call into it holds this lock.
std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

struct Library {
    int rate = 0; // samples per second; 0 when espeak-ng could not start
    std::vector<SystemVoice> voices;
    std::vector<std::string> files; // espeak-ng's identifier of each voice, for choosing it
};

// Loaded once (the static's own guard keeps a second caller waiting), then never changed: the
// voices are read without the lock, so a long synthesis never holds up a look at them.
const Library& library() {
    static const Library loaded = [] {
        Library out;
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0)
            return out;
        out.rate = rate;
        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (; list && *list; ++list) {
            const espeak_VOICE& v = **list;
            if (!v.name || !v.identifier || !v.languages)
                continue;
            // `languages` is a run of (priority byte, zero-ended name) ending with a zero byte.
            const std::string language = EspeakSynthesizer::languageTag(v.languages + 1);
            // Variants ("!v/…") only change a voice's sound and carry no language of their own.
            if (language.empty() || std::string_view(v.identifier).starts_with("mb/"))
                continue;
            SystemVoice voice;
            voice.identifier = std::string(EspeakSynthesizer::prefix) + v.name;
            voice.name = v.name;
            voice.language = language;
            voice.gender = v.gender == 1   ? SystemVoice::Gender::male
                           : v.gender == 2 ? SystemVoice::Gender::female
                                           : SystemVoice::Gender::unspecified;
            out.voices.push_back(std::move(voice));
            out.files.emplace_back(v.identifier);
        }
        return out;
    }();
    return loaded;
}

struct Job {
    std::string text;
    std::string voice; // espeak-ng's identifier; empty for its default
    int wordsPerMinute = 175;
    SpeechSynthesizer::BufferCallback buffer;
    std::uint64_t serial = 0;
};

struct Synthesis {
    const Job* job;
    const std::atomic<std::uint64_t>* cancelledUpTo;
    double rate;
};

int onSamples(short* wav, int count, espeak_EVENT* events) {
    auto* synthesis = events ? static_cast<Synthesis*>(events->user_data) : nullptr;
    if (!synthesis)
        return 0;
    if (synthesis->job->serial <= synthesis->cancelledUpTo->load())
        return 1; // stop synthesising
    if (wav && count > 0) {
        std::vector<float> samples(static_cast<std::size_t>(count));
        std::transform(wav, wav + count, samples.begin(), [](short s) { return float(s) / 32768.0F; });
        synthesis->job->buffer(std::move(samples), synthesis->rate);
    }
    return 0;
}

std::string fileOf(const std::optional<SystemVoice>& voice) {
    if (!voice)
        return {};
    const Library& lib = library();
    for (std::size_t i = 0; i < lib.voices.size(); ++i)
        if (lib.voices[i].identifier == voice->identifier)
            return lib.files[i];
    return {};
}

} // namespace

struct EspeakSynthesizer::State {
    std::mutex lock;
    std::condition_variable_any wake;
    std::deque<Job> jobs;
    std::uint64_t nextSerial = 0;
    std::atomic<std::uint64_t> cancelledUpTo{0};
    bool writing = false;
    std::atomic<int> directs{0};
    struct Speech {
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };
    std::list<Speech> speeches; // direct speeches, each an espeak-ng child (main thread only)
    std::jthread worker; // under lock

    void run(std::stop_token stop) {
        for (;;) {
            Job job;
            {
                std::unique_lock hold(lock);
                wake.wait(hold, stop, [&] { return !jobs.empty(); });
                if (stop.stop_requested())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                writing = true;
            }
            synthesise(job);
            job.buffer({}, 0);
            std::lock_guard hold(lock);
            writing = false;
        }
    }

    void synthesise(const Job& job) {
        if (job.serial <= cancelledUpTo.load())
            return;
        std::lock_guard hold(libraryLock());
        const Library& lib = library();
        if (lib.rate <= 0)
            return;
        // Loading a voice reads its files: only when another one is wanted.
        static std::string current;
        const std::string wanted = job.voice.empty() ? "en" : job.voice; // espeak-ng's own default
        if (wanted != current && espeak_SetVoiceByName(wanted.c_str()) == EE_OK)
            current = wanted;
        espeak_SetParameter(espeakRATE, job.wordsPerMinute, 0);
        espeak_SetSynthCallback(&onSamples);
        Synthesis synthesis{&job, &cancelledUpTo, double(lib.rate)};
        espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &synthesis);
        espeak_Synchronize();
    }
};

EspeakSynthesizer::EspeakSynthesizer() : m_state(std::make_shared<State>()) {}

EspeakSynthesizer::~EspeakSynthesizer() {
    stopSpeaking();
    m_state->worker.request_stop();
    m_state->wake.notify_all();
    m_state->worker = {};
    m_state->speeches.clear(); // joins: each ends its child when asked to stop
}

std::vector<SystemVoice> EspeakSynthesizer::voices() { return library().voices; }

int EspeakSynthesizer::wordsPerMinute(float rate) {
    const float r = std::clamp(rate, 0.0F, 1.0F);
    return std::clamp(int(175.0F * r / Utterance::defaultRate + 0.5F), 80, 450);
}

std::string EspeakSynthesizer::languageTag(std::string_view espeak) {
    std::string out;
    std::size_t index = 0;
    bool privateUse = false;
    std::size_t start = 0;
    while (start <= espeak.size()) {
        std::size_t end = espeak.find('-', start);
        if (end == std::string_view::npos)
            end = espeak.size();
        std::string part(espeak.substr(start, end - start));
        for (char& c : part)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (part == "x")
            privateUse = true;
        else if (index > 0 && !privateUse && part.size() == 2)
            for (char& c : part)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        if (index > 0)
            out += '-';
        out += part;
        ++index;
        start = end + 1;
    }
    return out;
}

void EspeakSynthesizer::write(const Utterance& utterance, BufferCallback buffer) {
    Job job;
    job.text = utterance.text;
    job.voice = fileOf(utterance.voice);
    job.wordsPerMinute = wordsPerMinute(utterance.rate);
    job.buffer = std::move(buffer);
    std::lock_guard hold(m_state->lock);
    job.serial = ++m_state->nextSerial;
    m_state->jobs.push_back(std::move(job));
    // The writing thread starts with the first utterance: a program that never speaks keeps none.
    if (!m_state->worker.joinable())
        m_state->worker = std::jthread([state = m_state.get()](std::stop_token stop) { state->run(stop); });
    m_state->wake.notify_one();
}

void EspeakSynthesizer::speak(const Utterance& utterance, FinishedCallback finished) {
    std::vector<std::string> arguments{"espeak-ng", "-s", std::to_string(wordsPerMinute(utterance.rate))};
    if (const std::string file = fileOf(utterance.voice); !file.empty()) {
        arguments.emplace_back("-v");
        arguments.push_back(file);
    }
    // The text goes through standard input, so nothing in it is ever read as an option.
    arguments.emplace_back("--stdin");
    base::ChildProcess child(std::move(arguments));
    child.standardInput = utterance.text;
    child.timeLimit = std::chrono::minutes(30);
    ++m_state->directs;
    m_state->speeches.remove_if([](const State::Speech& s) { return s.ended->load(); }); // joins them
    auto& speech = m_state->speeches.emplace_back();
    speech.thread = std::jthread([child = std::move(child), finished = std::move(finished), state = m_state,
                                  ended = speech.ended](std::stop_token stop) {
        const auto result = child.run(stop);
        --state->directs;
        finished(stop.stop_requested() || (result && result->cancelled));
        *ended = true;
    });
}

bool EspeakSynthesizer::speaking() const {
    std::lock_guard hold(m_state->lock);
    return m_state->writing || !m_state->jobs.empty() || m_state->directs.load() > 0;
}

void EspeakSynthesizer::stopSpeaking() {
    {
        std::lock_guard hold(m_state->lock);
        m_state->cancelledUpTo = m_state->nextSerial;
    }
    for (auto& speech : m_state->speeches)
        speech.thread.request_stop();
}

} // namespace pelmora
