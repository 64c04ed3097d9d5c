// SPDX-License-Identifier: MIT
#include "LayerCheck.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace pelmora::layers {

namespace fs = std::filesystem;

namespace {

std::string trimmedText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> pieces(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

bool isLibraryArea(const std::string& name) { return name == "Base" || name.starts_with("Ostrel"); }

// The area a source file belongs to; none for a file that is in no area.
std::optional<std::string> fileArea(const std::vector<std::string>& parts) {
    if (parts.empty())
        return std::nullopt;
    if (parts[0] != "PELMORA")
        return parts.size() > 1 ? std::optional(parts[0]) : std::nullopt;
    if (parts.size() < 3)
        return std::nullopt;
    if (parts[1] == "platform" && parts[2] == "kit" && parts.size() > 3)
        return "platform/kit";
    return parts[1];
}

// The area an include names; none for the system's and the same folder's headers.
std::optional<std::string> includedArea(const std::string& include, const std::set<std::string>& areas) {
    const std::vector<std::string> parts = pieces(include, '/');
    if (parts.size() < 2)
        return std::nullopt;
    if (parts[0] == "platform" && parts[1] == "kit" && parts.size() > 2)
        return "platform/kit";
    if (areas.contains(parts[0]))
        return parts[0];
    return std::nullopt;
}

// The header an #include line names; none for any other line.
std::optional<std::string> includeOf(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '<' && line[at] != '"'))
        return std::nullopt;
    const auto end = line.find(line[at] == '<' ? '>' : '"', at + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

struct Edge {
    std::string where; // the first "<file>:<line>" that makes it
};

} // namespace

Table readTable(const fs::path& file, std::vector<std::string>& problems) {
    Table table;
    std::ifstream in(file);
    if (!in) {
        problems.push_back(file.string() + ": cannot be read");
        return table;
    }
    struct Line {
        int number;
        std::string area;
        std::vector<std::string> names;
    };
    std::vector<Line> lines;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        text = trimmedText(text.substr(0, text.find('#')));
        if (text.empty())
            continue;
        const auto colon = text.find(':');
        const std::string where = file.filename().string() + ":" + std::to_string(number) + ": ";
        if (colon == std::string::npos || trimmedText(text.substr(0, colon)).empty()) {
            problems.push_back(where + "expected \"area: what it may include\"");
            continue;
        }
        Line line{number, trimmedText(text.substr(0, colon)), {}};
        std::stringstream names(text.substr(colon + 1));
        for (std::string name; names >> name;)
            line.names.push_back(name);
        if (table.allowed.contains(line.area)) {
            problems.push_back(where + "area " + line.area + " is named twice");
            continue;
        }
        table.order.push_back(line.area);
        table.allowed[line.area];
        lines.push_back(std::move(line));
    }
    const auto position = [&table](const std::string& area) {
        return std::find(table.order.begin(), table.order.end(), area) - table.order.begin();
    };
    for (const Line& line : lines) {
        const std::string where = file.filename().string() + ":" + std::to_string(line.number) + ": ";
        for (std::string name : line.names) {
            const bool andBelow = name.ends_with("..");
            if (andBelow)
                name.resize(name.size() - 2);
            const auto at = position(name);
            if (at == static_cast<std::ptrdiff_t>(table.order.size())) {
                problems.push_back(where + "area " + name + " is not in the table");
                continue;
            }
            if (at <= position(line.area)) {
                problems.push_back(where + line.area + " may not include " + name + ", which is not below it");
                continue;
            }
            const auto end = andBelow ? table.order.end() : table.order.begin() + at + 1;
            table.allowed[line.area].insert(table.order.begin() + at, end);
        }
    }
    return table;
}

