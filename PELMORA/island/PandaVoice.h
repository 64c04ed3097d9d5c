// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/SoundPlayer.h"
#include "island/PandaMood.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Plays the mascot's short clip for a mood: when the island shows a notice with a mascot, and
// when the person picks another language. One per process, owned by the hub. Clips are the
// Ogg Vorbis files "<resource>.ogg" in one folder, loaded on first use and kept; a missing or
// unreadable clip is silent and tried again next time. At most one clip starts per 1.2 s.
// Main thread only.
class PandaVoice {
public:
    // What decides whether the mascot may speak, read from the hub at each request.
    struct Conditions {
        bool hubStarted = false; // the running application has started the hub
        bool islandPanda = false;
        bool pandaSounds = false;
        bool callInProgress = false;
    };

    static constexpr double volume = 0.55;
    static constexpr double interval = 1.2; // seconds; a new clip needs strictly more
    static constexpr std::string_view extension = ".ogg";

    PandaVoice(SoundPlayer& player, const RunLoop& loop, std::filesystem::path clips);

    // Absent: nothing plays (the hub has not been started).
    std::function<Conditions()> conditions;

    bool speaks() const;
    void speak(PandaMood mood);

    // The clip's resource name of a mood, or nothing for `working`.
    static std::optional<std::string_view> resource(PandaMood mood);
    // The clips shipped beside the program: share/PELMORA/sounds next to its bin folder.
    static std::filesystem::path bundledClips();

private:
    SoundPlayer& m_player;
    const RunLoop& m_loop;
    std::filesystem::path m_folder;
    std::map<std::string, std::shared_ptr<Sound>, std::less<>> m_sounds;
    std::optional<base::WallTime> m_last;
};

} // namespace pelmora
