// SPDX-License-Identifier: MIT
// The speech module: PocketSphinx (with sphinxbase, LAPACK and BLAS) and libsamplerate, loaded
// when the first recognition starts.
#include "host/PocketSphinxGrammar.h"
#include "host/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <samplerate.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pelmora {

namespace {

constexpr double kDecoderRate = 16000;

// One decoder on its own thread, fed by a queue of audio for the task at its head.
struct Decoder;
// The two decoders every task of a recogniser feeds.
struct Workers;

} // namespace

namespace {

// What one task shares with both decoders.
struct TaskCore {
    std::mutex lock;
    Recognizer::Handler handler; // emptied when the task is cancelled
    std::vector<std::string> hints;
    struct Heard {
        std::string text;
        double perFrame = -1e9;
        bool final = false;
        bool failed = false;
    };
    Heard grammar, model;
    std::string lastPartial;
    bool told = false; // the final result or an error went out

    // With `lock` held: whether the grammar's words fit the audio well enough to be taken.
    bool grammarTaken() const {
        return !grammar.failed && !grammar.text.empty() && grammar.perFrame >= PocketSphinxRecognizer::grammarBound;
    }
    // With `lock` held: the words the task stands by now.
    std::string chosen() const { return grammarTaken() ? grammar.text : model.text; }

    void report(bool fromGrammar, Heard heard) {
        std::unique_lock hold(lock);
        if (told || !handler)
            return;
        (fromGrammar ? grammar : model) = std::move(heard);
        std::optional<RecognitionEvent> event;
        if (grammar.final && model.final) {
            told = true;
            if (grammar.failed && model.failed)
                event = RecognitionEvent::failure(RecognitionEvent::unavailable, "The speech model could not be loaded");
            else if (const std::string text = chosen(); text.empty())
                event = RecognitionEvent::failure(RecognitionEvent::noSpeech, "No speech detected");
            else
                // Only the grammar's path is scored against a bound; the free model's words are
                // its best guess.
                event = RecognitionEvent::finished(text, grammarTaken());
        } else if (const std::string text = chosen(); !text.empty() && text != lastPartial) {
            lastPartial = text;
            event = RecognitionEvent::partial(text);
        }
        if (!event)
            return;
        // Called under the lock, so that a cancel returns only after a running handler ended.
        handler(*event);
    }
};

struct Job {
    enum class Kind { audio, end } kind = Kind::audio;
    std::shared_ptr<TaskCore> task;
    std::vector<std::int16_t> samples;
};

struct Decoder {
    std::filesystem::path model;
    bool grammar = false;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool quit = false;
    std::jthread thread;

    ps_decoder_t* decoder = nullptr;
    bool loadFailed = false;
    std::string loadedGrammar;
    std::vector<mfcc_t> cepstralStart; // the model's own cepstral mean
    std::shared_ptr<TaskCore> current; // the task whose utterance is open

    Decoder(std::filesystem::path folder, bool commands) : model(std::move(folder)), grammar(commands) {
        thread = std::jthread([this] { run(); });
    }
    ~Decoder() {
        {
            std::lock_guard hold(lock);
            quit = true;
        }
        wake.notify_all();
        thread.join();
        if (decoder)
            ps_free(decoder);
    }

