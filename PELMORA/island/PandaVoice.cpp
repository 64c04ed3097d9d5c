// SPDX-License-Identifier: MIT
#include "island/PandaVoice.h"

#include <system_error>

namespace pelmora {

PandaVoice::PandaVoice(SoundPlayer& player, const RunLoop& loop, std::filesystem::path clips)
    : m_player(player), m_loop(loop), m_folder(std::move(clips)) {}

bool PandaVoice::speaks() const {
    if (!conditions)
        return false;
    const Conditions now = conditions();
    return now.hubStarted && now.islandPanda && now.pandaSounds && !now.callInProgress;
}

void PandaVoice::speak(PandaMood mood) {
    if (!speaks())
        return;
    const base::WallTime now = m_loop.now();
    if (m_last && now - *m_last <= std::chrono::duration<double>(interval))
        return;
    const auto name = resource(mood);
    if (!name)
        return;
    auto found = m_sounds.find(*name);
    std::shared_ptr<Sound> sound = found != m_sounds.end() ? found->second : nullptr;
    if (!sound) {
        sound = m_player.load(m_folder / (std::string(*name) + std::string(extension)));
        if (!sound)
            return;
        m_sounds.emplace(std::string(*name), sound);
    }
    m_last = now;
    if (sound->playing())
        sound->stop();
    sound->setVolume(volume);
    sound->play();
}

std::optional<std::string_view> PandaVoice::resource(PandaMood mood) {
    switch (mood) {
    case PandaMood::done:
        return "panda-happy";
    case PandaMood::ask:
        return "panda-ask";
    case PandaMood::limit:
        return "panda-sad";
    case PandaMood::working:
        return std::nullopt;
    case PandaMood::hello:
        return "panda-hello";
    case PandaMood::alarm:
        return "panda-alarm";
    case PandaMood::sleepy:
        return "panda-sleepy";
    case PandaMood::dance:
        return "panda-giggle";
    }
    return std::nullopt;
}

std::filesystem::path PandaVoice::bundledClips() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().parent_path() / "share" / "PELMORA" / "sounds";
}

} // namespace pelmora
