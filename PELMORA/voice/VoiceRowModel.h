// SPDX-License-Identifier: MIT
#pragma once

#include "voice/VoicePack.h"

#include "host/SpeechSynthesizer.h"
#include "spine/Language.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// Why listening stopped, as the settings row shows it with its remedies.
struct VoiceProblem {
    enum class Kind { failed, microphone, speech, language, bluetoothOnly, dictationOff };
    Kind kind = Kind::failed;
    std::string message; // failed: shown as it stands
    bool operator==(const VoiceProblem&) const = default;
};

// What the voice settings views read beyond the settings and what their buttons do. The
// program sets the hooks once (the voice assistant's when it runs); an empty hook falls back to
// what works without an assistant: no problem, nothing to retry, nothing said, no language that
// can be recognised offline, no system voices, and the shared voice pack. Main thread only.
class VoiceRowModel {
public:
    std::function<std::optional<VoiceProblem>()> problem;
    std::function<void()> retry;
    std::function<void()> preview;
    std::function<bool(Language)> offline;
    std::function<std::vector<SystemVoice>()> voices;
    std::function<VoicePack::State()> packState;
    std::function<void()> install;
    std::function<void()> cancel;
    std::function<std::optional<std::filesystem::path>()> license;
    std::function<std::int64_t()> packBytes;

    // The one model the program's rows read.
    static VoiceRowModel& shared();

    std::optional<VoiceProblem> currentProblem() const;
    bool canRecognise(Language language) const;
    std::vector<SystemVoice> systemVoices() const;
    VoicePack::State pack() const;
    std::int64_t bytes() const;
    std::optional<std::filesystem::path> licenseFile() const;
    void runRetry() const;
    void runPreview() const;
    void runInstall() const;
    void runCancel() const;

    // The language listened in: the stored choice when it names a language that can be
    // recognised offline, else the application's when it can, else English.
    Language listeningLanguage(std::string_view stored, Language app) const;

    // What the views show changed (a problem, the pack's state, the voices): each observer runs.
    void changed();
    int observe(std::function<void()> observer);
    void unobserve(int id);

private:
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_next = 1;
};

} // namespace pelmora