    void push(Job job) {
        {
            std::lock_guard hold(lock);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    bool load(const std::vector<std::string>& hints) {
        if (!decoder && !loadFailed) {
            const std::string hmm = (model / "en-us").string();
            const std::string lm = (model / "en-us.lm.bin").string();
            const std::string dict = (model / "cmudict-en-us.dict").string();
            // The library keeps its log and parts of its set-up in globals: one load at a time.
            static std::mutex loading;
            std::lock_guard hold(loading);
            // The language model's decoder makes one pass, not three: its words are the fallback
            // for speech outside the grammar, and the second and third passes would double the
            // wait for them at the end of the utterance.
            cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                           dict.c_str(), "-fwdflat", grammar ? "yes" : "no", "-bestpath",
                                           grammar ? "yes" : "no", nullptr);
            decoder = config ? ps_init(config) : nullptr;
            if (config)
                cmd_ln_free_r(config);
            loadFailed = !decoder;
            if (decoder) {
                const cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
                cepstralStart.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
            }
        }
        if (!decoder)
            return false;
        for (const std::string& word : sphinx::hintWords(hints)) {
            char* phones = ps_lookup_word(decoder, word.c_str());
            if (phones)
                ckd_free(phones);
            else
                ps_add_word(decoder, word.c_str(), sphinx::ownWords().at(word).c_str(), TRUE);
        }
        if (grammar) {
            const std::string wanted = sphinx::grammar(hints);
            if (wanted != loadedGrammar) {
                if (ps_set_jsgf_string(decoder, "commands", wanted.c_str()) < 0 || ps_set_search(decoder, "commands") < 0)
                    return false;
                loadedGrammar = wanted;
            }
        }
        return true;
    }

    // Each utterance starts from the model's cepstral mean rather than the last one's, so that what
    // was said before does not change what is heard now.
    bool startUtterance() {
        cmn_live_set(ps_get_feat(decoder)->cmn_struct, cepstralStart.data());
        return ps_start_utt(decoder) >= 0;
    }

    void closeCurrent() {
        if (current && decoder)
            ps_end_utt(decoder);
        current.reset();
    }

    TaskCore::Heard hypothesis(bool final) {
        TaskCore::Heard heard;
        heard.final = final;
        std::int32_t score = 0;
        const char* text = ps_get_hyp(decoder, &score);
        const int frames = std::max(ps_get_n_frames(decoder), 1);
        if (text)
            heard.text = text;
        heard.perFrame = double(score) / double(frames);
        return heard;
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock hold(lock);
                wake.wait(hold, [this] { return quit || !jobs.empty(); });
                if (quit)
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            bool cancelled;
            {
                std::lock_guard hold(job.task->lock);
                cancelled = !job.task->handler;
            }
            if (job.task != current) {
                closeCurrent();
                if (cancelled)
                    continue;
                std::vector<std::string> hints;
                {
                    std::lock_guard hold(job.task->lock);
                    hints = job.task->hints;
                }
                if (!load(hints) || !startUtterance()) {
                    TaskCore::Heard failed;
                    failed.final = failed.failed = true;
                    job.task->report(grammar, failed);
                    // Its later jobs find the task told and do nothing.
                    current.reset();
                    continue;
                }
                current = job.task;
            }
            if (cancelled) {
                closeCurrent();
                continue;
            }
            if (job.kind == Job::Kind::audio) {
                if (!job.samples.empty())
                    ps_process_raw(decoder, job.samples.data(), job.samples.size(), FALSE, FALSE);
                // A partial only once the decoder has caught up: a search for each block would
                // cost more than the blocks themselves when audio piles up.
                bool behind;
                {
                    std::lock_guard hold(lock);
                    behind = !jobs.empty() && jobs.front().task == job.task;
                }
                if (!behind)
                    job.task->report(grammar, hypothesis(false));
            } else {
                ps_end_utt(decoder);
                current.reset();
                job.task->report(grammar, hypothesis(true));
            }
        }
        closeCurrent();
    }
};

struct Workers {
    Decoder grammar;
    Decoder model;
    Workers(const std::filesystem::path& folder) : grammar(folder, true), model(folder, false) {}
};

class SphinxTask final : public RecognitionTask {
public:
    SphinxTask(std::shared_ptr<TaskCore> core, std::shared_ptr<Workers> workers);
    ~SphinxTask() override;
    void append(const float* samples, std::size_t frames, double rate) override;
    void endAudio() override;

private:
    std::shared_ptr<TaskCore> m_core;
    std::shared_ptr<Workers> m_workers;
    std::mutex m_lock; // the converter, for appends from more than one thread
    SRC_STATE* m_converter = nullptr;
    double m_rate = 0;
    bool m_ended = false;
    std::vector<float> m_out;
};

} // namespace

