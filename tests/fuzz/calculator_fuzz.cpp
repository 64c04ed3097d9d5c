// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a command-bar query. A calculation's value is always finite and
// writes in every language.
#include "commands/Calculator.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto value = Calculator::evaluate(query);
    if (!value)
        return 0;
    if (!std::isfinite(*value))
        std::abort();
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr})
        if (Calculator::format(*value, language).empty())
            std::abort();
    return 0;
}
