// SPDX-License-Identifier: MIT
#include <OstrelRouter/Sensitivity.h>

namespace ostrel {

std::optional<Sensitivity> sensitivityFromNumber(std::int64_t number)
{
    if (number < 0 || number > 2)
        return std::nullopt;
    return static_cast<Sensitivity>(number);
}

} // namespace ostrel
