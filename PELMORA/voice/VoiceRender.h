// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoicePack.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QWidget;

namespace pelmora {

class RunLoop;
class SuiteSettings;
class VoiceRowModel;

// The picture of --dump-panels "panels-voice.png": the neural voice's row in each of its sample
// states, then the live voice settings row, at the main panel's width on the panels' dark ground.
struct VoiceRender {
    static constexpr int kDelayMs = 2400;
    // The archive size the missing sample names.
    static constexpr std::int64_t sampleBytes = 268'000'000;
    static constexpr const char* fileName = "panels-voice.png";

    // Missing, downloading at 0.42, preparing, ready, failed offline.
    static std::vector<VoicePack::State> samples();
    // The picture's view, laid out at its width and height.
    static QWidget* view(SuiteSettings& settings, RunLoop& loop, VoiceRowModel& model);
    // Makes the view off screen; kDelayMs later on the loop writes the picture into the folder,
    // replacing one of that name, and then calls `completion` exactly once, with whether the file
    // was written.
    static void dump(const std::filesystem::path& folder, SuiteSettings& settings, RunLoop& loop,
                     VoiceRowModel& model, std::function<void(bool written)> completion);
    // The dump with the running hub's settings and loop, waited for in a local event loop.
    static bool dumpNow(const std::filesystem::path& folder);
};

} // namespace pelmora
