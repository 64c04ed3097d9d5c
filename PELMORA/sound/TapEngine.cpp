// SPDX-License-Identifier: MIT
#include "sound/TapEngine.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <type_traits>

namespace pelmora {

TapEngine::TapEngine(AudioTaps& taps, std::string key, std::vector<std::uint32_t> processes, std::string outputUID,
                     float gain, bool plays)
    : m_taps(taps), m_key(std::move(key)), m_processes(std::move(processes)), m_outputUID(std::move(outputUID)),
      m_plays(plays), m_shared(std::make_unique<Shared>()) {
    m_shared->target.store(gain, std::memory_order_relaxed);
    m_shared->current.store(gain, std::memory_order_relaxed);
}

TapEngine::~TapEngine() {
    // The tap stops its block before the memory the block writes goes.
    teardown();
    m_tap.reset();
}

std::optional<AudioTap::Failure> TapEngine::start() {
    teardown();
    if (!m_tap) {
        Shared* shared = m_shared.get();
        m_tap = m_taps.make(AudioTaps::Request{
            m_processes, m_outputUID, m_plays,
            [shared](const float* in, float* out, std::size_t frames) { process(*shared, in, out, frames); }});
    }
    return m_tap->start();
}

void TapEngine::teardown() {
    if (m_tap)
        m_tap->teardown();
}

bool TapEngine::running() const { return m_tap && m_tap->running(); }

void TapEngine::setGain(float gain) {
    const float clamped = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, maxGain);
    m_shared->target.store(clamped, std::memory_order_relaxed);
}

float TapEngine::takePeak() { return m_shared->peak.exchange(0, std::memory_order_relaxed); }

float TapEngine::clip(float sample) {
    const float magnitude = std::fabs(sample);
    if (!(magnitude > knee))
        return sample;
    const float t = (magnitude - knee) / (1 - knee);
    const float shaped = knee + (1 - knee) * t / (1 + t);
    return std::copysign(shaped, sample);
}

void TapEngine::process(Shared& shared, const float* in, float* out, std::size_t frames) {
    if (out)
        std::memset(out, 0, frames * 2 * sizeof(float));
    const float target = shared.target.load(std::memory_order_relaxed);
    float gain = shared.current.load(std::memory_order_relaxed);
    float peak = shared.peak.load(std::memory_order_relaxed);
    std::size_t head = shared.head.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames; ++i) {
        gain += (target - gain) * glide;
        const float left = clip(gain * in[2 * i]);
        const float right = clip(gain * in[2 * i + 1]);
        if (out) {
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
        shared.ring[head].store((left + right) * 0.5f, std::memory_order_relaxed);
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
        head = (head + 1) & (ringSize - 1);
    }
    shared.current.store(gain, std::memory_order_relaxed);
    shared.peak.store(peak, std::memory_order_relaxed);
    // The ring's elements before the head are complete for whoever reads the head.
    shared.head.store(head, std::memory_order_release);
}

namespace {

// FFTW, opened when the first spectrum is made rather than at every start: loading it touches
// about 2 MB of its tables. None when the library or one of its calls is missing.
struct Fftw {
    decltype(&::fftwf_alloc_real) allocReal = nullptr;
    decltype(&::fftwf_alloc_complex) allocComplex = nullptr;
    decltype(&::fftwf_plan_dft_r2c_1d) planRealToComplex = nullptr;
    decltype(&::fftwf_execute) execute = nullptr;
    decltype(&::fftwf_destroy_plan) destroyPlan = nullptr;
    decltype(&::fftwf_free) free = nullptr;

    static const Fftw* library() {
        static const std::optional<Fftw> opened = open();
        return opened ? &*opened : nullptr;
    }

private:
    static std::optional<Fftw> open() {
        void* handle = ::dlopen(PELMORA_FFTW3F_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::nullopt;
        Fftw calls;
        const auto find = [handle](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(handle, name));
            return call != nullptr;
        };
        if (!find(calls.allocReal, "fftwf_alloc_real") || !find(calls.allocComplex, "fftwf_alloc_complex") ||
            !find(calls.planRealToComplex, "fftwf_plan_dft_r2c_1d") || !find(calls.execute, "fftwf_execute") ||
            !find(calls.destroyPlan, "fftwf_destroy_plan") || !find(calls.free, "fftwf_free"))
            return std::nullopt;
        return calls;
    }
};

} // namespace

struct SpectrumAnalyzer::Transform {
    const Fftw* fftw = Fftw::library();
    float* input = nullptr;
    fftwf_complex* output = nullptr;
    fftwf_plan plan = nullptr;

    Transform() {
        if (!fftw)
            return;
        input = fftw->allocReal(size);
        output = fftw->allocComplex(size / 2 + 1);
        if (input && output)
            plan = fftw->planRealToComplex(int(size), input, output, FFTW_ESTIMATE);
    }
    ~Transform() {
        if (!fftw)
            return;
        if (plan)
            fftw->destroyPlan(plan);
        fftw->free(input);
        fftw->free(output);
    }
};

SpectrumAnalyzer::SpectrumAnalyzer() {
    // Hann, scaled so that its mean square is 1.
    for (std::size_t i = 0; i < size; ++i)
        m_window[i] = float(0.8165 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(size))));
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

std::vector<float> SpectrumAnalyzer::bands(const std::array<std::atomic<float>, TapEngine::ringSize>& ring,
                                           std::size_t head, double sampleRate) {
    // The transform (and FFTW with it) is made for the first spectrum asked for.
    if (!m_transformTried) {
        m_transformTried = true;
        auto made = std::make_unique<Transform>();
        if (made->plan)
            m_transform = std::move(made);
    }
    if (!m_transform)
        return {};
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        sampleRate = 48000;
    constexpr std::size_t mask = TapEngine::ringSize - 1;
    for (std::size_t i = 0; i < size; ++i)
        m_transform->input[i] =
            ring[(head + TapEngine::ringSize - size + i) & mask].load(std::memory_order_relaxed) * m_window[i];
    m_transform->fftw->execute(m_transform->plan);
    // Twice the plain transform, as packed real transforms give it.
    const auto power = [this](std::size_t bin) {
        const double re = 2.0 * m_transform->output[bin][0];
        const double im = 2.0 * m_transform->output[bin][1];
        return re * re + im * im;
    };
    const double width = sampleRate / double(size);
    constexpr std::size_t lastBin = size / 2 - 1; // 511
    std::vector<float> levels;
    levels.reserve(7);
    for (std::size_t band = 0; band < 7; ++band) {
        const auto low = std::size_t(std::min(edges[band] / width, 1e6));
        const auto high = std::size_t(std::min(edges[band + 1] / width, 1e6));
        const std::size_t first = std::max<std::size_t>(low, 1);
        const std::size_t end = std::min(std::max(high, first + 1), lastBin);
        double level = 0;
        if (first < end) {
            double sum = 0;
            for (std::size_t bin = first; bin < end; ++bin)
                sum += power(bin);
            double mean = sum / double(end - first);
            if (!(mean >= 1e-12)) // also a sample that was no number
                mean = 1e-12;
            level = std::clamp((10 * std::log10(mean) + 22) / 46, 0.0, 1.0);
        }
        float& smoothed = m_smoothed[band];
        const float next = float(level);
        smoothed += (next - smoothed) * (next > smoothed ? 0.7f : 0.22f);
        levels.push_back(smoothed);
    }
    return levels;
}

} // namespace pelmora
