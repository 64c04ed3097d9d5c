// SPDX-License-Identifier: MIT
#include "host/MemoryTtsModels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

namespace pelmora {

namespace {

constexpr std::int64_t kTokens = 128;
constexpr std::int64_t kChannels = 144;
constexpr std::int64_t kEmbedding = 64;
constexpr std::int64_t kFrameSamples = 3072;

base::Failure<std::string> failure(std::string text) { return base::Failure{std::move(text)}; }

// The named input, when it has the element type and, for each fixed dimension (-1: any), that size.
const TtsArray* input(const TtsFeatures& inputs, const std::string& name, TtsArray::Element element,
                      const std::vector<std::int64_t>& shape, std::string& problem) {
    const auto found = inputs.find(name);
    if (found == inputs.end()) {
        problem = "missing input " + name;
        return nullptr;
    }
    const TtsArray& array = found->second;
    bool fits = array.element == element && array.shape.size() == shape.size();
    for (std::size_t i = 0; fits && i < shape.size(); ++i)
        fits = shape[i] < 0 ? array.shape[i] > 0 : array.shape[i] == shape[i];
    const std::size_t stored = element == TtsArray::Element::float32 ? array.floats.size() : array.ints.size();
    if (!fits || stored != array.count()) {
        problem = "input " + name + " has the wrong type or shape";
        return nullptr;
    }
    return &array;
}

} // namespace

struct MemoryTtsModels::Running {
    explicit Running(MemoryTtsModels& models) : m(models) {
        const int now = ++m.running;
        int most = m.mostAtOnce.load();
        while (now > most && !m.mostAtOnce.compare_exchange_weak(most, now)) {
        }
    }
    ~Running() { --m.running; }
    MemoryTtsModels& m;
};

TtsPrediction MemoryTtsModels::durations(const TtsFeatures& inputs) {
    Running running(*this);
    if (failing == "durations")
        return failure("the duration predictor failed");
    std::string problem;
    const auto* ids = input(inputs, "text_ids", TtsArray::Element::int32, {1, kTokens}, problem);
    const auto* mask = input(inputs, "text_mask", TtsArray::Element::float32, {1, 1, kTokens}, problem);
    const auto* style = input(inputs, "style_dp", TtsArray::Element::float32, {1, -1, -1}, problem);
    if (!ids || !mask || !style)
        return failure(problem);
    double tokens = 0;
    for (float v : mask->floats)
        tokens += v;
    TtsFeatures out;
    out["duration"] = TtsArray::scalar(float(tokens * m_secondsPerToken));
    return out;
}

TtsPrediction MemoryTtsModels::encoder(const TtsFeatures& inputs) {
    Running running(*this);
    if (failing == "encoder")
        return failure("the text encoder failed");
    std::string problem;
    const auto* ids = input(inputs, "text_ids", TtsArray::Element::int32, {1, kTokens}, problem);
    const auto* mask = input(inputs, "text_mask", TtsArray::Element::float32, {1, 1, kTokens}, problem);
    const auto* style = input(inputs, "style_ttl", TtsArray::Element::float32, {1, -1, -1}, problem);
    if (!ids || !mask || !style)
        return failure(problem);
    TtsArray embedding = TtsArray::zeros({1, kEmbedding, kTokens});
    for (std::int64_t c = 0; c < kEmbedding; ++c)
        for (std::int64_t t = 0; t < kTokens; ++t)
            embedding.floats[std::size_t(c * kTokens + t)] =
                mask->floats[std::size_t(t)] *
                (float(ids->ints[std::size_t(t)] % 97) / 97.0F + style->floats[std::size_t(c) % style->floats.size()]);
    TtsFeatures out;
    out["text_emb"] = std::move(embedding);
    return out;
}

TtsPrediction MemoryTtsModels::estimator(const TtsFeatures& inputs) {
    Running running(*this);
    if (failing == "estimator")
        return failure("the vector estimator failed");
    std::string problem;
    const auto* noisy = input(inputs, "noisy_latent", TtsArray::Element::float32, {1, kChannels, -1}, problem);
    const auto* embedding = input(inputs, "text_emb", TtsArray::Element::float32, {1, kEmbedding, kTokens}, problem);
    const auto* style = input(inputs, "style_ttl", TtsArray::Element::float32, {1, -1, -1}, problem);
    const auto* latentMask = input(inputs, "latent_mask", TtsArray::Element::float32, {1, 1, -1}, problem);
    const auto* textMask = input(inputs, "text_mask", TtsArray::Element::float32, {1, 1, kTokens}, problem);
    const auto* current = input(inputs, "current_step", TtsArray::Element::float32, {1}, problem);
    const auto* total = input(inputs, "total_step", TtsArray::Element::float32, {1}, problem);
    if (!noisy || !embedding || !style || !latentMask || !textMask || !current || !total)
        return failure(problem);
    const std::int64_t width = noisy->shape[2];
    if (latentMask->shape[2] != width)
        return failure("latent_mask does not match noisy_latent");
    ++estimatorRuns;
    // Each step pulls the latent a little towards the text's mean embedding, inside the mask.
    float pull = 0;
    for (float v : embedding->floats)
        pull += v;
    pull /= float(embedding->floats.size());
    const float share = 1.0F / std::max(1.0F, total->floats[0] - current->floats[0]);
    TtsArray denoised = *noisy;
    for (std::int64_t c = 0; c < kChannels; ++c)
        for (std::int64_t f = 0; f < width; ++f) {
            float& v = denoised.floats[std::size_t(c * width + f)];
            v = latentMask->floats[std::size_t(f)] * (v + share * (pull - v) * 0.5F);
        }
    TtsFeatures out;
    out["denoised_latent"] = std::move(denoised);
    return out;
}

TtsPrediction MemoryTtsModels::vocoder(const TtsFeatures& inputs) {
    Running running(*this);
    if (failing == "vocoder")
        return failure("the vocoder failed");
    std::string problem;
    const auto* latent = input(inputs, "latent", TtsArray::Element::float32, {1, kChannels, -1}, problem);
    if (!latent)
        return failure(problem);
    const std::int64_t width = latent->shape[2];
    TtsArray wav = TtsArray::zeros({1, width * kFrameSamples});
    for (std::int64_t f = 0; f < width; ++f) {
        const float loud = std::tanh(std::fabs(latent->floats[std::size_t(f)]) + std::fabs(latent->floats[std::size_t(width + f)]));
        const float pitch = 110.0F + 40.0F * std::tanh(latent->floats[std::size_t(2 * width + f)]);
        for (std::int64_t j = 0; j < kFrameSamples; ++j) {
            const double t = double(f * kFrameSamples + j) / 44100.0;
            wav.floats[std::size_t(f * kFrameSamples + j)] = loud * float(std::sin(2 * std::numbers::pi * pitch * t));
        }
    }
    TtsFeatures out;
    out["wav"] = std::move(wav);
    return out;
}

TtsModelLoader MemoryTtsModels::loader(double secondsPerToken) {
    return [secondsPerToken](const std::filesystem::path& folder) -> base::Result<std::unique_ptr<TtsModels>, std::string> {
        for (const std::string& file : ttsModelFiles()) {
            std::error_code error;
            if (!std::filesystem::exists(folder / file, error))
                return failure("cannot load " + file);
        }
        return std::unique_ptr<TtsModels>(std::make_unique<MemoryTtsModels>(secondsPerToken));
    };
}

} // namespace pelmora
