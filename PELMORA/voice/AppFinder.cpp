// SPDX-License-Identifier: MIT
#include "voice/AppFinder.h"

#include "voice/VoiceLetters.h"
#include "voice/WakeWord.h"

#include "host/DesktopEntries.h"
#include "platform/GioLaunch.h"

#include <algorithm>
#include <set>

namespace pelmora {

const std::vector<std::pair<std::string, std::string>>& AppFinder::aliases() {
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        struct Group {
            const char* application;
            std::vector<const char*> aliases;
        };
        const std::vector<Group> groups = {
            {"Google Chrome", {"хром", "chrome", "гугл хром"}},
            {"Safari", {"сафари"}},
            {"Music", {"музык", "музик"}},
            {"Photos", {"фото"}},
            {"Mail", {"почт", "пошт"}},
            {"Calendar", {"календар"}},
            {"Notes", {"заметк", "нотатк"}},
            {"Terminal", {"терминал", "термінал"}},
            {"Finder", {"файндер", "finder", "финдер"}},
            {"System Settings",
             {"системные настройки", "системні налаштування", "system settings", "system preferences",
              "настройки системы"}},
            {"Calculator", {"калькулятор"}},
            {"Slack", {"слак"}},
            {"zoom.us", {"зум", "zoom"}},
            {"Visual Studio Code", {"вскод", "vs code", "vscode", "код"}},
            {"Reminders", {"напоминан", "нагадуван"}},
            {"Messages", {"сообщени", "повідомлен"}},
            {"Maps", {"карты", "карти"}},
            {"App Store", {"app store", "апп стор", "эпп стор"}},
            {"Microsoft Word", {"ворд"}},
            {"Microsoft Excel", {"эксель"}},
            {"Pages", {"пейджес"}},
            {"Keynote", {"кейноут"}},
            {"Numbers", {"намберс"}},
            {"Preview", {"превью", "просмотр"}},
            {"Telegram", {"телеграмм", "телеграм"}},
            {"WhatsApp", {"ватсап", "вотсап"}},
            {"Discord", {"дискорд"}},
            {"Spotify", {"спотифай"}},
            {"Figma", {"фигм"}},
            {"Notion", {"ноушн"}},
            {"Cursor", {"курсор"}},
            {"Xcode", {"иксод", "xcode"}},
        };
        std::vector<std::pair<std::string, std::string>> made;
        for (const Group& group : groups)
            for (const char* alias : group.aliases)
                made.emplace_back(alias, group.application);
        return made;
    }();
    return table;
}

bool AppFinder::isExactOnly(std::string_view alias) {
    return alias == "фото" || alias == "зум" || alias == "zoom" || alias == "код" || alias == "хром";
}

std::vector<AppFinder::Target> AppFinder::installed(const std::vector<std::filesystem::path>& dataDirs) {
    // Plain names: the aliases and a person's speech name applications as their makers do.
    DesktopEntries entries(dataDirs, {});
    std::vector<Target> out;
    std::set<std::string> seen;
    for (const DesktopEntries::Entry& entry : entries.applications()) {
        std::string name = entry.name.empty() ? entry.path.stem().string() : entry.name;
        if (seen.insert(voiceletters::lowered(name)).second)
            out.push_back({std::move(name), entry.path});
    }
    return out;
}

std::vector<AppFinder::Target> AppFinder::installed() { return installed(DesktopEntries::dataDirsFromEnvironment()); }

std::string AppFinder::squash(std::string_view text) {
    std::string out;
    for (const std::string& c : voiceletters::characters(WakeWord::latin(voiceletters::lowered(text))))
        if (voiceletters::isLetterOrNumber(c))
            out += c;
    return out;
}

std::optional<AppFinder::Target> AppFinder::find(std::string_view spoken, const std::vector<Target>& installed) {
    const std::string q = voiceletters::trimmed(voiceletters::lowered(spoken), false);
    if (q.empty())
        return std::nullopt;
    std::size_t wordCount = 0;
    bool inWord = false;
    for (const std::string& c : voiceletters::characters(q)) {
        const bool letter = voiceletters::isLetterOrNumber(c);
        if (letter && !inWord)
            ++wordCount;
        inWord = letter;
    }
    for (const auto& [alias, application] : aliases()) {
        bool hit;
        if (alias.find(' ') != std::string::npos)
            hit = q.starts_with(alias);
        else
            hit = wordCount == 1 && (isExactOnly(alias) ? q == alias : q.starts_with(alias));
        if (!hit)
            continue;
        const std::string wanted = voiceletters::lowered(application);
        for (const Target& target : installed)
            if (voiceletters::lowered(target.name) == wanted)
                return target;
        break;
    }
    const std::string key = squash(q);
    const std::size_t keyLength = voiceletters::characters(key).size();
    if (keyLength < 3)
        return std::nullopt;
    std::vector<std::string> squashed;
    for (const Target& target : installed)
        squashed.push_back(squash(target.name));
    for (std::size_t i = 0; i < installed.size(); ++i)
        if (squashed[i] == key)
            return installed[i];
    std::optional<std::size_t> shortest;
    std::size_t shortestLength = 0;
    for (std::size_t i = 0; i < installed.size(); ++i) {
        if (!squashed[i].starts_with(key))
            continue;
        const std::size_t length = voiceletters::characters(installed[i].name).size();
        if (!shortest || length < shortestLength) {
            shortest = i;
            shortestLength = length;
        }
    }
    if (shortest)
        return installed[*shortest];
    if (keyLength < 5)
        return std::nullopt;
    std::optional<std::size_t> nearest;
    int nearestDistance = 0;
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const int d = WakeWord::distance(squashed[i], key);
        if (d <= 2 && (!nearest || d < nearestDistance)) {
            nearest = i;
            nearestDistance = d;
        }
    }
    if (nearest)
        return installed[*nearest];
    return std::nullopt;
}

void AppFinder::open(const Target& target) { gioLaunch(target.entry.string()); }

} // namespace pelmora
