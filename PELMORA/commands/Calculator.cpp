// SPDX-License-Identifier: MIT
#include "commands/Calculator.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <numbers>
#include <vector>

namespace pelmora {

namespace {

// Outside text runs through these patterns; a pattern that takes longer gives up.
constexpr int32_t kCalculatorRegexTimeLimit = 50;

locale_t calculatorCLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The whole of `text` as a C-locale floating-point literal, or nothing.
std::optional<double> calculatorReadNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, calculatorCLocale());
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

bool calculatorReplace(icu::UnicodeString& text, const char16_t* pattern, const char16_t* replacement) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, 0, status);
    if (U_FAILURE(status))
        return false;
    matcher.setTimeLimit(kCalculatorRegexTimeLimit, status);
    icu::UnicodeString replaced = matcher.replaceAll(icu::UnicodeString(replacement), status);
    if (U_FAILURE(status))
        return false;
    text = replaced;
    return true;
}

bool calculatorContains(const icu::UnicodeString& text, const char16_t* pattern, bool& failed) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, 0, status);
    if (U_SUCCESS(status))
        matcher.setTimeLimit(kCalculatorRegexTimeLimit, status);
    const bool found = U_SUCCESS(status) && matcher.find(status);
    failed = U_FAILURE(status);
    return found && !failed;
}

bool calculatorIsDigit(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool calculatorIsLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }

// One evaluation: values are computed while parsing, nothing is built.
class ExpressionParser {
public:
    explicit ExpressionParser(std::vector<UChar32> chars) : m_chars(std::move(chars)) {}

    std::optional<double> run() {
        auto value = expression();
        if (!value || m_pos != m_chars.size())
            return std::nullopt;
        return value;
    }

private:
    struct DepthGuard {
        explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
        ~DepthGuard() { --m_depth; }
        int& m_depth;
    };

    UChar32 peek(std::size_t ahead = 0) const {
        return m_pos + ahead < m_chars.size() ? m_chars[m_pos + ahead] : U_SENTINEL;
    }

    std::optional<double> expression() {
        DepthGuard guard(m_depth);
        if (m_depth > Calculator::kMaxDepth)
            return std::nullopt;
        auto left = term();
        if (!left)
            return std::nullopt;
        double value = *left;
        while (peek() == '+' || peek() == '-') {
            const bool add = peek() == '+';
            ++m_pos;
            const std::size_t start = m_pos;
            auto right = term();
            if (!right)
                return std::nullopt;
            double amount = *right;
            if (relativePercent(start, m_pos))
                amount *= value;
            value = add ? value + amount : value - amount;
        }
        return value;
    }

    // "200+10%": a percent term after + or - is a share of what stands on its left.
    bool relativePercent(std::size_t start, std::size_t end) const {
        if (end <= start || m_chars[end - 1] != '%')
            return false;
        for (std::size_t i = start; i < end; ++i) {
            const UChar32 c = m_chars[i];
            if (c == '*' || c == '/' || c == '^' || c == '(')
                return false;
        }
        return true;
    }

    std::optional<double> term() {
        auto left = factor();
        if (!left)
            return std::nullopt;
        double value = *left;
        while (peek() == '*' || peek() == '/') {
            const bool multiply = peek() == '*';
            ++m_pos;
            auto right = factor();
            if (!right)
                return std::nullopt;
            value = multiply ? value * *right : value / *right;
        }
        return value;
    }

    std::optional<double> factor() {
        DepthGuard guard(m_depth);
        if (m_depth > Calculator::kMaxDepth)
            return std::nullopt;
        if (peek() == '-' || peek() == '+') {
            const bool negate = peek() == '-';
            ++m_pos;
            auto inner = factor();
            if (!inner)
                return std::nullopt;
            return negate ? -*inner : *inner;
        }
        auto base = postfix();
        if (!base)
            return std::nullopt;
        if (peek() == '^') {
            ++m_pos;
            auto exponent = factor();
            if (!exponent)
                return std::nullopt;
            return std::pow(*base, *exponent);
        }
        return base;
    }

    std::optional<double> postfix() {
        auto value = primary();
        if (!value)
            return std::nullopt;
        while (peek() == '%' || peek() == '!') {
            if (peek() == '%') {
                *value /= 100;
            } else {
                auto product = factorial(*value);
                if (!product)
                    return std::nullopt;
                *value = *product;
            }
            ++m_pos;
        }
        return value;
    }

    static std::optional<double> factorial(double n) {
        if (!(n >= 0 && n <= 170) || std::floor(n) != n)
            return std::nullopt;
        double product = 1;
        for (int k = 2; k <= static_cast<int>(n); ++k)
            product *= k;
        return product;
    }

    std::optional<double> primary() {
        if (peek() == '(') {
            ++m_pos;
            auto inner = expression();
            if (!inner || peek() != ')')
                return std::nullopt;
            ++m_pos;
            return inner;
        }
        if (calculatorIsDigit(peek()) || peek() == '.')
            return number();
        if (calculatorIsLetter(peek()))
            return name();
        return std::nullopt;
    }

