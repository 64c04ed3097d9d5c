// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Video, animation, stills and sound through ffmpeg and ffprobe children: fixed argument
// tables, progress from "-progress pipe:1", at most 1800 s per run.
namespace Media {

struct Range {
    double start = 0;
    double duration = 0;
};

// What ffprobe says of a file.
struct Probe {
    double duration = 0; // seconds; 0 when unknown
    bool video = false;
    bool sound = false;
    int channels = 0;
    int sampleRate = 0;
};
Converted<Probe> probe(const std::filesystem::path& file);

Converted<void> exportTo(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format,
                         std::optional<Range> range, const Fraction& progress);
// The first 20 s at 12 frames a second, at most 480 × 480, looping.
Converted<void> gif(const std::filesystem::path& source, const std::filesystem::path& target, const Fraction& progress);
// A JPEG still at min(duration / 2, 1 s).
Converted<void> poster(const std::filesystem::path& source, const std::filesystem::path& target);
// At most the first 30 s as M4A.
Converted<void> ringtone(const std::filesystem::path& source, const std::filesystem::path& target, const Fraction& progress);
// The first sound track as 16-bit WAVE, mono or stereo, at the source's rate.
Converted<void> pcm(const std::filesystem::path& source, const std::filesystem::path& target, const Fraction& progress);

// The arguments of one export, between the input and the output; none for a format it cannot make.
std::optional<std::vector<std::string>> exportArguments(FileFormat format);

// ffmpeg with the arguments, the last of them the output, for samples and checks; fails with
// cantWrite, also when the output is left empty.
Converted<void> run(const std::vector<std::string>& arguments);

// The program ffmpeg and ffprobe are found as; tests point them elsewhere.
void setPrograms(std::string ffmpeg, std::string ffprobe);

} // namespace Media

namespace Sound {
// An audio file into M4A, AAC, M4B, WAVE, AIFF, FLAC or ALAC.
Converted<void> convert(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format);
std::optional<std::vector<std::string>> arguments(FileFormat format);
} // namespace Sound

// Needs a program that is not installed.
inline constexpr Phrase missingProgram{"Needs the program %@, which isn’t installed",
                                       "Нужна программа %@, она не установлена",
                                       "Потрібна програма %@, її не встановлено",
                                       "Il faut le programme %@, qui n’est pas installé"};

} // namespace pelmora
