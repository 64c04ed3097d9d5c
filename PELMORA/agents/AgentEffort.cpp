// SPDX-License-Identifier: MIT
#include "agents/AgentEffort.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pelmora {

namespace {
struct SurfaceNames {
    std::string_view raw, title;
};
constexpr std::array<SurfaceNames, 4> kSurfaces = {{
    {"terminal", "Terminal"}, {"vscode", "VS Code"}, {"cursor", "Cursor"}, {"desktop", "App"}}};

struct EffortNames {
    std::string_view raw, title;
    int bars;
};
constexpr std::array<EffortNames, 7> kEfforts = {{{"minimal", "Minimal", 1},
                                                  {"low", "Low", 1},
                                                  {"medium", "Medium", 2},
                                                  {"high", "High", 3},
                                                  {"xhigh", "Extra high", 4},
                                                  {"max", "Max", 5},
                                                  {"ultra", "Ultra", 5}}};
} // namespace

std::string_view rawValue(AgentSurface surface) { return kSurfaces[static_cast<std::size_t>(surface)].raw; }
std::string_view title(AgentSurface surface) { return kSurfaces[static_cast<std::size_t>(surface)].title; }

std::optional<AgentSurface> agentSurfaceFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kSurfaces.size(); ++i)
        if (kSurfaces[i].raw == raw)
            return static_cast<AgentSurface>(i);
    return std::nullopt;
}

std::string_view rawValue(AgentEffort effort) { return kEfforts[static_cast<std::size_t>(effort)].raw; }
std::string_view title(AgentEffort effort) { return kEfforts[static_cast<std::size_t>(effort)].title; }
int bars(AgentEffort effort) { return kEfforts[static_cast<std::size_t>(effort)].bars; }

std::optional<AgentEffort> agentEffortFromRaw(std::string_view raw) {
    for (AgentEffort effort : kAllAgentEfforts)
        if (rawValue(effort) == raw)
            return effort;
    return std::nullopt;
}

std::optional<AgentEffort> agentEffortFromWords(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    // Lower-case and keep letters only, Unicode-aware.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(*text);
    icu::UnicodeString letters;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (u_isalpha(c))
            letters.append(u_tolower(c));
        i += U16_LENGTH(c);
    }
    std::string word;
    letters.toUTF8String(word);
    if (word == "minimal" || word == "min")
        return AgentEffort::minimal;
    if (word == "low")
        return AgentEffort::low;
    if (word == "medium" || word == "med")
        return AgentEffort::medium;
    if (word == "high")
        return AgentEffort::high;
    if (word == "xhigh" || word == "extrahigh" || word == "veryhigh")
        return AgentEffort::xhigh;
    if (word == "max" || word == "maximum")
        return AgentEffort::max;
    if (word == "ultra")
        return AgentEffort::ultra;
    return std::nullopt;
}

} // namespace pelmora
