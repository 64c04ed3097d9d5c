// SPDX-License-Identifier: MIT
#include <OstrelContext/FrontMatter.h>

#include "TextLines.h"

namespace ostrel {

std::string FrontMatter::clean(std::string_view value)
{
    value = textlines::trimmed(value, false);
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

FrontMatter FrontMatter::split(std::string_view text)
{
    FrontMatter out;
    const std::vector<std::string_view> lines = textlines::split(text);
    auto isMarker = [](std::string_view line) { return textlines::trimmed(line, false) == "---"; };
    std::size_t closing = 1;
    while (closing < lines.size() && !isMarker(lines[closing]))
        ++closing;
    if (lines.size() < 2 || !isMarker(lines.front()) || closing >= lines.size()) {
        out.body = std::string(text);
        return out;
    }

    const std::string* current = nullptr;
    for (std::size_t i = 1; i < closing; ++i) {
        const std::string_view line = textlines::trimmed(lines[i], false);
        if (line.starts_with("- ") && current) {
            out.values[*current].push_back(clean(line.substr(2)));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string key = textlines::asciiLowercased(textlines::trimmed(line.substr(0, colon), false));
        std::string_view value = textlines::trimmed(line.substr(colon + 1), false);
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            value = value.substr(1, value.size() - 2);
        std::vector<std::string> list;
        if (value.empty()) {
            // an empty list
        } else if (key == "description") {
            list.push_back(clean(value));
        } else {
            std::size_t start = 0;
            while (start <= value.size()) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                if (comma > start)
                    list.push_back(clean(value.substr(start, comma - start)));
                start = comma + 1;
            }
        }
        current = &out.values.insert_or_assign(std::move(key), std::move(list)).first->first;
    }

    std::string body;
    for (std::size_t i = closing + 1; i < lines.size(); ++i) {
        if (i > closing + 1)
            body += '\n';
        body += lines[i];
    }
    out.body = std::string(textlines::trimmed(body, true));
    return out;
}

} // namespace ostrel
