// SPDX-License-Identifier: MIT
#include "spine/L10n.h"
#include "spine/CopyTable.h"
#include "spine/TextFormat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pelmora {

std::span<const CopyEntry> copyEntries(Language language) {
    switch (language) {
    case Language::en:
        return copyEntriesEnglish();
    case Language::ru:
        return copyEntriesRussian();
    case Language::uk:
        return copyEntriesUkrainian();
    case Language::fr:
        return copyEntriesFrench();
    }
    return {};
}

CopyTable::CopyTable(std::span<const CopyEntry> entries) {
    for (const auto& entry : entries) {
        auto index = static_cast<std::size_t>(entry.key);
        if (index >= kCopyCount)
            continue;
        if (!m_texts[index])
            ++m_size;
        m_texts[index] = entry.text;
    }
}

std::optional<std::string_view> CopyTable::find(Copy key) const {
    auto index = static_cast<std::size_t>(key);
    if (index >= kCopyCount)
        return std::nullopt;
    return m_texts[index];
}

const CopyTable* copyTable(Language language) {
    static const std::array<CopyTable, 4> tables = {
        CopyTable(copyEntries(Language::en)), CopyTable(copyEntries(Language::ru)),
        CopyTable(copyEntries(Language::uk)), CopyTable(copyEntries(Language::fr))};
    auto index = static_cast<std::size_t>(language);
    return index < tables.size() ? &tables[index] : nullptr;
}

std::string_view resolveCopy(Copy key, const CopyTable* language, const CopyTable* english) {
    if (language) {
        if (auto text = language->find(key))
            return *text;
    }
    if (english) {
        if (auto text = english->find(key))
            return *text;
    }
    return rawValue(key);
}

namespace L10n {

std::string_view text(Copy key, Language language) {
    return resolveCopy(key, copyTable(language), copyTable(Language::en));
}

std::string format(Copy key, Language language, std::span<const std::string> arguments) {
    std::vector<FormatArgument> values(arguments.begin(), arguments.end());
    return formatText(text(key, language), values, language);
}

std::string format(Copy key, Language language, std::initializer_list<std::string_view> arguments) {
    std::vector<FormatArgument> values(arguments.begin(), arguments.end());
    return formatText(text(key, language), values, language);
}

namespace {

struct DurationUnits {
    std::string_view hours;
    std::string_view minutes;
    std::string_view seconds;
    std::string_view gap;
};

DurationUnits unitsOf(Language language) {
    switch (language) {
    case Language::ru:
        return {"ч", "мин", "с", " "};
    case Language::uk:
        return {"год", "хв", "с", " "};
    case Language::fr:
        return {"h", "min", "s", " "};
    case Language::en:
        break;
    }
    return {"h", "m", "s", ""};
}

std::int64_t wholeSeconds(double seconds) {
    double rounded = std::round(seconds);
    if (!(rounded > 0))
        return 0;
    if (rounded >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<std::int64_t>(rounded);
}

std::string part(std::int64_t count, std::string_view gap, std::string_view unit) {
    std::string out = std::to_string(count);
    out += gap;
    out += unit;
    return out;
}

} // namespace

std::string duration(double seconds, Language language) {
    const DurationUnits units = unitsOf(language);
    const std::int64_t whole = wholeSeconds(seconds);
    const std::int64_t hours = whole / 3600;
    const std::int64_t rest = whole - hours * 3600;
    const std::int64_t minutes = rest / 60;
    if (hours == 0)
        return rest < 60 ? part(rest, units.gap, units.seconds)
                         : part(minutes, units.gap, units.minutes);
    if (rest < 60)
        return part(hours, units.gap, units.hours);
    return part(hours, units.gap, units.hours) + " " + part(minutes, units.gap, units.minutes);
}

} // namespace L10n

} // namespace pelmora
