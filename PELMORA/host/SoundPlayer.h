// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>

namespace pelmora {

// One loaded sound clip that can be played again and again. Main thread only.
class Sound {
public:
    virtual ~Sound() = default;

    // True from play() until the clip has been heard to its end or stopped.
    virtual bool playing() const = 0;
    // Ends the clip at once; nothing when it is not playing.
    virtual void stop() = 0;
    // Linear gain from 0 to 1 for the next play(); values outside are clamped.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    // Plays the clip from its start. Without a sound server it stays silent.
    virtual void play() = 0;
};

// The desktop's simple sound output. Main thread only.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // The clip in the audio file, or nullptr when the file is missing, empty or not audio.
    virtual std::shared_ptr<Sound> load(const std::filesystem::path& file) = 0;
};

} // namespace pelmora