    std::optional<double> number() {
        icu::UnicodeString text;
        while (calculatorIsDigit(peek()) || peek() == '.')
            text.append(m_chars[m_pos++]);
        if (peek() == 'e' && (calculatorIsDigit(peek(1)) || peek(1) == '-')) {
            text.append(m_chars[m_pos++]);
            if (peek() == '-')
                text.append(m_chars[m_pos++]);
            while (calculatorIsDigit(peek()))
                text.append(m_chars[m_pos++]);
        }
        std::string utf8;
        text.toUTF8String(utf8);
        return calculatorReadNumber(utf8);
    }

    std::optional<double> name() {
        std::string word;
        icu::UnicodeString collected;
        while (calculatorIsLetter(peek()) || calculatorIsDigit(peek()))
            collected.append(m_chars[m_pos++]);
        collected.toUTF8String(word);
        if (word == "pi")
            return std::numbers::pi;
        if (word == "e")
            return std::numbers::e;
        using Function = double (*)(double);
        static const std::vector<std::pair<std::string_view, Function>> functions = {
            {"sqrt", [](double x) { return std::sqrt(x); }},
            {"cbrt", [](double x) { return std::cbrt(x); }},
            {"sin", [](double x) { return std::sin(x); }},
            {"cos", [](double x) { return std::cos(x); }},
            {"tan", [](double x) { return std::tan(x); }},
            {"asin", [](double x) { return std::asin(x); }},
            {"acos", [](double x) { return std::acos(x); }},
            {"atan", [](double x) { return std::atan(x); }},
            {"ln", [](double x) { return std::log(x); }},
            {"log", [](double x) { return std::log10(x); }},
            {"lg", [](double x) { return std::log10(x); }},
            {"log2", [](double x) { return std::log2(x); }},
            {"exp", [](double x) { return std::exp(x); }},
            {"abs", [](double x) { return std::fabs(x); }},
            {"round", [](double x) { return std::round(x); }},
            {"floor", [](double x) { return std::floor(x); }},
            {"ceil", [](double x) { return std::ceil(x); }},
        };
        Function function = nullptr;
        for (const auto& [known, body] : functions)
            if (known == word)
                function = body;
        if (!function || peek() != '(')
            return std::nullopt;
        ++m_pos;
        auto argument = expression();
        if (!argument || peek() != ')')
            return std::nullopt;
        ++m_pos;
        return function(*argument);
    }

    std::vector<UChar32> m_chars;
    std::size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace

std::optional<double> Calculator::evaluate(std::string_view query) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
    text.toLower(icu::Locale::getRoot());
    text.findAndReplace(icu::UnicodeString(u"×"), icu::UnicodeString(u"*"));
    text.findAndReplace(icu::UnicodeString(u"÷"), icu::UnicodeString(u"/"));
    text.findAndReplace(icu::UnicodeString(u"−"), icu::UnicodeString(u"-"));
    text.findAndReplace(icu::UnicodeString(u"π"), icu::UnicodeString(u"pi"));
    if (!calculatorReplace(text, u"(\\d),(\\d)", u"$1.$2"))
        return std::nullopt;
    if (!calculatorReplace(text, u"([\\d.]+)\\s*%\\s*(of|от)\\s*", u"$1/100*"))
        return std::nullopt;
    text.findAndReplace(icu::UnicodeString(u" "), icu::UnicodeString());
    if (text.endsWith(icu::UnicodeString(u"=")))
        text.truncate(text.length() - 1);
    if (text.isEmpty())
        return std::nullopt;
    bool failed = false;
    if (!calculatorContains(text, u"[+\\-*/^%!()]|sqrt|sin|cos|tan|log|ln|pi|abs|exp|round|floor|ceil",
                            failed))
        return std::nullopt;

    std::vector<UChar32> chars;
    chars.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        chars.push_back(text.char32At(i));
    auto value = ExpressionParser(std::move(chars)).run();
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::string Calculator::format(double value, Language language) {
    const double magnitude = std::fabs(value);
    if (std::isfinite(value) && (magnitude >= 1e15 || (value != 0 && magnitude < 1e-6))) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
        if (written.ec == std::errc())
            return std::string(buffer, written.ptr);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The symbols are fixed by the program, not by the process's locale.
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale("en_US"), status);
    if (U_SUCCESS(status)) {
        symbols->setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, icu::UnicodeString(u" "));
        symbols->setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol,
                           icu::UnicodeString(language == Language::en ? u"." : u","));
        icu::DecimalFormat formatter(icu::UnicodeString(u"#,##0.##########"), symbols.release(), status);
        if (U_SUCCESS(status)) {
            formatter.setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
            icu::UnicodeString out;
            formatter.format(value, out);
            std::string utf8;
            out.toUTF8String(utf8);
            if (!utf8.empty())
                return utf8;
        }
    }
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

std::string Calculator::format(double value) { return format(value, currentLanguage()); }

} // namespace pelmora
