// SPDX-License-Identifier: MIT
// Dates, versions and numbers in running text turned into words.
#include "voice/SpokenPatterns.h"
#include "voice/SpokenText.h"

#include "spine/Phrase.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

using spokenpass::Groups;
using spokenpass::PassRewrite;
using spokenpass::unicode;
using spokenpass::utf8;
using Gender = SpokenText::Gender;
using Inflection = SpokenText::Inflection;

bool figureSlavic(Language language) { return language == Language::ru || language == Language::uk; }

icu::UnicodeString figureMonthAlternation(Language language) {
    icu::UnicodeString out;
    for (std::string_view month : SpokenText::months(language)) {
        if (!out.isEmpty())
            out += u'|';
        out += unicode(month);
    }
    return out;
}

// ASCII digits only, at most nine of them; anything else does not parse.
std::optional<std::int64_t> figureInteger(const icu::UnicodeString& digits) {
    if (digits.isEmpty() || digits.length() > 9)
        return std::nullopt;
    std::int64_t value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::optional<int> figureDay(const std::optional<icu::UnicodeString>& group) {
    if (!group)
        return std::nullopt;
    const std::optional<std::int64_t> day = figureInteger(*group);
    if (!day || *day < 1 || *day > 31)
        return std::nullopt;
    return static_cast<int>(*day);
}

std::string_view figureMinusWord(Language language) {
    static constexpr Phrase minus{"minus", "минус", "мінус", "moins"};
    return minus.text(language);
}

std::string_view figureDecimalWord(Language language) {
    static constexpr Phrase point{"point", "и", "і", "virgule"};
    return point.text(language);
}

bool figureAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool figureLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }
bool figureSpaceOrNoBreak(char32_t c) { return c == U' ' || c == U'\u00A0'; }

bool figureGroupSeparator(char32_t c, Language language) {
    if (language == Language::en)
        return c == U',';
    return c == U' ' || c == U'\u00A0' || c == U'\u202F';
}

bool figureDecimalSeparator(char32_t c, Language language) {
    return c == U'.' || (language != Language::en && c == U',');
}

std::u32string figureWide(const icu::UnicodeString& text) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(text.char32At(i)));
    return out;
}

icu::UnicodeString figureNarrow(std::u32string_view text) {
    icu::UnicodeString out;
    for (char32_t c : text)
        out.append(static_cast<UChar32>(c));
    return out;
}

std::u32string figureWide(std::string_view text) { return figureWide(unicode(text)); }

// The units' marks as characters, in the order of the table.
const std::vector<std::vector<std::u32string>>& figureWideMarks() {
    static const std::vector<std::vector<std::u32string>> marks = [] {
        std::vector<std::vector<std::u32string>> out;
        for (const SpokenText::Unit& unit : SpokenText::units()) {
            out.emplace_back();
            for (std::string_view mark : unit.marks)
                out.back().push_back(figureWide(mark));
        }
        return out;
    }();
    return marks;
}

std::string figureLower(std::u32string_view word) {
    icu::UnicodeString text = figureNarrow(word);
    text.toLower(icu::Locale::getRoot());
    return utf8(text);
}

std::string figureDigitWords(std::u32string_view digits, Language language) {
    std::string out;
    for (char32_t digit : digits) {
        if (!out.empty())
            out += ' ';
        out += SpokenText::words(digit - U'0', language);
    }
    return out;
}

// Reads the numbers of a text one by one; see numbers().
class FigureReader {
public:
    FigureReader(std::u32string text, Language language) : text_(std::move(text)), language_(language) {}

    std::u32string read() {
        std::size_t i = 0;
        while (i < text_.size()) {
            if (startsNumber(i))
                i = number(i);
            else
                out_.push_back(text_[i++]);
        }
        return std::move(out_);
    }

private:
    char32_t at(std::size_t i) const { return i < text_.size() ? text_[i] : U'\0'; }

    bool startsNumber(std::size_t i) const {
        if (!figureAsciiDigit(text_[i]))
            return false;
        if (i == 0)
            return true;
        const char32_t before = text_[i - 1];
        return !figureLetter(before) && !figureAsciiDigit(before);
    }

    std::size_t digitRun(std::size_t i) const {
        while (i < text_.size() && figureAsciiDigit(text_[i]))
            ++i;
        return i;
    }

