// SPDX-License-Identifier: MIT
#include "voice/NeuralSynth.h"

#include <Base/Files.h>
#include <Base/Utf8.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace pelmora {

using ostrel::JSONValue;

namespace {

constexpr std::int64_t kTokens = 128;
constexpr std::int64_t kChannels = 144;
constexpr std::int64_t kFrameSamples = 3072;
constexpr std::int64_t kWidestLatent = 512;
constexpr double kLongestPiece = 34; // seconds
constexpr int kSteps = 8;
constexpr std::size_t kIndexerEntries = 65536;

base::Failure<std::string> failure(std::string text) { return base::Failure{std::move(text)}; }

std::u32string scalarsOfText(std::string_view text) {
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::u32string out;
    for (int32_t i = 0; i < whole.length(); i = whole.moveIndex32(i, 1))
        out.push_back(char32_t(whole.char32At(i)));
    return out;
}

std::u32string nfkd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (U_FAILURE(status) || !normalizer)
        return scalarsOfText(text);
    const icu::UnicodeString decomposed = normalizer->normalize(whole, status);
    if (U_FAILURE(status))
        return scalarsOfText(text);
    std::u32string out;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
        out.push_back(char32_t(decomposed.char32At(i)));
    return out;
}

std::optional<char32_t> replacement(char32_t c) {
    switch (c) {
    case 0x2013:
    case 0x2014:
        return U'-';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x00AB:
    case 0x00BB:
        return U'"';
    case 0x2018:
    case 0x2019:
    case 0x02BC:
    case 0x0060:
        return U'\'';
    case 0x005F:
    case 0x005B:
    case 0x005D:
    case 0x007C:
    case 0x002F:
    case 0x0023:
    case 0x2192:
    case 0x2190:
    case 0x002A:
    case 0x000A:
    case 0x0009:
        return U' ';
    default:
        return std::nullopt;
    }
}

bool dropped(char32_t c) {
    return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1F000 && c <= 0x1FAFF) || c == 0x20E3 || c == 0x200D;
}

bool closing(char32_t c) {
    return c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == ',' || c == '\'' || c == '"' || c == ')' ||
           c == ']' || c == '}' || c == 0x2026;
}

std::string utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        base::appendUtf8(out, c);
    return out;
}

