// SPDX-License-Identifier: MIT
#include "automations/AutomationEngine.h"

#include "Base/Files.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace pelmora {

std::string AutomationEngine::clock(std::int64_t minutes) {
    const std::int64_t hours = minutes / 60 - (minutes / 1440) * 24;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes % 60));
    return text;
}

int AutomationEngine::weekday(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local.tm_wday == 0 ? 7 : local.tm_wday;
}

std::string AutomationEngine::expand(std::string_view typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    typed = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);

    std::string path(typed);
    if (path == "~" || path.starts_with("~/"))
        path = base::homeFolder() + path.substr(1);

    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && absolute) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? std::string(typed) : out;
}

} // namespace pelmora
