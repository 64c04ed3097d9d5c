// SPDX-License-Identifier: MIT
#include "commands/CommandPhrases.h"
#include "commands/CommandResult.h"

#include <array>

namespace pelmora {

namespace CommandPhrases {
const Phrase placeholder{"Apps, windows, menus, files, 2+2, 10 km in mi…",
                         "Приложения, окна, меню, файлы, 2+2, 100 $ в рублях…",
                         "Застосунки, вікна, меню, файли, 2+2, 100 $ у гривнях…",
                         "Apps, fenêtres, menus, fichiers, 2+2, 10 km en mi…"};
const Phrase running{"Running", "Запущено", "Запущено", "Ouverte"};
const Phrase open{"open", "открыть", "відкрити", "ouvrir"};
const Phrase quick{"quick pick", "быстрый выбор", "швидкий вибір", "choix rapide"};
const Phrase tips{":fire for emoji", ":fire — эмодзи", ":fire — емодзі", ":fire pour les émojis"};

namespace {
constexpr Phrase kCommandOpenSite{"Open %@", "Открыть %@", "Відкрити %@", "Ouvrir %@"};
constexpr Phrase kCommandSearchWeb{"Search the web for “%@”", "Искать «%@» в интернете", "Шукати «%@» в інтернеті",
                                   "Rechercher « %@ » sur le web"};
} // namespace

std::string openSite(std::string_view site) { return kCommandOpenSite(std::string(site)); }
std::string searchWeb(std::string_view query) { return kCommandSearchWeb(std::string(query)); }
} // namespace CommandPhrases

namespace CommandSections {

namespace {
constexpr std::array<Phrase, count> kCommandSectionTitles{
    Phrase{"Answer", "Ответ", "Відповідь", "Réponse"},
    Phrase{"Top hit", "Лучшее совпадение", "Найкращий збіг", "Meilleur résultat"},
    Phrase{"Apps", "Приложения", "Застосунки", "Apps"},
    Phrase{"Windows", "Окна", "Вікна", "Fenêtres"},
    Phrase{"Menu of %@", "Меню: %@", "Меню: %@", "Menu de %@"},
    Phrase{"PELMORA", "PELMORA", "PELMORA", "PELMORA"},
    Phrase{"Clipboard", "Буфер обмена", "Буфер обміну", "Presse-papiers"},
    Phrase{"Files", "Файлы", "Файли", "Fichiers"},
    Phrase{"Emoji", "Эмодзи", "Емодзі", "Émojis"},
    Phrase{"Web", "Интернет", "Інтернет", "Web"},
};
} // namespace

const std::vector<CommandSection>& all() {
    static const std::vector<CommandSection> sections = [] {
        std::vector<CommandSection> out;
        for (int raw = 0; raw < count; ++raw)
            out.push_back(static_cast<CommandSection>(raw));
        return out;
    }();
    return sections;
}

std::optional<CommandSection> fromRaw(int raw) {
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return static_cast<CommandSection>(raw);
}

const Phrase& title(CommandSection section) { return kCommandSectionTitles[static_cast<std::size_t>(section)]; }

std::string header(CommandSection section, const std::string& frontApp) {
    if (section == CommandSection::menu)
        return title(section)(frontApp);
    return std::string(title(section).text());
}

} // namespace CommandSections

} // namespace pelmora
