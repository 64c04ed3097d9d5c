// SPDX-License-Identifier: MIT
#include "photos/PhotoMeaning.h"

#include "photos/CLIPTokens.h"
#include "photos/PhotoVision.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>

namespace pelmora {

namespace {

float widenedHalf(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1f;
    const int fraction = half & 0x3ff;
    float magnitude = 0;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(fraction), -24);
    else if (exponent == 0x1f)
        magnitude = fraction == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(static_cast<float>(fraction + 1024), exponent - 25);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// Every half float widened once: the likeness reads 512 of them per picture.
const std::array<float, 65536>& widenedHalves() {
    static const auto table = [] {
        std::array<float, 65536> out{};
        for (std::uint32_t i = 0; i < out.size(); ++i)
            out[i] = widenedHalf(static_cast<std::uint16_t>(i));
        return out;
    }();
    return table;
}

std::optional<std::vector<float>> embedding(std::optional<std::vector<float>> out) {
    if (!out || out->size() != PhotoMeaning::dimensions)
        return std::nullopt;
    return out;
}

base::Result<std::unique_ptr<PhotoNetwork>, PhotoMeaning::Error> encoder(PhotoVision& vision,
                                                                        const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return base::Failure{PhotoMeaning::Error{"The model file " + file.filename().string() + " is missing."}};
    auto network = vision.network(file);
    if (!network)
        return base::Failure{PhotoMeaning::Error{network.error()}};
    return std::move(*network);
}

} // namespace

struct PhotoMeaning::Models {
    std::unique_ptr<PhotoNetwork> image;
    std::unique_ptr<PhotoNetwork> text;
    CLIPTokens tokens;
    // A network is not safe to run from two threads, and one run at a time keeps memory low.
    std::mutex lock;
};

PhotoMeaning::PhotoMeaning(std::unique_ptr<Models> models) : m_models(std::move(models)) {}
PhotoMeaning::~PhotoMeaning() = default;

base::Result<std::shared_ptr<PhotoMeaning>, PhotoMeaning::Error> PhotoMeaning::load(const std::filesystem::path& folder) {
    auto vision = PhotoVision::opened();
    if (!vision)
        return base::Failure{Error{vision.error()}};
    auto image = encoder(**vision, folder / std::string(imageFile));
    if (!image)
        return base::Failure{image.error()};
    auto text = encoder(**vision, folder / std::string(textFile));
    if (!text)
        return base::Failure{text.error()};
    auto tokens = CLIPTokens::load(folder / "vocab.json", folder / "merges.txt");
    if (!tokens)
        return base::Failure{Error{tokens.error().description}};
    auto models = std::unique_ptr<Models>(new Models{std::move(*image), std::move(*text), std::move(*tokens), {}});
    return std::shared_ptr<PhotoMeaning>(new PhotoMeaning(std::move(models)));
}

std::optional<QImage> PhotoMeaning::square(const QImage& picture, int side) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0 || side <= 0)
        return std::nullopt;
    QImage out(side, side, QImage::Format_RGB888);
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(QColorSpace::SRgb);
    out.fill(Qt::black);
    const double scale = double(side) / double(std::min(picture.width(), picture.height()));
    const double width = picture.width() * scale;
    const double height = picture.height() * scale;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF((side - width) / 2, (side - height) / 2, width, height), picture);
    painter.end();
    return out;
}

std::optional<std::vector<float>> PhotoMeaning::vector(const QImage& picture) const {
    const auto squared = square(picture, side);
    if (!squared)
        return std::nullopt;
    const int sizes[] = {1, 3, side, side};
    const std::size_t plane = std::size_t(side) * side;
    std::vector<float> input(3 * plane);
    float* planes = input.data();
    for (int y = 0; y < side; ++y) {
        const uchar* row = squared->constScanLine(y);
        for (int x = 0; x < side; ++x) {
            const std::size_t at = std::size_t(y) * side + x;
            for (int c = 0; c < 3; ++c)
                planes[c * plane + at] = float(row[3 * x + c]) / 255.0f;
        }
    }
    std::lock_guard hold(m_models->lock);
    return embedding(m_models->image->run("image", sizes, input.data(), "embedding"));
}

std::optional<std::vector<float>> PhotoMeaning::vector(std::string_view text) const {
    const CLIPTokens::Ids ids = m_models->tokens.encode(text);
    const int sizes[] = {1, int(CLIPTokens::length)};
    const std::vector<std::int32_t> input(ids.begin(), ids.end());
    std::lock_guard hold(m_models->lock);
    return embedding(m_models->text->run("tokens", sizes, input.data(), "embedding"));
}

float PhotoMeaning::widen(std::uint16_t half) { return widenedHalves()[half]; }

std::uint16_t PhotoMeaning::narrow(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const std::uint32_t fraction = bits & 0x7fffff;
    const int exponent = static_cast<int>((bits >> 23) & 0xff);
    if (exponent == 0xff)
        return static_cast<std::uint16_t>(sign | 0x7c00 | (fraction ? 0x200 : 0));
    const int halfExponent = exponent - 127 + 15;
    if (halfExponent >= 0x1f)
        return static_cast<std::uint16_t>(sign | 0x7c00);
    // Rounded to nearest, ties to even; a carry out of the fraction moves into the exponent.
    const auto rounded = [](std::uint32_t kept, std::uint32_t rest, std::uint32_t half) {
        return kept + ((rest > half || (rest == half && (kept & 1))) ? 1u : 0u);
    };
    if (halfExponent <= 0) {
        if (halfExponent < -10)
            return sign;
        const std::uint32_t full = fraction | 0x800000;
        const int shift = 14 - halfExponent;
        const std::uint32_t kept = full >> shift;
        const std::uint32_t rest = full & ((1u << shift) - 1);
        return static_cast<std::uint16_t>(sign | rounded(kept, rest, 1u << (shift - 1)));
    }
    const std::uint32_t kept = (static_cast<std::uint32_t>(halfExponent) << 10) | (fraction >> 13);
    return static_cast<std::uint16_t>(sign | rounded(kept, fraction & 0x1fff, 0x1000));
}

float PhotoMeaning::likeness(std::span<const float> vector, std::span<const std::uint8_t> packed) {
    const std::size_t count = std::min(vector.size(), packed.size() / 2);
    const auto& halves = widenedHalves();
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += vector[i] * halves[static_cast<std::uint16_t>(packed[2 * i] | (packed[2 * i + 1] << 8))];
    return sum;
}

std::vector<std::uint8_t> PhotoMeaning::pack(std::span<const float> vector) {
    std::vector<std::uint8_t> out;
    out.reserve(vector.size() * 2);
    for (const float value : vector) {
        const std::uint16_t half = narrow(value);
        out.push_back(static_cast<std::uint8_t>(half & 0xff));
        out.push_back(static_cast<std::uint8_t>(half >> 8));
    }
    return out;
}

} // namespace pelmora
