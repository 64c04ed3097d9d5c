// SPDX-License-Identifier: MIT
#pragma once

#include "host/TtsModels.h"
#include "voice/NeuralVoice.h"

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

namespace pelmora {

// The neural voice over a voice folder: the text is marked and turned into token ids, the four
// models run in order, and eight denoising steps start from noise seeded by the voice and the
// text, so the same piece always gives the same samples.
class NeuralSynth final : public NeuralVoice {
public:
    using Indexer = std::vector<std::int32_t>;

    // Loads the models and "unicode_indexer.json"; the styles are read when first used.
    static base::Result<std::shared_ptr<NeuralSynth>, std::string> open(const std::filesystem::path& folder,
                                                                        const TtsModelLoader& loader);
    NeuralSynth(std::unique_ptr<TtsModels> models, Indexer indexer, std::filesystem::path folder);

    std::optional<std::vector<float>> speech(std::string_view text, Language language, std::string_view voice,
                                             double speed) override;

    // The cleaned text in its language tags ("<en>Hello.</en>").
    static std::string marked(std::string_view text, Language language, const std::function<bool(char32_t)>& known);
    // At most 128 token ids; none when nothing speakable is left.
    static std::vector<std::int32_t> tokens(std::string_view text, Language language, const Indexer& indexer);
    static base::Result<Indexer, std::string> readIndexer(std::string_view json);
    // A "style_ttl" / "style_dp" record: its dims and its numbers flattened depth first.
    static base::Result<TtsArray, std::string> readStyle(const ostrel::JSONValue& record);

    static std::uint64_t seed(std::string_view voice, std::string_view text);

    struct Sizing {
        double samples = 0;   // at most 34 s
        std::int64_t frames = 0; // latent frames of 3072 samples
        std::int64_t width = 0;  // frames rounded up to 32, at most 512
    };
    static Sizing sizing(double seconds);
    static std::int64_t latentWidth(std::int64_t frames);
    // A 5 ms fade at both ends, and a peak above 0.95 brought down to it.
    static void soften(std::vector<float>& samples);

    // Normal deviates from SplitMix64 through Box-Muller, two per pair of draws.
    class Noise {
    public:
        explicit Noise(std::uint64_t seed) : m_state(seed) {}
        std::uint64_t nextWord();
        float next();

    private:
        std::uint64_t m_state;
        float m_spare = 0;
        bool m_fresh = true;
    };

private:
    struct Style {
        TtsArray speech;
        TtsArray duration;
    };
    base::Result<Style, std::string> style(const std::string& id);
    std::optional<std::vector<float>> make(std::string_view text, Language language, std::string_view voice, double speed);

    std::unique_ptr<TtsModels> m_models;
    Indexer m_indexer;
    std::filesystem::path m_folder;
    std::map<std::string, Style> m_styles;
    std::mutex m_lock; // held for the whole of one synthesis
};

} // namespace pelmora
