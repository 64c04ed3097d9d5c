// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One installed system voice.
struct SystemVoice {
    enum class Gender { unspecified, male, female };
    enum Quality : int { standard = 1, enhanced = 2, premium = 3 };

    std::string identifier; // unique and stable: what a voice choice stores
    std::string name;       // the display name
    std::string language;   // a language tag as "en-GB": language lower case, region upper case
    Gender gender = Gender::unspecified;
    int quality = standard;

    bool operator==(const SystemVoice&) const = default;
};

// What to say and how: the text, the voice (none: the synthesiser's own default) and a rate
// from 0 (slowest) through `defaultRate` to 1 (fastest).
struct Utterance {
    static constexpr float defaultRate = 0.5F;

    std::string text;
    std::optional<SystemVoice> voice;
    float rate = defaultRate;
};

// The desktop's speech synthesiser. Main thread only; callbacks run on the synthesiser's own
// threads and must only hand their work on.
class SpeechSynthesizer {
public:
    // One block of mono samples in -1…1 at `rate` samples per second; an empty block ends a write.
    using BufferCallback = std::function<void(std::vector<float> samples, double rate)>;
    // A direct speech ended; `cancelled` when stopSpeaking() cut it short.
    using FinishedCallback = std::function<void(bool cancelled)>;

    virtual ~SpeechSynthesizer() = default;

    // The installed voices in the synthesiser's own order.
    virtual std::vector<SystemVoice> voices() = 0;
    // The installed voice with this identifier.
    std::optional<SystemVoice> voice(std::string_view identifier);
    // The synthesiser's voice for a locale identifier ("en_US"): the voice of exactly that
    // language and region, else the first of that language; none when it has none.
    std::optional<SystemVoice> voiceForLocale(std::string_view locale);

    // Synthesises the utterance into blocks handed to `buffer`, ending with one empty block
    // (also when synthesis fails or is stopped).
    virtual void write(const Utterance& utterance, BufferCallback buffer) = 0;
    // Speaks the utterance on the synthesiser's own output.
    virtual void speak(const Utterance& utterance, FinishedCallback finished) = 0;
    // True while a write or a direct speech runs.
    virtual bool speaking() const = 0;
    // Ends every write and direct speech at once.
    virtual void stopSpeaking() = 0;
};

} // namespace pelmora
