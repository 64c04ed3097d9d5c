// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pelmora {

// The samples of an audio file, decoded whole: 16-bit, interleaved by channel.
struct SoundClip {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    double seconds() const { return rate > 0 ? double(frames()) / rate : 0; }

    // Decodes any format libsndfile reads (Ogg Vorbis, FLAC, WAV, ...). Nothing when the file
    // is missing or unreadable, is not audio, or holds no sound at all.
    static std::optional<SoundClip> decode(const std::filesystem::path& file);
};

} // namespace pelmora
