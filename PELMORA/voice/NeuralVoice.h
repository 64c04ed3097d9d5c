// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/Phrase.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The suite's own neural voice as the speaker uses it: pieces of a prepared text, and the mono
// samples of one piece at `sampleRate`. A voice is loaded by the voice pack; until one is,
// every speech goes to the system voice.
class NeuralVoice {
public:
    struct Piece {
        std::string text;
        double pause = 0; // seconds of silence after it
        bool operator==(const Piece&) const = default;
    };

    static constexpr double sampleRate = 44100;
    static constexpr std::array<std::string_view, 10> voices = {"M1", "M2", "M3", "M4", "M5",
                                                                "F1", "F2", "F3", "F4", "F5"};
    static constexpr std::string_view standard = "M1";
    static constexpr std::size_t pieceLength = 110; // scalars of the compatibility decomposition

    virtual ~NeuralVoice() = default;

    // The samples of one piece: none on a failure, empty when there is nothing to say.
    // Callable from any thread; a voice runs one synthesis at a time.
    virtual std::optional<std::vector<float>> speech(std::string_view text, Language language,
                                                     std::string_view voice, double speed) = 0;

    // The pieces a text is spoken in: sentences gathered up to `pieceLength`, longer
    // ones split at a break mark or a space near their middle; the last piece has no pause.
    static std::vector<Piece> pieces(std::string_view text);
    static bool known(std::string_view voice);
};

// The three speaking styles: the neural voice's speed and the system voice's rate factor.
enum class VoiceStyle { deep, calm, lively };

std::string_view rawValue(VoiceStyle style);
std::optional<VoiceStyle> voiceStyleFromRaw(std::string_view raw);
// A stored style text; one that names no style is deep.
VoiceStyle voiceStyleOrDeep(std::string_view raw);
const Phrase& title(VoiceStyle style);
double speed(VoiceStyle style);
float rateFactor(VoiceStyle style);

} // namespace pelmora