// A whole JSON number clamped into 32 bits; none for anything else.
std::optional<std::int32_t> whole32(const JSONValue& value) {
    if (const auto exact = value.asInt())
        return std::int32_t(std::clamp<std::int64_t>(*exact, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
    const auto number = value.asNumber();
    if (!number || !std::isfinite(*number) || *number != std::trunc(*number))
        return std::nullopt;
    return *number < 0 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

void flatten(const JSONValue& value, std::vector<float>& out) {
    if (const auto number = value.asNumber()) {
        out.push_back(float(*number));
    } else if (const auto* array = value.asArray()) {
        for (const JSONValue& element : *array)
            flatten(element, out);
    }
}

const TtsArray* output(const TtsFeatures& features, const std::string& name) {
    const auto found = features.find(name);
    if (found == features.end() || found->second.element != TtsArray::Element::float32 ||
        found->second.floats.size() != found->second.count())
        return nullptr;
    return &found->second;
}

} // namespace

std::string NeuralSynth::marked(std::string_view text, Language language, const std::function<bool(char32_t)>& known) {
    std::u32string cleaned;
    for (char32_t c : nfkd(text)) {
        if (const auto swap = replacement(c))
            cleaned.push_back(*swap);
        else if (dropped(c))
            continue;
        else if (c == U' ' || known(c))
            cleaned.push_back(c);
        else if (u_isUWhiteSpace(UChar32(c)))
            cleaned.push_back(U' ');
    }
    std::u32string joined;
    std::size_t i = 0;
    while (i < cleaned.size()) {
        while (i < cleaned.size() && cleaned[i] == U' ')
            ++i;
        std::size_t end = i;
        while (end < cleaned.size() && cleaned[end] != U' ')
            ++end;
        if (end > i) {
            if (!joined.empty())
                joined.push_back(U' ');
            joined.append(cleaned, i, end - i);
        }
        i = end;
    }
    if (!joined.empty() && !closing(joined.back()))
        joined.push_back(U'.');
    const std::string code(rawValue(language));
    return "<" + code + ">" + utf8Of(joined) + "</" + code + ">";
}

std::vector<std::int32_t> NeuralSynth::tokens(std::string_view text, Language language, const Indexer& indexer) {
    const auto entry = [&](char32_t c) -> std::optional<std::int32_t> {
        if (c >= indexer.size() || indexer[c] < 0)
            return std::nullopt;
        return indexer[c];
    };
    const std::string text2 = marked(text, language, [&](char32_t c) { return entry(c).has_value(); });
    const std::string code(rawValue(language));
    if (text2 == "<" + code + "></" + code + ">")
        return {};
    std::vector<std::int32_t> out;
    for (char32_t c : scalarsOfText(text2)) {
        if (out.size() == std::size_t(kTokens))
            break;
        if (const auto id = entry(c))
            out.push_back(*id);
    }
    return out;
}

base::Result<NeuralSynth::Indexer, std::string> NeuralSynth::readIndexer(std::string_view json) {
    auto parsed = JSONValue::parse(json);
    if (!parsed.ok())
        return failure("the indexer is not JSON");
    const auto* array = parsed->asArray();
    if (!array || array->size() < kIndexerEntries)
        return failure("the indexer is corrupt");
    Indexer out;
    out.reserve(array->size());
    for (const JSONValue& element : *array) {
        const auto id = whole32(element);
        if (!id)
            return failure("the indexer is corrupt");
        out.push_back(*id);
    }
    return out;
}

base::Result<TtsArray, std::string> NeuralSynth::readStyle(const JSONValue& record) {
    const JSONValue* dims = record.find("dims");
    const JSONValue* data = record.find("data");
    if (!record.isObject() || !dims || !dims->isArray() || !data)
        return failure("a style record lacks its dims or data");
    TtsArray out;
    std::size_t count = 1;
    for (const JSONValue& dim : *dims->asArray()) {
        const auto size = dim.asInt();
        if (!size || *size < 0 || *size > (1 << 24))
            return failure("a style record's dims are not whole numbers");
        out.shape.push_back(*size);
        count *= std::size_t(*size);
        if (count > (std::size_t(1) << 26))
            return failure("a style record is too large");
    }
    flatten(*data, out.floats);
    if (out.floats.size() != count)
        return failure("a style record's data does not match its dims");
    return out;
}

std::uint64_t NeuralSynth::seed(std::string_view voice, std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::string_view bytes) {
        for (unsigned char b : bytes) {
            hash ^= b;
            hash *= 0x100000001b3ULL;
        }
    };
    mix(voice);
    mix("|");
    mix(text);
    return hash;
}

std::int64_t NeuralSynth::latentWidth(std::int64_t frames) {
    return std::min<std::int64_t>((std::max<std::int64_t>(frames, 1) + 31) / 32 * 32, kWidestLatent);
}

NeuralSynth::Sizing NeuralSynth::sizing(double seconds) {
    Sizing out;
    out.samples = NeuralVoice::sampleRate * std::min(seconds, kLongestPiece);
    out.frames = std::max<std::int64_t>(1, std::int64_t(std::ceil(out.samples / double(kFrameSamples))));
    out.width = latentWidth(out.frames);
    return out;
}

void NeuralSynth::soften(std::vector<float>& samples) {
    const std::size_t n = samples.size();
    const std::size_t k = std::min<std::size_t>(n / 2, 220);
    for (std::size_t i = 0; i < k; ++i) {
        const float gain = float(i) / float(k);
        samples[i] *= gain;
        samples[n - 1 - i] *= gain;
    }
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak > 0.95F)
        for (float& s : samples)
            s *= 0.95F / peak;
}

