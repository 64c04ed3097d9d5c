// SPDX-License-Identifier: MIT
#include "assistant/MindMCP.h"

#include "assistant/MindPhrases.h"
#include "assistant/MindText.h"
#include "photos/PhotoWords.h"

#include <Base/Files.h>
#include <OstrelCore/JSONValue.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace pelmora::MindMCP {

std::filesystem::path file(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "mcp-servers.json";
}

std::optional<std::filesystem::path> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

namespace {

std::optional<std::vector<std::string>> texts(const ostrel::JSONValue& value) {
    const auto* array = value.asArray();
    if (!array)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        const auto* text = element.asString();
        if (!text)
            return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The program as a person writes it: a path ("~/" for the home folder) or a name on the PATH.
std::optional<std::filesystem::path> program(const std::string& text, const std::filesystem::path& home,
                                             const FindProgram& find) {
    if (text.find('/') == std::string::npos)
        return find(text);
    const std::filesystem::path given = text.starts_with("~/") ? home / text.substr(2) : std::filesystem::path(text);
    if (given.is_absolute() && ::access(given.c_str(), X_OK) == 0)
        return given;
    return std::nullopt;
}

// The list as it is on disk: none when it is there but no JSON list; an absent file is empty.
std::optional<ostrel::JSONArray> stored(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return ostrel::JSONArray{};
    const auto text = base::readRegularFile(file);
    if (!text)
        return std::nullopt;
    auto parsed = ostrel::JSONValue::parse(*text);
    if (!parsed || !parsed->asArray())
        return std::nullopt;
    return std::move(*parsed->asArray());
}

bool store(const std::filesystem::path& file, const ostrel::JSONArray& entries) {
    base::makePrivateFolders(file.parent_path());
    return base::writeFileAtomically(file, ostrel::JSONValue(entries).serialized(true) + "\n").ok();
}

} // namespace

std::string lastLogLine(const std::filesystem::path& folder) {
    const auto text = base::readRegularFile(folder / "server.log", false);
    if (!text)
        return {};
    // Only the end matters; a server that floods its log is not read whole into the card.
    std::string_view rest(*text);
    if (rest.size() > 64 * 1024)
        rest.remove_prefix(rest.size() - 64 * 1024);
    while (!rest.empty()) {
        const auto end = rest.find_last_not_of(" \t\r\n");
        if (end == std::string_view::npos)
            return {};
        rest = rest.substr(0, end + 1);
        const auto start = rest.find_last_of('\n');
        std::string line(rest.substr(start == std::string_view::npos ? 0 : start + 1));
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos)
            return MindText::firstCharacters(line.substr(first), 300);
        rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    }
    return {};
}

std::vector<std::string> splitArguments(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word.push_back(c);
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                out.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        out.push_back(std::move(word));
    return out;
}

std::string idFor(const std::string& name) {
    std::string id;
    bool gap = false;
    for (char byte : name) {
        const char c = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !id.empty())
                id.push_back('_');
            gap = false;
            id.push_back(c);
        } else {
            gap = true;
        }
    }
    // A name in another alphabet still gives a word the tools' names can carry.
    if (id.empty() || !(id.front() >= 'a' && id.front() <= 'z'))
        id.insert(0, "server");
    return id;
}

std::optional<std::string> add(const std::filesystem::path& file, const std::filesystem::path& home,
                               const std::string& name, const std::string& command,
                               const std::vector<std::string>& arguments, const FindProgram& find) {
    const std::string title = trim(name);
    const std::string typed = trim(command);
    if (title.empty())
        return std::string(MindPhrases::mcpNoName.text());
    if (typed.empty() || !program(typed, home, find))
        return MindPhrases::mcpNoSuchProgram(typed);
    auto entries = stored(file);
    if (!entries)
        return MindPhrases::mcpListUnreadable(file.string());
    const std::string id = idFor(title);
    for (const auto& entry : *entries)
        if (entry["id"].asString() && *entry["id"].asString() == id)
            return MindPhrases::mcpTaken(title);
    ostrel::JSONArray words;
    for (const auto& argument : arguments)
        words.emplace_back(argument);
    entries->push_back(ostrel::JSONObject{{"id", id}, {"title", title}, {"program", typed}, {"arguments", std::move(words)}});
    if (!store(file, *entries))
        return MindPhrases::mcpNotWritten(file.string());
    return std::nullopt;
}

