// SPDX-License-Identifier: MIT
#include "host/DesktopEntries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

std::string entryLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string entryTrimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// The items of a list value ("a;b;"), escaped semicolons kept, empty items left out.
std::vector<std::string> entryList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!(item = entryTrimmed(item)).empty())
                items.push_back(item);
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!(item = entryTrimmed(item)).empty())
        items.push_back(item);
    return items;
}

// The words of an Exec line, quotes and backslash escapes undone.
std::vector<std::string> entryExecWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

// The program an Exec line runs, as written, past "env" and its assignments.
std::string entryExecProgram(const std::string& line) {
    const std::vector<std::string> words = entryExecWords(line);
    std::size_t i = 0;
    if (i < words.size() && fs::path(words[i]).filename() == "env")
        for (++i; i < words.size() && words[i].find('=') != std::string::npos;)
            ++i;
    return i < words.size() ? words[i] : std::string();
}

// The keys of a locale tried in order for a localised value: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> entryLocaleKeys(const std::string& locale) {
    std::string name = locale;
    std::string modifier;
    if (const auto at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at);
        name.erase(at);
    }
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    std::string lang = name, country;
    if (const auto underscore = name.find('_'); underscore != std::string::npos) {
        lang = name.substr(0, underscore);
        country = name.substr(underscore);
    }
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty())
        keys.push_back(lang + country + modifier);
    if (!country.empty())
        keys.push_back(lang + country);
    if (!modifier.empty())
        keys.push_back(lang + modifier);
    keys.push_back(lang);
    return keys;
}

// Every applications/ folder below the data folders, subfolders included, in reading order.
std::vector<fs::path> entryFolders(const std::vector<fs::path>& dirs) {
    std::vector<fs::path> folders;
    for (const fs::path& dir : dirs) {
        const fs::path top = dir / "applications";
        std::error_code error;
        if (!fs::is_directory(top, error))
            continue;
        folders.push_back(top);
        for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                folders.push_back(it->path());
    }
    return folders;
}

} // namespace

std::vector<std::string> DesktopEntries::execWords(const std::string& line) { return entryExecWords(line); }

std::optional<DesktopEntries::Keys> DesktopEntries::read(const fs::path& file, const std::string& language) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    const std::vector<std::string> keys = entryLocaleKeys(language);
    std::vector<std::string> localNames(keys.size()); // by rank of the locale keys
    std::vector<std::string> localGeneric(keys.size());
    std::vector<std::optional<std::string>> localKeywords(keys.size());
    std::string plainKeywords;
    // A localised key's rank among the locale keys, or none.
    const auto rank = [&keys](const std::string& key, std::string_view base) -> std::optional<std::size_t> {
        if (!key.starts_with(base) || key.size() < base.size() + 2 || key[base.size()] != '[' || !key.ends_with(']'))
            return std::nullopt;
        const std::string locale = key.substr(base.size() + 1, key.size() - base.size() - 2);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == locale)
                return i;
        return std::nullopt;
    };
    Keys out;
    std::string line;
    bool main = false;
    int lines = 0;
    // Desktop entries are a few kilobytes; a runaway file is not read to its end.
    while (std::getline(in, line) && ++lines < 5000) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[')) {
            main = entryTrimmed(line) == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!main || eq == std::string::npos || line.starts_with('#'))
            continue;
        const std::string key = entryTrimmed(line.substr(0, eq));
        const std::string value = entryTrimmed(line.substr(eq + 1));
        if (key == "Type")
            out.application = value == "Application";
        else if (key == "Hidden")
            out.hidden = value == "true";
        else if (key == "NoDisplay")
            out.noDisplay = value == "true";
        else if (key == "Name")
            out.name = value;
        else if (key == "Icon")
            out.icon = value;
        else if (key == "StartupWMClass")
            out.wmClass = value;
        else if (key == "Exec" || key == "TryExec") {
            if (key == "Exec")
                out.exec = value;
            if (std::string program = entryExecProgram(value); !program.empty()) {
                (key == "Exec" ? out.execProgram : out.tryExec) = program;
                out.programs.push_back(std::move(program));
            }
        } else if (key == "GenericName")
            out.genericName = value;
        else if (key == "Keywords")
            plainKeywords = value;
        else if (key == "OnlyShowIn")
            out.onlyShowIn = entryList(value);
        else if (key == "NotShowIn")
            out.notShowIn = entryList(value);
        else if (key == "Categories")
            out.categories = entryList(value);
        else if (const auto at = rank(key, "GenericName"))
            localGeneric[*at] = value;
        else if (const auto at = rank(key, "Keywords"))
            localKeywords[*at] = value;
        else if (key.starts_with("Name[") && key.ends_with(']')) {
            const std::string locale = key.substr(5, key.size() - 6);
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i] == locale)
                    localNames[i] = value;
        }
    }
    for (const std::string& local : localNames)
        if (!local.empty()) {
            out.localName = local;
            break;
        }
    for (const std::string& local : localGeneric)
        if (!local.empty()) {
            out.localGenericName = local;
            break;
        }
    std::optional<std::string> keywords;
    for (const auto& local : localKeywords)
        if (local) {
            keywords = local;
            break;
        }
    out.keywords = entryList(keywords.value_or(plainKeywords));
    return out;
}

