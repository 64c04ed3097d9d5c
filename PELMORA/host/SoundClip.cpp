// SPDX-License-Identifier: MIT
#include "host/SoundClip.h"

#include <sndfile.h>

#include <array>
#include <system_error>

namespace pelmora {

std::optional<SoundClip> SoundClip::decode(const std::filesystem::path& file) {
    std::error_code error;
    // A folder, a pipe or a device would block or fail deep inside the decoder.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (!handle)
        return std::nullopt;
    SoundClip clip;
    clip.rate = info.samplerate;
    clip.channels = info.channels;
    // The pulse layer takes at most 32 channels; rates beyond any real device are not audio.
    if (clip.channels < 1 || clip.channels > 32 || clip.rate < 1 || clip.rate > 384000) {
        sf_close(handle);
        return std::nullopt;
    }
    // Read in pieces: the frame count in a header is not to be trusted for an allocation.
    std::array<std::int16_t, 8192> chunk{};
    const sf_count_t framesPerChunk = sf_count_t(chunk.size()) / clip.channels;
    for (;;) {
        const sf_count_t got = sf_readf_short(handle, chunk.data(), framesPerChunk);
        if (got <= 0)
            break;
        clip.samples.insert(clip.samples.end(), chunk.begin(), chunk.begin() + got * clip.channels);
    }
    sf_close(handle);
    if (clip.samples.empty())
        return std::nullopt;
    return clip;
}

} // namespace pelmora