bool remove(const std::filesystem::path& file, const std::string& id) {
    auto entries = stored(file);
    if (!entries)
        return false;
    std::erase_if(*entries, [&](const ostrel::JSONValue& entry) {
        return entry["id"].asString() && *entry["id"].asString() == id;
    });
    return store(file, *entries);
}

Setup read(const std::filesystem::path& file, const std::filesystem::path& home, const FindProgram& find) {
    Setup setup;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return setup;
    const auto text = base::readRegularFile(file);
    std::optional<ostrel::JSONValue> parsed;
    if (text)
        if (auto read = ostrel::JSONValue::parse(*text))
            parsed = std::move(*read);
    const ostrel::JSONArray* entries = parsed ? parsed->asArray() : nullptr;
    if (!entries) {
        setup.problems.push_back(MindPhrases::mcpNotAList(file.string()));
        return setup;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const ostrel::JSONValue& entry = (*entries)[i];
        const auto* object = entry.asObject();
        const auto* id = object ? entry.find("id") : nullptr;
        const auto* program = object ? entry.find("program") : nullptr;
        const auto number = static_cast<long long>(i + 1);
        if (!id || !id->asString() || id->asString()->empty() || !program || !program->asString() ||
            program->asString()->empty()) {
            setup.problems.push_back(MindPhrases::mcpNotAServer(number));
            continue;
        }
        const std::string name = *id->asString();
        std::optional<std::vector<std::string>> arguments = std::vector<std::string>{};
        if (const auto* given = entry.find("arguments"))
            arguments = texts(*given);
        std::map<std::string, std::string> environment;
        bool environmentRead = true;
        if (const auto* given = entry.find("environment")) {
            const auto* members = given->asObject();
            environmentRead = members != nullptr;
            if (members)
                for (const auto& [key, value] : *members) {
                    if (!value.asString()) {
                        environmentRead = false;
                        break;
                    }
                    environment[key] = *value.asString();
                }
        }
        const auto* title = entry.find("title");
        const auto* folder = entry.find("folder");
        if (!arguments || !environmentRead || (title && !title->asString()) || (folder && !folder->asString())) {
            setup.problems.push_back(MindPhrases::mcpNotAServer(number));
            continue;
        }
        if (!seen.insert(name).second) {
            setup.problems.push_back(MindPhrases::mcpTwice(name));
            continue;
        }
        const std::string& programText = *program->asString();
        std::optional<std::filesystem::path> found;
        if (programText.find('/') != std::string::npos) {
            const std::filesystem::path given = programText.starts_with("~/") ? home / programText.substr(2)
                                                                               : std::filesystem::path(programText);
            if (given.is_absolute() && ::access(given.c_str(), X_OK) == 0)
                found = given;
        } else {
            found = find(programText);
        }
        if (!found) {
            setup.problems.push_back(MindPhrases::mcpNoProgram(name, programText));
            continue;
        }
        std::filesystem::path workFolder = home;
        if (folder && !folder->asString()->empty())
            workFolder = folder->asString()->starts_with("~/") ? home / folder->asString()->substr(2)
                                                                : std::filesystem::path(*folder->asString());
        setup.servers.emplace_back(name, title && !title->asString()->empty() ? *title->asString() : name,
                                   ostrel::URL::fileURL(found->string()), std::move(*arguments), std::move(environment),
                                   ostrel::URL::fileURL(workFolder.string()));
    }
    return setup;
}

std::set<std::string> offered(const std::vector<Server>& servers, const std::vector<std::string>& tokens) {
    std::set<std::string> out;
    const std::set<std::string> asked(tokens.begin(), tokens.end());
    const bool protocol = asked.contains("mcp");
    for (const Server& server : servers) {
        if (server.state != Server::State::connected || server.toolNames.empty())
            continue;
        bool named = protocol;
        for (const std::string& text : {server.id, server.title})
            for (const auto& word : PhotoWords::tokens(text))
                named = named || asked.contains(word);
        for (const std::string& tool : server.toolNames) {
            // "mcp.<server>.<tool>": the tool's own name, its words parted by "_".
            const auto dot = tool.rfind('.');
            std::string own = tool.substr(dot == std::string::npos ? 0 : dot + 1);
            std::replace(own.begin(), own.end(), '_', ' ');
            for (const auto& word : PhotoWords::tokens(own))
                named = named || (MindText::scalars(word) >= 4 && asked.contains(word));
        }
        if (named)
            out.insert(server.toolNames.begin(), server.toolNames.end());
    }
    return out;
}

} // namespace pelmora::MindMCP
