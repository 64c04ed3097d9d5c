// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace islandtest {

// The clips the program ships, read from the checkout.
inline std::filesystem::path shippedClips() { return PELMORA_PANDA_CLIPS_DIR; }

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("pelmora-island-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A mono 16-bit PCM WAV file of a 440 Hz-ish square wave, `seconds` long at 8 kHz.
inline void writeWav(const std::filesystem::path& file, double seconds) {
    const std::uint32_t rate = 8000;
    const std::uint32_t frames = std::uint32_t(seconds * rate);
    std::string data;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        data.push_back(char(v & 0xff));
        data.push_back(char(v >> 8));
    };
    data += "RIFF";
    u32(36 + frames * 2);
    data += "WAVEfmt ";
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(rate);
    u32(rate * 2); // bytes a second
    u16(2);        // bytes a frame
    u16(16);       // bits a sample
    data += "data";
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16((i / 9) % 2 ? 0x2000 : 0xe000);
    writeFile(file, data);
}

} // namespace islandtest
