// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Result.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// One named input or output of a speech model: a dense row-major array of 32-bit floats or
// 32-bit integers (only the one matching `element` is filled).
struct TtsArray {
    enum class Element { float32, int32 };
    Element element = Element::float32;
    std::vector<std::int64_t> shape;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;

    std::size_t count() const;
    static TtsArray zeros(std::vector<std::int64_t> shape);
    static TtsArray scalar(float value);
};

using TtsFeatures = std::map<std::string, TtsArray>;
// The outputs of one prediction, or the runner's description of why it failed.
using TtsPrediction = base::Result<TtsFeatures, std::string>;

// The four models of the neural voice, run in this order for every piece:
//   durations  "text_ids" int32 [1,128], "text_mask" float32 [1,1,128], "style_dp"
//              → "duration" float32 (its first element: seconds of speech)
//   encoder    "text_ids", "text_mask", "style_ttl" → "text_emb"
//   estimator  "noisy_latent" float32 [1,144,V], "text_emb", "style_ttl", "latent_mask" float32 [1,1,V],
//              "text_mask", "current_step" float32 [1], "total_step" float32 [1] → "denoised_latent"
//   vocoder    "latent" float32 [1,144,V] → "wav" float32 (samples at 44 100 Hz)
// A runner is used by one synthesis at a time.
class TtsModels {
public:
    virtual ~TtsModels() = default;
    virtual TtsPrediction durations(const TtsFeatures& inputs) = 0;
    virtual TtsPrediction encoder(const TtsFeatures& inputs) = 0;
    virtual TtsPrediction estimator(const TtsFeatures& inputs) = 0;
    virtual TtsPrediction vocoder(const TtsFeatures& inputs) = 0;
};

// The model files of a voice folder, in the order a runner loads them.
inline const std::vector<std::string>& ttsModelFiles() {
    static const std::vector<std::string> files = {"DurationPredictor_v2.mlmodelc", "TextEncoder_v2.mlmodelc",
                                                   "VectorEstimator_v2.mlmodelc", "Vocoder.mlmodelc"};
    return files;
}

// Loads the four models of a voice folder; the first failure is the error.
using TtsModelLoader =
    std::function<base::Result<std::unique_ptr<TtsModels>, std::string>(const std::filesystem::path& folder)>;

} // namespace pelmora
