// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmora::AgentPricing {

// US dollars per million tokens at the providers' list prices.
struct Rate {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;
    double cacheWriteHour = 0; // 0: one-hour writes are charged at cacheWrite
    bool operator==(const Rate&) const = default;
};

Rate claude(std::string_view model);
Rate openAI(std::string_view model);
double cost(const Rate& rate, std::int64_t input, std::int64_t output, std::int64_t cacheRead,
            std::int64_t cacheWrite, std::int64_t cacheWriteHour);

} // namespace pelmora::AgentPricing
