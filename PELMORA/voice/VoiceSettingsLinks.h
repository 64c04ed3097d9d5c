// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The desktop settings places that the voice settings row and its problem callout open: the
// desktop's nearest panel where one is known, otherwise nothing happens.
struct VoiceSettingsLinks {
    enum class Place { microphone, speech, dictation, voices };

    static constexpr std::string_view settingsProgram = "gnome-control-center";

    // The settings program's panel for the place; none where the desktop has no such panel
    // (speech recognition has no switch of its own here: it hears through the microphone).
    static std::optional<std::string_view> panel(Place place);
    // Starts `program` (a path, or a name on the search path) at the place's panel without
    // waiting for it; false when the place has no panel or the program cannot be started.
    static bool open(Place place, const std::string& program = std::string(settingsProgram));
};

} // namespace pelmora
