// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

class CurrencyRates;

// The command bar's unit and currency answers: "10 km in mi", "72 f to c", "10 км в мили",
// "100 usd in eur". Stateless apart from the rates it asks.
namespace Converter {

struct Result {
    std::string input;  // the amount and the source unit as shown
    std::string output; // the converted amount and the target unit
    double value = 0;   // before display rounding; NaN while a currency rate is missing
};

enum class UnitClass { length, mass, temperature, volume, speed, duration, information, area, energy, pressure };

// A unit as `base = amount × coefficient + constant` in its class's base unit.
struct Unit {
    UnitClass unitClass;
    double coefficient;
    double constant;
    std::string_view englishSymbol;
    std::string_view russianSymbol;
    bool operator==(const Unit&) const = default;
};

// Every accepted unit name, lower-case, in English and Russian.
const std::map<std::string, Unit, std::less<>>& units();
// Every accepted currency name, lower-case, to its upper-case code.
const std::map<std::string, std::string, std::less<>>& currencies();

// The answer to a conversion query, or nothing when the query is none this understands.
// Currency pairs go to `rates`, and answer "… CODE" while the rate is missing. Answers are
// written for `language`: English with English symbols, every other language with Russian ones.
std::optional<Result> convert(std::string_view query, CurrencyRates& rates, Language language);
std::optional<Result> convert(std::string_view query, CurrencyRates& rates); // current language

} // namespace Converter

} // namespace pelmora
