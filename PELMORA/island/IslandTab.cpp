// SPDX-License-Identifier: MIT
#include "island/IslandTab.h"

namespace pelmora {

namespace {

struct TabFacts {
    std::string_view raw;
    std::string_view symbol;
    Phrase title;
};

constexpr std::array<TabFacts, 5> kTabs = {{
    {"home", "house.fill", Phrase("Home", "Главное", "Головне", "Accueil")},
    {"call", "phone.fill", Phrase("Call", "Звонок", "Дзвінок", "Appel")},
    {"agents", "sparkles", Phrase("Agents", "Агенты", "Агенти", "Agents")},
    {"files", "tray.full.fill", Phrase("Files", "Файлы", "Файли", "Fichiers")},
    {"camera", "web.camera.fill", Phrase("Camera", "Камера", "Камера", "Caméra")},
}};

const TabFacts& facts(IslandTab tab) { return kTabs[static_cast<std::size_t>(tab)]; }

} // namespace

std::string_view rawValue(IslandTab tab) { return facts(tab).raw; }

std::optional<IslandTab> islandTabFromRaw(std::string_view raw) {
    for (IslandTab tab : kAllIslandTabs)
        if (facts(tab).raw == raw)
            return tab;
    return std::nullopt;
}

std::string_view symbol(IslandTab tab) { return facts(tab).symbol; }

const Phrase& title(IslandTab tab) { return facts(tab).title; }

} // namespace pelmora
