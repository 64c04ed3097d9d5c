// SPDX-License-Identifier: MIT
#include "WidgetCatalog.h"

#include "Words.h"

#include "updates/WidgetShared.h"

namespace pelmora::widgets {

std::string_view familyName(Family family) {
    switch (family) {
    case Family::small: return "small";
    case Family::medium: return "medium";
    case Family::large: return "large";
    }
    return "small";
}

std::optional<Family> familyFromName(std::string_view name) {
    for (Family family : {Family::small, Family::medium, Family::large})
        if (familyName(family) == name)
            return family;
    return std::nullopt;
}

QSize familySize(Family family) {
    switch (family) {
    case Family::small: return {170, 170};
    case Family::medium: return {364, 170};
    case Family::large: return {364, 382};
    }
    return {170, 170};
}

std::vector<WidgetKindInfo> widgetKinds(const std::string& systemLanguage) {
    const Words w(systemLanguage);
    return {
        {std::string(WidgetShared::Kind::music),
         {Family::small, Family::medium, Family::large},
         w.t("Now Playing", "Сейчас играет", "Зараз грає", "En lecture"),
         w.t("The song playing on this computer, with its cover and buttons.",
             "Песня, которая играет на этом компьютере, — с обложкой и кнопками.",
             "Пісня, що грає на цьому компʼютері, — з обкладинкою й кнопками.",
             "Le morceau en cours sur cet ordinateur, avec sa pochette et ses boutons.")},
        {std::string(WidgetShared::Kind::mac),
         {Family::small, Family::medium},
         w.t("Computer", "Компьютер", "Компʼютер", "Ordinateur"),
         w.t("Battery, processor and memory, as PELMORA sees them.",
             "Батарея, процессор и память — так, как их видит PELMORA.",
             "Батарея, процесор і памʼять — так, як їх бачить PELMORA.",
             "Batterie, processeur et mémoire, vus par PELMORA.")},
        {std::string(WidgetShared::Kind::agents),
         {Family::small, Family::medium},
         w.t("AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"),
         w.t("Which coding agents are at work, and for how long.", "Какие ИИ-агенты сейчас работают и сколько.",
             "Які ШІ-агенти зараз працюють і скільки.", "Quels agents travaillent, et depuis combien de temps.")},
    };
}

std::optional<WidgetKindInfo> widgetKind(std::string_view kind, const std::string& systemLanguage) {
    for (WidgetKindInfo& info : widgetKinds(systemLanguage))
        if (info.kind == kind)
            return std::move(info);
    return std::nullopt;
}

} // namespace pelmora::widgets