    const SpokenText::Unit* unitBefore() {
        std::size_t end = out_.size(); // the output without one trailing space
        if (end > 0 && out_[end - 1] == U' ')
            --end;
        if (end == 0 || figureLetter(out_[end - 1]))
            return nullptr;
        const std::string mark = utf8(figureNarrow(std::u32string_view(out_).substr(end - 1, 1)));
        for (const SpokenText::Unit& unit : SpokenText::units()) {
            if (!unit.before || !unit.forms.contains(language_))
                continue;
            for (std::string_view candidate : unit.marks) {
                if (candidate != mark)
                    continue;
                out_.erase(end - 1);
                if (!out_.empty() && out_.back() != U' ')
                    out_.push_back(U' ');
                return &unit;
            }
        }
        return nullptr;
    }

    // The unit written after the number at `i`, and where reading goes on after its mark.
    std::pair<const SpokenText::Unit*, std::size_t> unitAfter(std::size_t i) const {
        std::size_t from = i;
        if (const char32_t c = at(i); c == U' ' || c == U'\u00A0' || c == U'\u202F')
            ++from;
        const std::u32string_view window = std::u32string_view(text_).substr(std::min(from, text_.size()), 8);
        const std::vector<SpokenText::Unit>& units = SpokenText::units();
        for (std::size_t u = 0; u < units.size(); ++u) {
            const SpokenText::Unit& unit = units[u];
            if (!unit.forms.contains(language_))
                continue;
            for (const std::u32string& mark : figureWideMarks()[u]) {
                if (!window.starts_with(mark))
                    continue;
                const std::u32string_view rest = window.substr(mark.size());
                if (rest.empty() || !figureLetter(rest.front()))
                    return {&unit, from + mark.size()};
            }
        }
        return {nullptr, i};
    }

    std::optional<std::string> nextWord(std::size_t i) const {
        while (i < text_.size() && figureSpaceOrNoBreak(text_[i]))
            ++i;
        const std::size_t start = i;
        while (i < text_.size() && figureLetter(text_[i]))
            ++i;
        if (i == start)
            return std::nullopt;
        return figureLower(std::u32string_view(text_).substr(start, i - start));
    }

