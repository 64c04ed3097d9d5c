// SPDX-License-Identifier: MIT
#include "agents/AgentPricing.h"

#include <string>

namespace pelmora::AgentPricing {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

} // namespace

Rate claude(std::string_view model) {
    const std::string m = lower(model);
    if (has(m, "fable-5-1") || has(m, "mythos-5-1"))
        return {10, 50, 0.25, 12.5, 20};
    if (has(m, "fable") || has(m, "mythos"))
        return {10, 50, 1.0, 12.5, 20};
    if (has(m, "opus")) {
        if (has(m, "opus-5-5"))
            return {4, 20, 0.2, 5, 8};
        if (has(m, "opus-4-1") || has(m, "opus-4-2025") || has(m, "opus-4@") || has(m, "3-opus") ||
            m.ends_with("opus-4"))
            return {15, 75, 1.5, 18.75, 30};
        return {5, 25, 0.5, 6.25, 10};
    }
    if (has(m, "sonnet")) {
        if (has(m, "sonnet-5"))
            return {2, 10, 0.2, 2.5, 4};
        return {3, 15, 0.30000000000000004, 3.75, 6};
    }
    if (has(m, "haiku")) {
        if (has(m, "haiku-4"))
            return {1, 5, 0.1, 1.25, 2};
        if (has(m, "3-5"))
            return {0.8, 4, 0.08000000000000002, 1, 1.6};
        return {0.25, 1.25, 0.025, 0.3125, 0.5};
    }
    return {3, 15, 0.30000000000000004, 3.75, 6};
}

Rate openAI(std::string_view model) {
    const std::string m = lower(model);
    if (has(m, "mini"))
        return {0.25, 2, 0.025, 0.25, 0};
    if (has(m, "nano"))
        return {0.05, 0.4, 0.005, 0.05, 0};
    return {1.25, 10, 0.125, 1.25, 0};
}

double cost(const Rate& rate, std::int64_t input, std::int64_t output, std::int64_t cacheRead,
            std::int64_t cacheWrite, std::int64_t cacheWriteHour) {
    const double hourRate = rate.cacheWriteHour > 0 ? rate.cacheWriteHour : rate.cacheWrite;
    const double base = ((static_cast<double>(input) * rate.input + static_cast<double>(output) * rate.output) +
                         static_cast<double>(cacheRead) * rate.cacheRead) +
                        static_cast<double>(cacheWrite) * rate.cacheWrite;
    return (static_cast<double>(cacheWriteHour) * hourRate + base) / 1'000'000.0;
}

} // namespace pelmora::AgentPricing