std::uint64_t NeuralSynth::Noise::nextWord() {
    m_state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

float NeuralSynth::Noise::next() {
    if (!m_fresh) {
        const float out = m_spare;
        m_spare = 0;
        m_fresh = true;
        return out;
    }
    const double u1 = std::max(double(nextWord() >> 11) * 0x1p-53, std::numeric_limits<double>::denorm_min());
    const double u2 = double(nextWord() >> 11) * 0x1p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double theta = 2.0 * std::numbers::pi * u2;
    m_spare = float(r * std::sin(theta));
    m_fresh = false;
    return float(r * std::cos(theta));
}

base::Result<std::shared_ptr<NeuralSynth>, std::string> NeuralSynth::open(const std::filesystem::path& folder,
                                                                          const TtsModelLoader& loader) {
    auto models = loader(folder);
    if (!models.ok())
        return failure(models.error());
    const auto text = base::readRegularFile(folder / "unicode_indexer.json");
    if (!text)
        return failure("cannot read the indexer");
    auto indexer = readIndexer(*text);
    if (!indexer.ok())
        return failure(indexer.error());
    return std::make_shared<NeuralSynth>(std::move(*models), std::move(*indexer), folder);
}

NeuralSynth::NeuralSynth(std::unique_ptr<TtsModels> models, Indexer indexer, std::filesystem::path folder)
    : m_models(std::move(models)), m_indexer(std::move(indexer)), m_folder(std::move(folder)) {}

std::optional<std::vector<float>> NeuralSynth::speech(std::string_view text, Language language, std::string_view voice,
                                                      double speed) {
    std::lock_guard hold(m_lock);
    return make(text, language, voice, speed);
}

base::Result<NeuralSynth::Style, std::string> NeuralSynth::style(const std::string& id) {
    if (const auto found = m_styles.find(id); found != m_styles.end())
        return found->second;
    const auto text = base::readRegularFile(m_folder / "voices" / (id + ".json"));
    if (!text)
        return failure("cannot read the style of " + id);
    auto parsed = JSONValue::parse(*text);
    if (!parsed.ok() || !parsed->isObject())
        return failure("the style of " + id + " is corrupt");
    const JSONValue* speech = parsed->find("style_ttl");
    const JSONValue* duration = parsed->find("style_dp");
    if (!speech || !duration)
        return failure("the style of " + id + " is corrupt");
    auto speechArray = readStyle(*speech);
    auto durationArray = readStyle(*duration);
    if (!speechArray.ok() || !durationArray.ok())
        return failure("the style of " + id + " is corrupt");
    Style out{std::move(*speechArray), std::move(*durationArray)};
    m_styles.emplace(id, out);
    return out;
}

std::optional<std::vector<float>> NeuralSynth::make(std::string_view text, Language language, std::string_view voice,
                                                    double speed) {
    const std::vector<std::int32_t> ids = tokens(text, language, m_indexer);
    if (ids.empty())
        return std::vector<float>{};
    const std::string id(known(voice) ? voice : standard);
    auto chosen = style(id);
    if (!chosen.ok() && id != standard)
        chosen = style(std::string(standard));
    if (!chosen.ok())
        return std::nullopt;

    TtsArray textIds;
    textIds.element = TtsArray::Element::int32;
    textIds.shape = {1, kTokens};
    textIds.ints.assign(std::size_t(kTokens), 0);
    std::copy(ids.begin(), ids.end(), textIds.ints.begin());
    TtsArray textMask = TtsArray::zeros({1, 1, kTokens});
    std::fill_n(textMask.floats.begin(), ids.size(), 1.0F);

    auto durations = m_models->durations({{"text_ids", textIds}, {"text_mask", textMask}, {"style_dp", chosen->duration}});
    if (!durations.ok())
        return std::nullopt;
    const TtsArray* duration = output(*durations, "duration");
    if (!duration || duration->floats.empty())
        return std::nullopt;
    double seconds = duration->floats[0];
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    seconds = speed <= 0.5 ? 2 * seconds : seconds / speed;

    auto encoded = m_models->encoder({{"text_ids", textIds}, {"text_mask", textMask}, {"style_ttl", chosen->speech}});
    if (!encoded.ok() || !output(*encoded, "text_emb"))
        return std::nullopt;
    const TtsArray embedding = encoded->at("text_emb");

    const Sizing size = sizing(seconds);
    const std::int64_t voiced = std::min(size.frames, size.width);
    TtsArray latent = TtsArray::zeros({1, kChannels, size.width});
    TtsArray latentMask = TtsArray::zeros({1, 1, size.width});
    Noise noise(seed(voice, text));
    for (std::int64_t c = 0; c < kChannels; ++c)
        for (std::int64_t f = 0; f < voiced; ++f)
            latent.floats[std::size_t(c * size.width + f)] = noise.next();
    std::fill_n(latentMask.floats.begin(), voiced, 1.0F);

    for (int step = 0; step < kSteps; ++step) {
        auto denoised = m_models->estimator({{"noisy_latent", std::move(latent)},
                                             {"text_emb", embedding},
                                             {"style_ttl", chosen->speech},
                                             {"latent_mask", latentMask},
                                             {"text_mask", textMask},
                                             {"current_step", TtsArray::scalar(float(step))},
                                             {"total_step", TtsArray::scalar(float(kSteps))}});
        if (!denoised.ok() || !output(*denoised, "denoised_latent"))
            return std::nullopt;
        latent = std::move(denoised->at("denoised_latent"));
    }

    auto voicedWav = m_models->vocoder({{"latent", std::move(latent)}});
    if (!voicedWav.ok() || !output(*voicedWav, "wav"))
        return std::nullopt;
    const std::vector<float>& wav = voicedWav->at("wav").floats;
    const std::size_t n = std::min({std::size_t(size.frames * kFrameSamples), wav.size(), std::size_t(size.samples)});
    std::vector<float> samples(wav.begin(), wav.begin() + std::ptrdiff_t(n));
    soften(samples);
    return samples;
}

} // namespace pelmora
