// SPDX-License-Identifier: MIT
#include "voice/VoiceRowModel.h"

#include <algorithm>

namespace pelmora {

VoiceRowModel& VoiceRowModel::shared() {
    static VoiceRowModel model;
    return model;
}

std::optional<VoiceProblem> VoiceRowModel::currentProblem() const {
    return problem ? problem() : std::nullopt;
}

bool VoiceRowModel::canRecognise(Language language) const {
    return offline && offline(language);
}

std::vector<SystemVoice> VoiceRowModel::systemVoices() const {
    return voices ? voices() : std::vector<SystemVoice>{};
}

VoicePack::State VoiceRowModel::pack() const {
    return packState ? packState() : VoicePack::shared().state();
}

std::int64_t VoiceRowModel::bytes() const {
    return packBytes ? packBytes() : VoicePack::shared().bytes();
}

std::optional<std::filesystem::path> VoiceRowModel::licenseFile() const {
    return license ? license() : VoicePack::shared().license();
}

void VoiceRowModel::runRetry() const {
    if (retry)
        retry();
}

void VoiceRowModel::runPreview() const {
    if (preview)
        preview();
}

void VoiceRowModel::runInstall() const {
    if (install)
        install();
    else
        VoicePack::shared().install();
}

void VoiceRowModel::runCancel() const {
    if (cancel)
        cancel();
    else
        VoicePack::shared().cancel();
}

Language VoiceRowModel::listeningLanguage(std::string_view stored, Language app) const {
    if (const auto chosen = languageFromRaw(stored); chosen && canRecognise(*chosen))
        return *chosen;
    return canRecognise(app) ? app : Language::en;
}

void VoiceRowModel::changed() {
    // An observer may drop itself (a row going away) while the list runs.
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (std::any_of(m_observers.begin(), m_observers.end(),
                        [id = id](const auto& entry) { return entry.first == id; }))
            observer();
}

int VoiceRowModel::observe(std::function<void()> observer) {
    const int id = m_next++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void VoiceRowModel::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

} // namespace pelmora
