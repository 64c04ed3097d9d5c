// SPDX-License-Identifier: MIT
#include "commands/CommandSearch.h"

#include "commands/CommandPhrases.h"
#include "commands/Fuzzy.h"
#include "platform/kit/Palette.h"
#include "spine/Say.h"

#include <QUrl>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>
#include <map>
#include <set>

namespace pelmora::CommandSearch {

namespace {

using Effects = std::shared_ptr<const CommandEffects>;

double searchMatch(const std::string& text, const std::string& query) {
    return Fuzzy::score(text, query).value_or(0);
}

std::string searchLowered(const std::string& text) {
    // Plain ASCII needs no case tables.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// An entry's lowered text, kept by its id while the text keeps its length: the same entries are
// searched at every keystroke, and lowering long texts through ICU each time is most of a search.
const std::string& searchLoweredEntry(const std::string& id, const std::string& text) {
    thread_local std::unordered_map<std::string, std::pair<std::size_t, std::string>> lowered;
    auto found = lowered.find(id);
    if (found != lowered.end() && found->second.first == text.size())
        return found->second.second;
    if (found == lowered.end() && lowered.size() >= 4096)
        lowered.clear();
    auto& slot = lowered[id];
    slot = {text.size(), searchLowered(text)};
    return slot.second;
}

std::size_t searchLength(const std::string& text) {
    return static_cast<std::size_t>(icu::UnicodeString::fromUTF8(text).countChar32());
}

// Each word's first letter in upper case and the rest in lower case.
std::string searchCapitalised(const std::string& text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    value.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    value.toUTF8String(out);
    return out;
}

std::string searchBaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

template <typename Hook, typename... Arguments> void searchCall(const Hook& hook, Arguments&&... arguments) {
    if (hook)
        hook(std::forward<Arguments>(arguments)...);
}

CommandResult searchActionRow(const ActionDefinition& action, double score, const CommandSources& sources) {
    CommandResult row;
    row.id = "act:" + action.id;
    row.section = CommandSection::actions;
    row.title = sources.actionTitle ? sources.actionTitle(action) : action.title.text();
    row.icon.value = CommandIcon::Symbol{action.symbol, action.tint};
    row.score = score;
    row.run = [action] { action.run(); };
    return row;
}

CommandResult searchClipRow(const ClipboardFeed::Entry& entry, double score, const CommandSources& sources,
                            const Effects& effects) {
    CommandResult row;
    row.id = "clip:" + entry.id;
    row.section = CommandSection::clipboard;
    row.title = entry.title;
    std::string subtitle;
    if (entry.appName && !entry.appName->empty())
        subtitle = *entry.appName + " · ";
    subtitle += Say::ago(entry.date, sources.now == base::WallTime{} ? std::chrono::system_clock::now() : sources.now);
    row.subtitle = subtitle;
    row.icon.value = CommandIcon::Clip{entry.kind, entry.id};
    row.score = score;
    row.run = [effects, id = entry.id] { searchCall(effects->pasteClip, id); };
    return row;
}

// The desktop entry of a running program, when one runs it.
const AppRecord* searchAppFor(const CommandSources& sources, const std::string& executable) {
    const std::string program = searchBaseName(executable);
    if (program.empty())
        return nullptr;
    for (const AppRecord& app : sources.apps)
        if (std::find(app.programs.begin(), app.programs.end(), program) != app.programs.end())
            return &app;
    return nullptr;
}

// The candidates a capped section keeps, best first, equal scores in their sources' order: the
// rows are made for these only, not for every candidate that matched.
std::vector<std::pair<double, std::size_t>> searchBest(std::vector<std::pair<double, std::size_t>> scored, std::size_t cap) {
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (scored.size() > cap)
        scored.resize(cap);
    return scored;
}

icu::RegexPattern* searchAddressPattern() {
    static icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        icu::RegexPattern* made = icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^[\\w.-]+\\.[a-zа-я]{2,}(/.*)?$"), UREGEX_CASE_INSENSITIVE, error, status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return pattern;
}

bool searchLooksLikeAddress(const std::string& text) {
    icu::RegexPattern* pattern = searchAddressPattern();
    if (!pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status))
        return false;
    // A typed query is short, but nothing typed may hold the main thread.
    matcher->setTimeLimit(50, status);
    const bool found = matcher->matches(status);
    return U_SUCCESS(status) && found;
}

} // namespace

std::size_t cap(CommandSection section) {
    switch (section) {
    case CommandSection::answer: return 2;
    case CommandSection::apps: return 6;
    case CommandSection::windows: return 5;
    case CommandSection::menu: return 6;
    case CommandSection::actions: return 5;
    case CommandSection::clipboard: return 4;
    case CommandSection::files: return 8;
    case CommandSection::emoji: return 12;
    case CommandSection::web: return 2;
    default: return 5;
    }
}

std::string trimmed(const std::string& text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    const auto blank = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    int32_t start = 0, end = value.length();
    while (start < end && blank(value.char32At(start)))
        start += U16_LENGTH(value.char32At(start));
    while (end > start) {
        const int32_t last = value.moveIndex32(end, -1);
        if (!blank(value.char32At(last)))
            break;
        end = last;
    }
    std::string out;
    value.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::optional<std::string> webAddress(const std::string& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    const std::string t = text.substr(start, end - start);
    if (t.find(' ') != std::string::npos || t.find('.') == std::string::npos)
        return std::nullopt;
    if (!searchLooksLikeAddress(t) && !t.starts_with("http"))
        return std::nullopt;
    // "httpbin.org" names a host, not a scheme: only a written http or https scheme is kept.
    const std::string address = t.starts_with("http://") || t.starts_with("https://") ? t : "https://" + t;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        return std::nullopt;
    return url.toString().toStdString();
}

std::vector<CommandResult> suggestions(const CommandSources& sources, Effects effects) {
    std::vector<CommandResult> out;
    for (std::size_t i = 0; i < sources.running.size() && i < 6; ++i) {
        const RunningApp& app = sources.running[i];
        if (app.executablePath.empty())
            continue;
        const AppRecord* entry = searchAppFor(sources, app.executablePath);
        const std::string path = entry ? entry->path : app.executablePath;
        CommandResult row;
        row.id = "run:" + app.executablePath;
        row.section = CommandSection::apps;
        // Under the name its desktop entry gives, not its program's file name.
        row.title = entry && !entry->name.empty() ? entry->name : app.name;
        row.icon.value = CommandIcon::Path{path};
        row.score = 50;
        row.run = [effects, pid = app.pid] { searchCall(effects->activateApp, pid); };
        row.reveal = [effects, path] { searchCall(effects->reveal, path); };
        out.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < sources.favorites.size() && i < 6; ++i) {
        const std::string& id = sources.favorites[i];
        if (id == "command.open")
            continue;
        const auto found = std::find_if(sources.actions.begin(), sources.actions.end(),
                                        [&id](const ActionDefinition& action) { return action.id == id; });
        if (found != sources.actions.end())
            out.push_back(searchActionRow(*found, 40, sources));
    }
    for (std::size_t i = 0; i < sources.clipboard.size() && i < 3; ++i)
        out.push_back(searchClipRow(sources.clipboard[i], 30, sources, effects));
    return out;
}

std::vector<CommandResult> search(const std::string& q, const CommandSources& sources, Effects effects) {
    std::map<CommandSection, std::vector<CommandResult>> buckets;
    const auto add = [&buckets](CommandResult row) { buckets[row.section].push_back(std::move(row)); };
    // Scattered letters ("t…e…r…m" across "Toggle dark mode") are a fallback: once an app, a
    // window, a menu item or an action matches by its words, the scattered ones are left out.
    constexpr double kScattered = 40;
    bool byWords = false;
    std::set<std::string> scattered;
    const auto sort = [&](double s, std::string id) {
        if (s > kScattered)
            byWords = true;
        else if (s > 0)
            scattered.insert(std::move(id));
    };

    // Answers.
    if (sources.calculate)
        if (const auto value = sources.calculate(q)) {
            const std::string t = sources.formatNumber ? sources.formatNumber(*value) : std::to_string(*value);
            CommandResult row;
            row.id = "calc";
            row.section = CommandSection::answer;
            row.title = "= " + t;
            row.subtitle = q;
            row.icon.value = CommandIcon::Symbol{"equal.circle.fill", Palette::accent()};
            row.score = 200;
            row.trailing = "Ctrl+C";
            row.run = [effects, t] { searchCall(effects->copyText, t); };
            row.copy = t;
            add(std::move(row));
        }
    if (sources.convert)
        if (const auto result = sources.convert(q)) {
            bool currency = false;
            for (const auto& [name, code] : Converter::currencies())
                if (result->output.ends_with(code))
                    currency = true;
            CommandResult row;
            row.id = "convert";
            row.section = CommandSection::answer;
            row.title = result->output;
            row.subtitle = result->input;
            row.icon.value = CommandIcon::Symbol{currency ? "dollarsign.circle.fill" : "arrow.left.arrow.right.circle.fill",
                                                 Palette::positive()};
            row.score = 199;
            row.trailing = "Ctrl+C";
            row.run = [effects, text = result->output] { searchCall(effects->copyText, text); };
            row.copy = result->output;
            add(std::move(row));
        }

    // Emoji after a prefix.
    const std::string lowered = searchLowered(q);
    std::optional<std::string> term;
    if (q.starts_with(":"))
        term = q.substr(1);
    else if (lowered.starts_with("emoji "))
        term = q.substr(6);
    else if (lowered.starts_with("эмодзи "))
        term = q.substr(std::string("эмодзи ").size());
    if (term && sources.emoji) {
        const std::vector<EmojiIndex::Entry> found = sources.emoji(*term, 12);
        for (std::size_t i = 0; i < found.size(); ++i) {
            CommandResult row;
            row.id = "emoji:" + found[i].emoji;
            row.section = CommandSection::emoji;
            row.title = searchCapitalised(found[i].name);
            row.icon.value = CommandIcon::Emoji{found[i].emoji};
            row.score = 150 - static_cast<double>(i);
            row.run = [effects, emoji = found[i].emoji] { searchCall(effects->insert, emoji); };
            row.copy = found[i].emoji;
            add(std::move(row));
        }
    }

    // Applications.
    std::set<std::string> runningPrograms;
    for (const RunningApp& app : sources.running)
        if (!app.executablePath.empty())
            runningPrograms.insert(searchBaseName(app.executablePath));
    std::vector<std::pair<double, std::size_t>> scoredApps;
    std::vector<bool> appRunning(sources.apps.size(), false);
    for (std::size_t i = 0; i < sources.apps.size(); ++i) {
        const AppRecord& app = sources.apps[i];
        double s = searchMatch(app.name, q);
        if (const auto byFile = Fuzzy::score(app.fileName, q))
            s = std::max(s, *byFile - 2);
        // What the application is ("Terminal") and its keywords find it too, below its own name.
        if (!app.genericName.empty())
            if (const auto byKind = Fuzzy::score(app.genericName, q))
                s = std::max(s, *byKind - 4);
        for (const std::string& keyword : app.keywords)
            if (const auto byKeyword = Fuzzy::score(keyword, q))
                s = std::max(s, *byKeyword - 6);
        if (s <= 0)
            continue;
        sort(s, "app:" + app.path);
        appRunning[i] = std::any_of(app.programs.begin(), app.programs.end(),
                                    [&](const std::string& program) { return runningPrograms.contains(program); });
        scoredApps.emplace_back(appRunning[i] ? s + 3 : s, i);
    }
    for (const auto& [score, i] : searchBest(std::move(scoredApps), cap(CommandSection::apps))) {
        const AppRecord& app = sources.apps[i];
        CommandResult row;
        row.id = "app:" + app.path;
        row.section = CommandSection::apps;
        row.title = app.name;
        if (appRunning[i])
            row.subtitle = std::string(CommandPhrases::running.text());
        row.icon.value = CommandIcon::Path{app.path};
        row.score = score;
        row.run = [effects, path = app.path] { searchCall(effects->openApp, path); };
        row.reveal = [effects, path = app.path] { searchCall(effects->reveal, path); };
        add(std::move(row));
    }

    // Windows.
    std::vector<std::pair<double, std::size_t>> scoredWindows;
    for (std::size_t i = 0; i < sources.windows.size(); ++i) {
        const CommandWindow& window = sources.windows[i];
        if (!window.isWindow || window.title.empty())
            continue;
        double s = searchMatch(window.title, q);
        if (const auto byApp = Fuzzy::score(window.appName, q))
            s = std::max(s, *byApp - 25);
        sort(s, "win:" + window.id);
        if (s > 0)
            scoredWindows.emplace_back(s - 6, i);
    }
    for (const auto& [score, i] : searchBest(std::move(scoredWindows), cap(CommandSection::windows))) {
        const CommandWindow& window = sources.windows[i];
        CommandResult row;
        row.id = "win:" + window.id;
        row.section = CommandSection::windows;
        row.title = window.title;
        row.subtitle = window.appName;
        if (window.appPath)
            row.icon.value = CommandIcon::Path{*window.appPath};
        else
            row.icon.value = CommandIcon::Symbol{"macwindow", Palette::secondary()};
        row.score = score;
        if (window.minimized)
            row.trailing = "—";
        row.run = [effects, window] { searchCall(effects->activateWindow, window); };
        add(std::move(row));
    }

    // Menu items: the index counts disabled ones too, so an item keeps its id whatever the query.
    std::vector<std::pair<double, std::size_t>> scoredMenu;
    for (std::size_t j = 0; j < sources.menu.size(); ++j) {
        const MenuRecord& record = sources.menu[j];
        if (!record.enabled)
            continue;
        double s = searchMatch(record.title(), q);
        std::string joined;
        for (std::size_t k = 0; k < record.path.size(); ++k)
            joined += (k ? " " : "") + record.path[k];
        if (const auto byPath = Fuzzy::score(joined, q))
            s = std::max(s, *byPath - 10);
        sort(s, "menu:" + std::to_string(j));
        if (s > 0)
            scoredMenu.emplace_back(s - 4, j);
    }
    for (const auto& [score, j] : searchBest(std::move(scoredMenu), cap(CommandSection::menu))) {
        const MenuRecord& record = sources.menu[j];
        std::string parents;
        for (std::size_t k = 0; k + 1 < record.path.size(); ++k)
            parents += (k ? " › " : "") + record.path[k];
        CommandResult row;
        row.id = "menu:" + std::to_string(j);
        row.section = CommandSection::menu;
        row.title = record.title();
        row.subtitle = parents;
        row.icon.value = CommandIcon::Symbol{"filemenu.and.selection", Palette::accent()};
        row.score = score;
        row.trailing = record.shortcut;
        row.run = [effects, element = record.element] { searchCall(effects->pressMenu, element); };
        add(std::move(row));
    }

    // The suite's actions.
    for (const ActionDefinition& action : sources.actions) {
        const std::string title = sources.actionTitle ? sources.actionTitle(action) : action.title.text();
        double s = std::max(searchMatch(title, q), searchMatch(action.title.text(Language::en), q));
        for (const std::string& keyword : action.keywords)
            if (const auto byKeyword = Fuzzy::score(keyword, q))
                s = std::max(s, *byKeyword - 8);
        sort(s, "act:" + action.id);
        if (s > 0)
            add(searchActionRow(action, s - 3, sources));
    }

    // Clipboard: plain substrings, at most four.
    if (searchLength(lowered) >= 2) {
        int matched = 0;
        for (const ClipboardFeed::Entry& entry : sources.clipboard) {
            if (matched >= 4)
                break;
            std::string text;
            if (entry.kind == "files") {
                for (std::size_t k = 0; k < entry.files.size(); ++k)
                    text += (k ? " " : "") + entry.files[k];
            } else {
                text = entry.text.value_or("");
            }
            if (searchLoweredEntry(entry.id, text).find(lowered) == std::string::npos)
                continue;
            ++matched;
            add(searchClipRow(entry, 45 - matched, sources, effects));
        }
    }

    // Files, in the walk's order.
    for (std::size_t i = 0; i < sources.files.size(); ++i) {
        const std::filesystem::path& file = sources.files[i];
        const std::string name = file.filename().string();
        const auto byName = Fuzzy::score(name, q);
        std::string folder = file.parent_path().string();
        if (!sources.home.empty())
            for (std::size_t at = folder.find(sources.home); at != std::string::npos; at = folder.find(sources.home, at + 1))
                folder.replace(at, sources.home.size(), "~");
        CommandResult row;
        row.id = "file:" + file.string();
        row.section = CommandSection::files;
        row.title = name;
        row.subtitle = folder;
        row.icon.value = CommandIcon::Path{file.string()};
        row.score = (byName ? *byName - 10 : 20) - 0.5 * static_cast<double>(i);
        row.run = [effects, path = file.string()] { searchCall(effects->openFile, path); };
        row.reveal = [effects, path = file.string()] { searchCall(effects->reveal, path); };
        add(std::move(row));
    }

    // The web.
    if (const auto address = webAddress(q)) {
        const QString host = QUrl(QString::fromStdString(*address)).host();
        CommandResult row;
        row.id = "open-url";
        row.section = CommandSection::web;
        row.title = CommandPhrases::openSite(host.isEmpty() ? q : host.toStdString());
        row.subtitle = *address;
        row.icon.value = CommandIcon::Symbol{"safari.fill", Palette::accent()};
        row.score = 1;
        row.run = [effects, url = *address] { searchCall(effects->openURL, url); };
        add(std::move(row));
    }
    {
        // Every reserved character is encoded, so "&" or "#" in the query stays in the query.
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(q));
        const QUrl url(QString::fromStdString("https://" + sources.webSearchHost + "/search?q=") + QString::fromLatin1(encoded),
                       QUrl::StrictMode);
        if (url.isValid()) {
            CommandResult row;
            row.id = "web";
            row.section = CommandSection::web;
            row.title = CommandPhrases::searchWeb(q);
            row.subtitle = "Google";
            row.icon.value = CommandIcon::Symbol{"magnifyingglass.circle.fill", Palette::secondary()};
            row.score = 0;
            row.run = [effects, address = url.toString(QUrl::FullyEncoded).toStdString()] {
                searchCall(effects->openURL, address);
            };
            add(std::move(row));
        }
    }

    // Assembly.
    if (byWords)
        for (auto& [section, rows] : buckets)
            std::erase_if(rows, [&scattered](const CommandResult& row) { return scattered.contains(row.id); });
    for (auto& [section, rows] : buckets) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const CommandResult& a, const CommandResult& b) { return a.score > b.score; });
        if (rows.size() > cap(section))
            rows.resize(cap(section));
    }
    std::vector<CommandResult> out;
    const auto answers = buckets.find(CommandSection::answer);
    const bool hasAnswer = answers != buckets.end() && !answers->second.empty();
    if (hasAnswer)
        out = answers->second;
    std::vector<CommandSection> order;
    for (const auto& [section, rows] : buckets)
        if (section != CommandSection::answer && section != CommandSection::web && !rows.empty())
            order.push_back(section);
    std::stable_sort(order.begin(), order.end(), [&buckets](CommandSection a, CommandSection b) {
        return buckets[a].front().score > buckets[b].front().score;
    });
    std::optional<std::string> topID;
    if (!hasAnswer && !order.empty() && buckets[order.front()].front().score >= 70) {
        CommandResult top = buckets[order.front()].front();
        top.section = CommandSection::top;
        topID = top.id;
        out.push_back(std::move(top));
    }
    for (CommandSection section : order)
        for (CommandResult& row : buckets[section])
            if (!topID || row.id != *topID)
                out.push_back(std::move(row));
    if (const auto web = buckets.find(CommandSection::web); web != buckets.end())
        for (CommandResult& row : web->second)
            out.push_back(std::move(row));
    return out;
}

} // namespace pelmora::CommandSearch