std::vector<std::string> check(const Table& table, const fs::path& root) {
    std::set<std::string> areas(table.order.begin(), table.order.end());
    std::vector<fs::path> tops;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && (name == "PELMORA" || isLibraryArea(name)))
            tops.push_back(entry.path());
    }
    if (fs::is_directory(root / "PELMORA"))
        for (const auto& entry : fs::directory_iterator(root / "PELMORA", error))
            if (entry.is_directory())
                areas.insert(entry.path().filename().string());
    for (const fs::path& top : tops)
        if (top.filename() != "PELMORA")
            areas.insert(top.filename().string());

    std::vector<fs::path> files;
    for (const fs::path& top : tops)
        for (const auto& entry : fs::recursive_directory_iterator(top, error)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
                files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());

    std::vector<std::string> problems;
    std::map<std::string, std::map<std::string, Edge>> graph;
    std::set<std::string> missing;
    for (const fs::path& path : files) {
        const std::string relative = path.lexically_relative(root).generic_string();
        const std::optional<std::string> from = fileArea(pieces(relative, '/'));
        if (!from)
            continue;
        if (!table.allowed.contains(*from) && missing.insert(*from).second) {
            const std::string folder = from->find('/') != std::string::npos || !isLibraryArea(*from)
                                           ? "PELMORA/" + *from
                                           : *from;
            problems.push_back(folder + ": area " + *from + " is not in the table");
        }
        std::ifstream in(path);
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            const std::optional<std::string> include = includeOf(text);
            if (!include)
                continue;
            const std::optional<std::string> to = includedArea(*include, areas);
            if (!to || *to == *from)
                continue;
            const std::string where = relative + ":" + std::to_string(number);
            graph[*from].try_emplace(*to, Edge{where});
            const auto allowed = table.allowed.find(*from);
            if (allowed != table.allowed.end() && !allowed->second.contains(*to))
                problems.push_back(where + ": " + *from + " may not include " + *to);
        }
    }

    // Cycles: each group of areas that reach one another (Tarjan), shown as its shortest cycle
    // through the group's first area.
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> groups;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& area) {
        index[area] = low[area] = next++;
        stack.push_back(area);
        onStack.insert(area);
        for (const auto& [to, edge] : graph[area]) {
            if (!index.contains(to)) {
                visit(to);
                low[area] = std::min(low[area], low[to]);
            } else if (onStack.contains(to)) {
                low[area] = std::min(low[area], index[to]);
            }
        }
        if (low[area] == index[area]) {
            std::set<std::string> group;
            std::string member;
            do {
                member = stack.back();
                stack.pop_back();
                onStack.erase(member);
                group.insert(member);
            } while (member != area);
            if (group.size() > 1)
                groups.push_back(std::move(group));
        }
    };
    std::vector<std::string> starts;
    for (const auto& [area, edges] : graph)
        starts.push_back(area);
    for (const std::string& area : starts)
        if (!index.contains(area))
            visit(area);
    for (const std::set<std::string>& group : groups) {
        const std::string start = *group.begin();
        std::map<std::string, std::string> cameFrom;
        std::deque<std::string> queue{start};
        while (!queue.empty() && !cameFrom.contains(start)) {
            const std::string area = queue.front();
            queue.pop_front();
            for (const auto& [to, edge] : graph[area])
                if (group.contains(to) && !cameFrom.contains(to)) {
                    cameFrom[to] = area;
                    queue.push_back(to);
                }
        }
        std::vector<std::string> path{start};
        for (std::string area = cameFrom[start]; area != start; area = cameFrom[area])
            path.push_back(area);
        path.push_back(start);
        std::reverse(path.begin(), path.end());
        std::string line = "cycle between areas: ";
        std::string places;
        for (std::size_t i = 0; i < path.size(); ++i) {
            line += (i ? " -> " : "") + path[i];
            if (i + 1 < path.size())
                places += (i ? ", " : "") + graph[path[i]][path[i + 1]].where;
        }
        problems.push_back(line + " (" + places + ")");
    }
    std::sort(problems.begin(), problems.end());
    return problems;
}

} // namespace pelmora::layers