namespace {

SphinxTask::SphinxTask(std::shared_ptr<TaskCore> core, std::shared_ptr<Workers> workers)
    : m_core(std::move(core)), m_workers(std::move(workers)) {}

SphinxTask::~SphinxTask() {
    {
        std::lock_guard hold(m_core->lock);
        m_core->handler = nullptr;
    }
    // The decoders drop its queued audio and close its utterance when they come to it.
    m_workers->grammar.push(Job{Job::Kind::end, m_core, {}});
    m_workers->model.push(Job{Job::Kind::end, m_core, {}});
    if (m_converter)
        src_delete(m_converter);
}

void SphinxTask::append(const float* samples, std::size_t frames, double rate) {
    std::lock_guard hold(m_lock);
    if (m_ended || !samples || frames == 0 || !(rate > 0))
        return;
    std::vector<std::int16_t> converted;
    const auto toShort = [&](const float* from, std::size_t count) {
        converted.reserve(converted.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = from[i];
            // NaN and clipping become silence and the full scale; nothing reaches the decoder out of range.
            const float clean = v != v ? 0.0f : std::clamp(v, -1.0f, 1.0f);
            converted.push_back(std::int16_t(clean * 32767.0f));
        }
    };
    if (rate == kDecoderRate) {
        toShort(samples, frames);
    } else {
        if (!m_converter || rate != m_rate) {
            if (m_converter)
                src_delete(m_converter);
            int error = 0;
            m_converter = src_new(SRC_SINC_FASTEST, 1, &error);
            m_rate = rate;
            if (!m_converter)
                return;
        }
        // The converter may hold input back or give out more than the ratio at once: it is fed
        // until it has taken every frame.
        const double ratio = kDecoderRate / rate;
        m_out.resize(std::size_t(double(frames) * ratio) + 256);
        SRC_DATA data{};
        data.data_in = samples;
        data.input_frames = long(frames);
        data.src_ratio = ratio;
        while (data.input_frames > 0) {
            data.data_out = m_out.data();
            data.output_frames = long(m_out.size());
            if (src_process(m_converter, &data) != 0)
                break;
            toShort(m_out.data(), std::size_t(data.output_frames_gen));
            if (data.input_frames_used == 0 && data.output_frames_gen == 0)
                break;
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
        }
    }
    m_workers->grammar.push(Job{Job::Kind::audio, m_core, converted});
    m_workers->model.push(Job{Job::Kind::audio, m_core, std::move(converted)});
}

void SphinxTask::endAudio() {
    std::lock_guard hold(m_lock);
    if (m_ended)
        return;
    m_ended = true;
    m_workers->grammar.push(Job{Job::Kind::end, m_core, {}});
    m_workers->model.push(Job{Job::Kind::end, m_core, {}});
}

// The module's recogniser: the façade has checked the locale and the model's files.
class SphinxRecognizer final : public Recognizer {
public:
    explicit SphinxRecognizer(std::filesystem::path model) : m_model(std::move(model)) {}

    bool supports(const std::string&) override { return true; }

    std::unique_ptr<RecognitionTask> recognize(const std::string&, const std::vector<std::string>& hints,
                                               Handler handler) override {
        if (!handler)
            return nullptr;
        if (!m_workers)
            m_workers = std::make_shared<Workers>(m_model);
        auto core = std::make_shared<TaskCore>();
        core->handler = std::move(handler);
        core->hints = hints;
        return std::make_unique<SphinxTask>(std::move(core), m_workers);
    }

private:
    std::filesystem::path m_model;
    std::shared_ptr<Workers> m_workers;
};

} // namespace

} // namespace pelmora

// The speech module's entry point: a recogniser on the PocketSphinx model folder `model`.
extern "C" __attribute__((visibility("default"))) pelmora::Recognizer* pelmora_speech_recognizer(const char* model) {
    // The library's log would hold every hypothesis: it goes nowhere, once for the process and
    // before any decoder's thread runs (a log file named per decoder is opened and closed by
    // each load, which races when two load at once).
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    try {
        return new pelmora::SphinxRecognizer(model);
    } catch (...) {
        return nullptr;
    }
}