DesktopEntries::DesktopEntries(std::vector<fs::path> dataDirs, std::string language)
    : m_dirs(std::move(dataDirs)), m_language(std::move(language)) {}

std::vector<fs::path> DesktopEntries::dataDirsFromEnvironment() {
    std::vector<fs::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        dirs.emplace_back(dataHome);
    else if (home && *home)
        dirs.push_back(fs::path(home) / ".local" / "share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir.front() == '/')
            dirs.emplace_back(dir);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return dirs;
}

std::string DesktopEntries::languageFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

void DesktopEntries::refresh() {
    // A folder's time changes when an entry in it is added, removed or replaced.
    std::vector<std::pair<fs::path, fs::file_time_type>> stamps;
    for (const fs::path& folder : entryFolders(m_dirs)) {
        std::error_code error;
        stamps.emplace_back(folder, fs::last_write_time(folder, error));
    }
    if (m_loaded && stamps == m_stamps)
        return;
    m_loaded = true;
    m_stamps = std::move(stamps);
    m_known.clear();
    std::set<std::string> seen;
    for (const fs::path& dir : m_dirs) {
        const fs::path top = dir / "applications";
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".desktop" && it->is_regular_file(error))
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string id = file.lexically_relative(top).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The first folder that has an id decides for it, also when it hides the entry.
            if (!seen.insert(id).second)
                continue;
            std::optional<Keys> parsed = read(file, m_language);
            if (!parsed || !parsed->application || parsed->hidden)
                continue;
            std::string name = parsed->localName.empty() ? parsed->name : parsed->localName;
            std::vector<std::string> programs;
            for (const std::string& program : parsed->programs)
                programs.push_back(fs::path(program).filename().string());
            m_known.push_back({Entry{id, name, parsed->icon, file, std::move(programs), parsed->categories}, parsed->wmClass,
                                parsed->noDisplay});
        }
    }
}

std::vector<DesktopEntries::Entry> DesktopEntries::applications() {
    if (!m_loaded)
        refresh();
    std::vector<Entry> out;
    for (const Known& known : m_known)
        if (!known.noDisplay)
            out.push_back(known.entry);
    return out;
}

std::optional<DesktopEntries::Entry> DesktopEntries::match(const std::string& instance, const std::string& className,
                                                           const std::string& executable) {
    if (!m_loaded)
        refresh();
    const auto first = [this](const auto& test) -> std::optional<Entry> {
        for (const Known& known : m_known)
            if (test(known))
                return known.entry;
        return std::nullopt;
    };
    const auto named = [](const std::string& a, const std::string& b) { return !a.empty() && a == b; };
    if (auto found = first([&](const Known& k) { return named(k.wmClass, className) || named(k.wmClass, instance); }))
        return found;
    const std::string lowClass = entryLowered(className), lowInstance = entryLowered(instance);
    if (auto found = first([&](const Known& k) {
            const std::string id = entryLowered(k.entry.id);
            const auto dot = id.rfind('.');
            const std::string last = dot == std::string::npos ? id : id.substr(dot + 1);
            return named(id, lowClass) || named(id, lowInstance) || named(last, lowClass) || named(last, lowInstance);
        }))
        return found;
    const std::string program = fs::path(executable).filename().string();
    if (program.empty())
        return std::nullopt;
    return first([&](const Known& k) {
        return std::find(k.entry.programs.begin(), k.entry.programs.end(), program) != k.entry.programs.end();
    });
}

} // namespace pelmora