    std::optional<std::string> previousWord() const {
        std::size_t end = out_.size();
        while (end > 0 && figureSpaceOrNoBreak(out_[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && figureLetter(out_[start - 1]))
            --start;
        if (start == end)
            return std::nullopt;
        return figureLower(std::u32string_view(out_).substr(start, end - start));
    }

    std::size_t number(std::size_t i) {
        // The figure as written: integer digits, then groups of three, then a fraction.
        std::size_t end = digitRun(i);
        std::u32string integer = text_.substr(i, end - i);
        while (end < text_.size() && figureGroupSeparator(text_[end], language_) && figureAsciiDigit(at(end + 1)) &&
               figureAsciiDigit(at(end + 2)) && figureAsciiDigit(at(end + 3)) && !figureAsciiDigit(at(end + 4))) {
            integer.append(text_, end + 1, 3);
            end += 4;
        }
        std::u32string fraction;
        char32_t decimalMark = U',';
        if (end < text_.size() && figureDecimalSeparator(text_[end], language_) && figureAsciiDigit(at(end + 1))) {
            decimalMark = text_[end];
            const std::size_t fractionEnd = digitRun(end + 1);
            fraction = text_.substr(end + 1, fractionEnd - end - 1);
            end = fractionEnd;
        }
        // Too long to be said as a number: the digits, as written but for the group separators.
        if (integer.size() > 9) {
            copyAsWritten(std::nullopt, integer, decimalMark, fraction);
            return end;
        }

        const SpokenText::Unit* unit = unitBefore();
        const bool unitWasBefore = unit != nullptr;

        std::optional<char32_t> sign;
        std::string signWords;
        if (!out_.empty()) {
            const char32_t last = out_.back();
            const bool signCharacter = last == U'-' || last == U'\u2212' || last == U'+';
            const bool standsAlone = out_.size() == 1 || out_[out_.size() - 2] == U' ' || out_[out_.size() - 2] == U'(';
            if (signCharacter && standsAlone) {
                sign = last;
                out_.pop_back();
                signWords = std::string(last == U'+' ? SpokenText::plusWord(language_) : figureMinusWord(language_)) + " ";
            }
        }

        std::size_t after = end;
        if (!unitWasBefore) {
            const auto [found, next] = unitAfter(end);
            unit = found;
            after = next;
        }
        if (!unit && figureLetter(at(end))) {
            copyAsWritten(sign, integer, decimalMark, fraction);
            return end;
        }

        const std::int64_t n = *figureInteger(figureNarrow(integer));
        Gender gender = Gender::masculine;
        bool accusative = false;
        std::optional<std::string> next;
        if (unit) {
            gender = unit->genderIn(language_);
        } else {
            next = nextWord(end);
            gender = next ? SpokenText::gender(*next, language_) : Gender::masculine;
            accusative = figureSlavic(language_) && gender == Gender::feminine &&
                         (next->ends_with("у") || next->ends_with("ю"));
        }
        const std::optional<std::string> previous = previousWord();
        Inflection inflection = SpokenText::inflection(previous, next, language_);
        if (unit && inflection != Inflection::genitive)
            inflection = Inflection::nominative;
        const bool half = fraction == U"5";
        if (!fraction.empty() && !half)
            inflection = Inflection::nominative;

        std::string spoken;
        if (fraction.empty()) {
            spoken = SpokenText::words(n, language_, gender, accusative, inflection);
        } else if (half) {
            switch (language_) {
            case Language::en:
                spoken = SpokenText::words(n, language_) + " and a half";
                break;
            case Language::ru:
                spoken = SpokenText::words(n, language_, gender, false, inflection) + " с половиной";
                break;
            case Language::uk:
                spoken = SpokenText::words(n, language_, gender, false, inflection) + " з половиною";
                break;
            case Language::fr:
                spoken = SpokenText::words(n, language_, gender) +
                         (gender == Gender::feminine ? " et demie" : " et demi");
                break;
            }
        } else {
            spoken = SpokenText::words(n, language_) + " " + std::string(figureDecimalWord(language_)) + " ";
            if (fraction.front() == U'0' || fraction.size() >= 3)
                spoken += figureDigitWords(fraction, language_);
            else
                spoken += SpokenText::words(*figureInteger(figureNarrow(fraction)), language_);
        }
        spoken = signWords + spoken;
        if (unit)
            spoken += " " + std::string(unitWord(*unit, n, !fraction.empty(), inflection));
        out_ += figureWide(spoken);
        return after;
    }

    std::string_view unitWord(const SpokenText::Unit& unit, std::int64_t n, bool hasFraction,
                              Inflection inflection) const {
        const std::vector<std::string_view>& forms = unit.forms.at(language_);
        const auto form = [&](std::size_t index) { return forms[std::min(index, forms.size() - 1)]; };
        if (language_ == Language::en)
            return form(!hasFraction && n == 1 ? 0 : 1);
        if (language_ == Language::fr)
            return form(!hasFraction && (n == 0 || n == 1) ? 0 : 1);
        const std::int64_t d = n % 10, h = n % 100;
        const bool endsInOne = d == 1 && h != 11;
        if (inflection == Inflection::genitive && forms.size() >= 4)
            return form(!hasFraction && endsInOne ? 3 : 2);
        if (hasFraction && forms.size() >= 4)
            return form(3);
        if (endsInOne)
            return form(0);
        if (d >= 2 && d <= 4 && (h < 12 || h > 14))
            return form(1);
        return form(2);
    }

    // A figure that is not said: its digits go out as written, group separators left out.
    void copyAsWritten(std::optional<char32_t> sign, const std::u32string& integer, char32_t decimalMark,
                       const std::u32string& fraction) {
        if (sign)
            out_.push_back(*sign);
        out_ += integer;
        if (!fraction.empty()) {
            out_.push_back(decimalMark);
            out_ += fraction;
        }
    }

    std::u32string text_;
    Language language_;
    std::u32string out_;
};

} // namespace

namespace spokenpass {

icu::UnicodeString dates(const icu::UnicodeString& text, Language language) {
    PassRewrite rewrite(text);
    const icu::UnicodeString months = figureMonthAlternation(language);
    if (language == Language::en) {
        rewrite.replace(u"(" + months + u")\\s+(\\d{1,2})(?:st|nd|rd|th)?(?![\\d\\p{L}])", false,
                  [](const Groups& g) -> std::optional<icu::UnicodeString> {
                      const std::optional<int> day = figureDay(g[2]);
                      if (!day)
                          return std::nullopt;
                      return *g[1] + u" " + unicode(SpokenText::englishOrdinal(*day));
                  });
        rewrite.replace(
                  u"(?<![\\d\\p{L}])(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?(" + months + u")(?!\\p{L})", false,
                  [](const Groups& g) -> std::optional<icu::UnicodeString> {
                      const std::optional<int> day = figureDay(g[1]);
                      if (!day)
                          return std::nullopt;
                      return u"the " + unicode(SpokenText::englishOrdinal(*day)) + u" of " + *g[2];
                  });
        return rewrite.result();
    }
    if (language == Language::fr) {
        rewrite.replace(u"(?<![\\d\\p{L}])1(?:er)?(?=\\s+(?:" + months + u")(?!\\p{L}))", true,
                  [](const Groups&) -> std::optional<icu::UnicodeString> { return icu::UnicodeString(u"premier"); });
        return rewrite.result();
    }
    const bool russian = language == Language::ru;
    const icu::UnicodeString prepositions = russian ? u"до|с|со|после|от|около|для" : u"до|з|із|від|після|близько|для";
    rewrite.replace(u"(?<![\\p{L}\\d])(?:(" + prepositions + u")\\s+)?(\\d{1,2})(?=\\s+(?:" + months + u")(?!\\p{L}))",
              true, [language](const Groups& g) -> std::optional<icu::UnicodeString> {
                  const std::optional<int> day = figureDay(g[2]);
                  if (!day)
                      return std::nullopt;
                  icu::UnicodeString spoken;
                  if (g[1])
                      spoken = *g[1] + u" ";
                  return spoken + unicode(SpokenText::dayOrdinal(*day, language, g[1].has_value()));
              });
    const icu::UnicodeString yearWords = russian ? u"(году|года|год|г\\.)" : u"(році|року|рік|р\\.)";
    // The year of a whole date (5 мая 2024 г.) is in the genitive; a year alone (в 2024 г.) in the
    // locative. The written-out abbreviation follows that.
    rewrite.replace(u"(?<![\\d\\p{L}])(?:((?i:" + months + u"))\\s+)?(1[89]\\d\\d|20\\d\\d)\\s*" + yearWords +
                        u"(?!\\p{L})",
              false, [language, russian](const Groups& g) -> std::optional<icu::UnicodeString> {
                  const std::optional<std::int64_t> year = figureInteger(*g[2]);
                  if (!year)
                      return std::nullopt;
                  std::string word = utf8(*g[3]);
                  if (word == "г." || word == "р.")
                      word = g[1] ? (russian ? "года" : "року") : (russian ? "году" : "році");
                  icu::UnicodeString spoken = g[1] ? *g[1] + u" " : icu::UnicodeString();
                  return spoken + unicode(SpokenText::yearOrdinal(static_cast<int>(*year), language, word) + " " + word);
              });
    return rewrite.result();
}

icu::UnicodeString versions(const icu::UnicodeString& text, Language language) {
    PassRewrite rewrite(text);
    const Replacement spokenVersion = [language](const Groups& g) -> std::optional<icu::UnicodeString> {
        icu::UnicodeString spoken;
        const icu::UnicodeString separator = unicode(" " + std::string(spokenpass::dotWord(language)) + " ");
        const icu::UnicodeString& version = *g[1];
        int32_t start = 0;
        while (start <= version.length()) {
            int32_t dot = version.indexOf(u'.', start);
            if (dot < 0)
                dot = version.length();
            if (dot > start) {
                if (!spoken.isEmpty())
                    spoken += separator;
                // A piece too long to say (or in another script's digits) is copied, as the
                // numbers pass copies such a number: it is never read as zero.
                const icu::UnicodeString piece = version.tempSubString(start, dot - start);
                const std::optional<std::int64_t> value = figureInteger(piece);
                spoken += value ? unicode(SpokenText::words(*value, language)) : piece;
            }
            start = dot + 1;
        }
        return spoken;
    };
    // A version glued to a word (v1.2.3) is spoken after a space, so the word stays a word of its own.
    rewrite.replace(u"(?<=\\p{L})(\\d+(?:\\.\\d+){2,3})(?![\\d.,]*\\d)", false,
                    [&spokenVersion](const Groups& g) -> std::optional<icu::UnicodeString> {
                        std::optional<icu::UnicodeString> spoken = spokenVersion(g);
                        if (spoken)
                            spoken->insert(0, u' ');
                        return spoken;
                    });
    rewrite.replace(u"(?<![\\d.,])(\\d+(?:\\.\\d+){2,3})(?![\\d.,]*\\d)", false, spokenVersion);
    return rewrite.result();
}

icu::UnicodeString numbers(const icu::UnicodeString& text, Language language) {
    return figureNarrow(FigureReader(figureWide(text), language).read());
}

} // namespace spokenpass

std::string SpokenText::dates(std::string_view text, Language language) {
    return utf8(spokenpass::dates(unicode(text), language));
}

std::string SpokenText::versions(std::string_view text, Language language) {
    return utf8(spokenpass::versions(unicode(text), language));
}

std::string SpokenText::numbers(std::string_view text, Language language) {
    return utf8(spokenpass::numbers(unicode(text), language));
}

std::string_view SpokenText::plusWord(Language language) {
    return figureSlavic(language) ? "плюс" : "plus";
}

SpokenText::Gender SpokenText::gender(std::string_view word, Language language) {
    for (std::string_view stem : feminine(language))
        if (word.starts_with(stem))
            return Gender::feminine;
    for (std::string_view stem : neuter(language))
        if (word.starts_with(stem))
            return Gender::neuter;
    return Gender::masculine;
}

} // namespace pelmora
