// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Meaning vectors: a picture's or a description's place in the meaning model's space, made by
// the model package's two encoders. A vector is stored packed, each value an IEEE 754 half
// float in two bytes, least significant first.
//
// The encoders are ONNX files run by OpenCV's DNN module, in photo search's module (PhotoVision.h):
//   "PhotoImage.onnx": input "image", float [1, 3, 224, 224], RGB in 0..1, rows top to bottom;
//   "PhotoText.onnx": input "tokens", int32 [1, 77] (CLIPTokens::encode);
//   both give "embedding", 512 floats, in one space, so a dot product is a likeness.
// One prediction runs at a time, across both encoders, whatever thread asks; the static
// functions keep no state and are safe on any thread.
class PhotoMeaning {
public:
    static constexpr int side = 224;
    static constexpr std::size_t dimensions = 512;
    static constexpr std::string_view imageFile = "PhotoImage.onnx";
    static constexpr std::string_view textFile = "PhotoText.onnx";

    struct Error {
        std::string description;
    };

    // Both encoders and the tokenizer of an installed package; the first error met, in the
    // order image encoder, text encoder, tokenizer. Slow: off the main thread.
    static base::Result<std::shared_ptr<PhotoMeaning>, Error> load(const std::filesystem::path& folder);
    ~PhotoMeaning();
    PhotoMeaning(const PhotoMeaning&) = delete;
    PhotoMeaning& operator=(const PhotoMeaning&) = delete;

    // The picture's vector, or none on any failure (no picture, a failed run, an output that
    // is missing or not 512 values).
    std::optional<std::vector<float>> vector(const QImage& picture) const;
    // The description's vector, or none on any failure.
    std::optional<std::vector<float>> vector(std::string_view text) const;

    // The picture scaled so its shorter side fills `side`, centred, the longer side's overflow
    // cut equally from both ends: an sRGB picture of side x side without alpha. None for a
    // picture with no pixels or a side that is not positive.
    static std::optional<QImage> square(const QImage& picture, int side);

    // The dot product of a vector and a packed vector, read in place, over the shorter of the
    // two (an odd last byte does not count); 0 when either is empty. Not normalised.
    static float likeness(std::span<const float> vector, std::span<const std::uint8_t> packed);
    // Each value as the nearest half float; values beyond its range become infinities.
    static std::vector<std::uint8_t> pack(std::span<const float> vector);
    // One half float widened, and a float narrowed to the nearest half float.
    static float widen(std::uint16_t half);
    static std::uint16_t narrow(float value);

private:
    struct Models;
    explicit PhotoMeaning(std::unique_ptr<Models> models);
    std::unique_ptr<Models> m_models;
};

} // namespace pelmora
