// SPDX-License-Identifier: MIT
#include "voice/VoiceSettingsLinks.h"

#include <Base/ChildProcess.h>

namespace pelmora {

std::optional<std::string_view> VoiceSettingsLinks::panel(Place place) {
    switch (place) {
    case Place::microphone:
    case Place::speech:
        return "microphone";
    case Place::dictation:
    case Place::voices:
        return std::nullopt;
    }
    return std::nullopt;
}

bool VoiceSettingsLinks::open(Place place, const std::string& program) {
    const auto name = panel(place);
    if (!name)
        return false;
    const base::ChildProcess child({program, std::string(*name)});
    return bool(child.startDetached());
}

} // namespace pelmora
