// SPDX-License-Identifier: MIT
#include "commands/Converter.h"

#include "commands/Calculator.h"
#include "commands/CurrencyRates.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

namespace pelmora {

namespace {

using Converter::Unit;
using Converter::UnitClass;

struct UnitNames {
    Unit unit;
    std::vector<std::string_view> names;
};

// Standard definitions: the international yard and pound, the nautical mile of 1852 m, US
// customary liquid measures, the thermochemical calorie, the conventional millimetre of mercury.
const std::vector<UnitNames>& converterUnitLists() {
    static const std::vector<UnitNames> lists = {
        {{UnitClass::length, 1, 0, "m", "м"}, {"m", "м", "meter", "meters", "метр", "метра", "метров"}},
        {{UnitClass::length, 1000, 0, "km", "км"}, {"km", "км", "kilometer", "kilometers", "километр", "километров"}},
        {{UnitClass::length, 0.01, 0, "cm", "см"}, {"cm", "см", "сантиметр", "сантиметров"}},
        {{UnitClass::length, 0.001, 0, "mm", "мм"}, {"mm", "мм", "миллиметр", "миллиметров"}},
        {{UnitClass::length, 1609.344, 0, "mi", "ми"}, {"mi", "mile", "miles", "миля", "мили", "миль"}},
        {{UnitClass::length, 0.3048, 0, "ft", "фт"}, {"ft", "foot", "feet", "фут", "фута", "футов"}},
        {{UnitClass::length, 0.0254, 0, "in", "дюйм."}, {"inch", "inches", "дюйм", "дюйма", "дюймов", "\""}},
        {{UnitClass::length, 0.9144, 0, "yd", "ярд."}, {"yd", "yard", "yards", "ярд", "ярдов"}},
        {{UnitClass::length, 1852, 0, "nmi", "мор. миль"}, {"nmi", "морская"}},
        {{UnitClass::mass, 1, 0, "kg", "кг"}, {"kg", "кг", "kilo", "kilos", "килограмм", "килограммов"}},
        {{UnitClass::mass, 0.001, 0, "g", "г"}, {"g", "г", "gram", "grams", "грамм", "граммов"}},
        {{UnitClass::mass, 1e-6, 0, "mg", "мг"}, {"mg", "мг"}},
        {{UnitClass::mass, 0.45359237, 0, "lb", "фнт"}, {"lb", "lbs", "pound", "pounds", "фунт", "фунта", "фунтов"}},
        {{UnitClass::mass, 0.028349523125, 0, "oz", "унц."}, {"oz", "ounce", "ounces", "унция", "унций"}},
        {{UnitClass::mass, 1000, 0, "t", "т"}, {"t", "т", "ton", "tons", "тонна", "тонн"}},
        {{UnitClass::temperature, 1, 273.15, "°C", "°C"}, {"c", "°c", "с", "°с", "celsius", "цельсий", "цельсия"}},
        {{UnitClass::temperature, 5.0 / 9.0, 459.67 * 5.0 / 9.0, "°F", "°F"},
         {"f", "°f", "ф", "fahrenheit", "фаренгейт", "фаренгейта"}},
        {{UnitClass::temperature, 1, 0, "K", "К"}, {"k", "kelvin", "кельвин", "кельвина"}},
        {{UnitClass::volume, 1, 0, "L", "л"}, {"l", "л", "liter", "liters", "литр", "литра", "литров"}},
        {{UnitClass::volume, 0.001, 0, "mL", "мл"}, {"ml", "мл"}},
        {{UnitClass::volume, 3.785411784, 0, "gal", "гал."}, {"gal", "gallon", "gallons", "галлон", "галлонов"}},
        {{UnitClass::volume, 0.2365882365, 0, "cup", "чаш."}, {"cup", "cups", "чашка", "чашки"}},
        {{UnitClass::volume, 0.0295735295625, 0, "fl oz", "жидк. унц."}, {"floz"}},
        {{UnitClass::speed, 1 / 3.6, 0, "km/h", "км/ч"}, {"kmh", "km/h", "кмч", "км/ч"}},
        {{UnitClass::speed, 0.44704, 0, "mph", "миль/ч"}, {"mph"}},
        {{UnitClass::speed, 1, 0, "m/s", "м/с"}, {"m/s", "мс", "м/с"}},
        {{UnitClass::speed, 1852.0 / 3600.0, 0, "kn", "уз"}, {"kn", "knot", "knots", "узел", "узлов"}},
        {{UnitClass::duration, 1, 0, "s", "с"}, {"s", "sec", "secs", "second", "seconds", "с.", "сек", "секунда", "секунд"}},
        {{UnitClass::duration, 60, 0, "min", "мин"},
         {"min", "mins", "minute", "minutes", "мин", "минута", "минут", "минуты"}},
        {{UnitClass::duration, 3600, 0, "hr", "ч"}, {"h", "hr", "hrs", "hour", "hours", "ч", "час", "часа", "часов"}},
        {{UnitClass::information, 1, 0, "B", "Б"}, {"b", "byte", "bytes", "байт", "байта"}},
        {{UnitClass::information, 1e3, 0, "kB", "кБ"}, {"kb", "кб"}},
        {{UnitClass::information, 1e6, 0, "MB", "МБ"}, {"mb", "мб"}},
        {{UnitClass::information, 1e9, 0, "GB", "ГБ"}, {"gb", "гб"}},
        {{UnitClass::information, 1e12, 0, "TB", "ТБ"}, {"tb", "тб"}},
        {{UnitClass::information, 1024, 0, "KiB", "КиБ"}, {"kib"}},
        {{UnitClass::information, 1024.0 * 1024, 0, "MiB", "МиБ"}, {"mib"}},
        {{UnitClass::information, 1024.0 * 1024 * 1024, 0, "GiB", "ГиБ"}, {"gib"}},
        {{UnitClass::area, 1, 0, "m²", "м²"}, {"m2", "м2", "m²", "м²"}},
        {{UnitClass::area, 1e6, 0, "km²", "км²"}, {"km2", "км2", "km²", "км²"}},
        {{UnitClass::area, 1e4, 0, "ha", "га"}, {"ha", "га", "гектар", "гектаров"}},
        {{UnitClass::area, 4046.8564224, 0, "ac", "акр."}, {"acre", "acres", "акр", "акров"}},
        {{UnitClass::area, 0.09290304, 0, "ft²", "фт²"}, {"ft2", "ft²", "sqft"}},
        {{UnitClass::energy, 4184, 0, "kcal", "ккал"}, {"kcal", "ккал"}},
        {{UnitClass::energy, 1000, 0, "kJ", "кДж"}, {"kj", "кдж"}},
        {{UnitClass::energy, 3.6e6, 0, "kWh", "кВт⋅ч"}, {"kwh", "квтч", "квт·ч"}},
        {{UnitClass::pressure, 1e5, 0, "bar", "бар"}, {"bar", "бар"}},
        {{UnitClass::pressure, 6894.757293168361, 0, "psi", "psi"}, {"psi"}},
        {{UnitClass::pressure, 133.322387415, 0, "mmHg", "мм рт. ст."}, {"mmhg", "ммртст"}},
    };
    return lists;
}

locale_t converterCLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

std::string converterLower(const icu::UnicodeString& text) {
    icu::UnicodeString lower(text);
    lower.toLower(icu::Locale::getRoot());
    std::string out;
    lower.toUTF8String(out);
    return out;
}

std::string converterNumber(double value, Language language) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language == Language::en ? "en_US" : "ru_RU");
    const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                               .precision(icu::number::Precision::maxFraction(4))
                               .roundingMode(UNUM_ROUND_HALFEVEN)
                               .formatDouble(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return Calculator::format(value, language);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string converterMeasure(double value, const Unit& unit, Language language) {
    const std::string_view symbol = language == Language::en ? unit.englishSymbol : unit.russianSymbol;
    // Degrees sit on the number, as "72°F" is written.
    const bool attached = symbol.starts_with("°");
    return converterNumber(value, language) + (attached ? "" : " ") + std::string(symbol);
}

} // namespace

const std::map<std::string, Unit, std::less<>>& Converter::units() {
    static const auto table = [] {
        std::map<std::string, Unit, std::less<>> built;
        for (const auto& list : converterUnitLists())
            for (std::string_view name : list.names)
                built.emplace(std::string(name), list.unit);
        return built;
    }();
    return table;
}

const std::map<std::string, std::string, std::less<>>& Converter::currencies() {
    static const auto table = [] {
        const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> lists = {
            {"USD", {"usd", "$", "доллар", "доллара", "долларов", "долларах", "бакс", "баксов"}},
            {"EUR", {"eur", "€", "евро"}},
            {"RUB", {"rub", "₽", "руб", "рубль", "рубля", "рублей", "рублях", "р"}},
            {"UAH", {"uah", "₴", "грн", "гривна", "гривен", "гривнах"}},
            {"GBP", {"gbp", "£"}},
            {"JPY", {"jpy", "¥", "иена", "иен"}},
            {"CNY", {"cny", "юань", "юаней"}},
            {"CHF", {"chf"}},
            {"PLN", {"pln", "злотый", "злотых"}},
            {"KZT", {"kzt", "тенге"}},
            {"TRY", {"try", "лира", "лир"}},
            {"BYN", {"byn"}},
            {"CAD", {"cad"}},
            {"AUD", {"aud"}},
            {"SEK", {"sek"}},
            {"NOK", {"nok"}},
            {"CZK", {"czk"}},
            {"GEL", {"gel", "лари"}},
            {"AMD", {"amd"}},
            {"AED", {"aed", "дирхам"}},
            {"INR", {"inr"}},
            {"KRW", {"krw"}},
            {"BTC", {"btc"}},
        };
        std::map<std::string, std::string, std::less<>> built;
        for (const auto& [code, names] : lists)
            for (std::string_view name : names)
                built.emplace(std::string(name), std::string(code));
        return built;
    }();
    return table;
}

std::optional<Converter::Result> Converter::convert(std::string_view query, CurrencyRates& rates,
                                                    Language language) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
    UErrorCode status = U_ZERO_ERROR;
    static const char16_t* const pattern =
        u"^\\s*(-?[\\d.,]+)\\s*([^\\d\\s][^\\s]*?)\\s+(?:in|to|в|во|на|->|→|=)\\s+([^\\s]+)\\s*$";
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Outside text: a pattern that runs this long gives up instead of holding the bar.
    matcher.setTimeLimit(50, status);
    if (!matcher.matches(status) || U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString amountText = matcher.group(1, status);
    const std::string fromName = converterLower(matcher.group(2, status));
    const std::string toName = converterLower(matcher.group(3, status));
    if (U_FAILURE(status))
        return std::nullopt;

    std::string amountUtf8;
    amountText.toUTF8String(amountUtf8);
    for (char& c : amountUtf8)
        if (c == ',')
            c = '.';
    char* end = nullptr;
    const double amount = strtod_l(amountUtf8.c_str(), &end, converterCLocale());
    if (amountUtf8.empty() || end != amountUtf8.c_str() + amountUtf8.size() || !std::isfinite(amount))
        return std::nullopt;

    const auto& money = currencies();
    const auto fromCode = money.find(fromName);
    const auto toCode = money.find(toName);
    if (fromCode != money.end() && toCode != money.end()) {
        Result result;
        result.input = Calculator::format(amount, language) + " " + fromCode->second;
        const auto converted = rates.convert(amount, fromCode->second, toCode->second);
        if (converted && std::isfinite(*converted)) {
            const double rounded = std::round(*converted * 100) / 100;
            result.output = Calculator::format(rounded, language) + " " + toCode->second;
            result.value = *converted;
        } else {
            rates.refresh();
            result.output = "… " + toCode->second;
            result.value = std::numeric_limits<double>::quiet_NaN();
        }
        return result;
    }

    const auto& table = units();
    const auto from = table.find(fromName);
    const auto to = table.find(toName);
    if (from == table.end() || to == table.end() || from->second.unitClass != to->second.unitClass)
        return std::nullopt;
    const double base = amount * from->second.coefficient + from->second.constant;
    const double value = (base - to->second.constant) / to->second.coefficient;
    if (!std::isfinite(value))
        return std::nullopt;
    return Result{converterMeasure(amount, from->second, language), converterMeasure(value, to->second, language),
                  value};
}

std::optional<Converter::Result> Converter::convert(std::string_view query, CurrencyRates& rates) {
    return convert(query, rates, currentLanguage());
}

} // namespace pelmora
