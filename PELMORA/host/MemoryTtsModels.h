// SPDX-License-Identifier: MIT
#pragma once

#include "host/TtsModels.h"

#include <atomic>
#include <string>

namespace pelmora {

// A deterministic stand-in for the four speech models: it checks every input's name, element
// type and shape as a runner would, gives `secondsPerToken` of speech for each marked token, and
// voices the latent as noise shaped by its first channels. `failing` names a model ("durations",
// "encoder", "estimator", "vocoder") whose predictions fail.
class MemoryTtsModels final : public TtsModels {
public:
    explicit MemoryTtsModels(double secondsPerToken = 0.06) : m_secondsPerToken(secondsPerToken) {}

    TtsPrediction durations(const TtsFeatures& inputs) override;
    TtsPrediction encoder(const TtsFeatures& inputs) override;
    TtsPrediction estimator(const TtsFeatures& inputs) override;
    TtsPrediction vocoder(const TtsFeatures& inputs) override;

    // A loader that needs the four model files in the folder, as a runner would.
    static TtsModelLoader loader(double secondsPerToken = 0.06);

    std::string failing;
    std::atomic<int> estimatorRuns{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

private:
    struct Running;
    double m_secondsPerToken;
};

} // namespace pelmora
