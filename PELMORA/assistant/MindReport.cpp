// SPDX-License-Identifier: MIT
#include "assistant/MindReport.h"

#include "assistant/MindPhrases.h"
#include "assistant/MindText.h"
#include "spine/LanguageLocale.h"
#include "spine/Say.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace pelmora::MindReport {

namespace {

using ostrel::JSONValue;
using Clock = std::chrono::system_clock;

const JSONValue* member(const JSONValue* object, std::string_view key) {
    return object && object->isObject() ? object->find(key) : nullptr;
}

const JSONValue* objectAt(const JSONValue* object, std::string_view key) {
    const JSONValue* value = member(object, key);
    return value && value->isObject() ? value : nullptr;
}

std::optional<double> numberAt(const JSONValue* object, std::string_view key) {
    const JSONValue* value = member(object, key);
    return value && value->isNumber() ? value->asNumber() : std::nullopt;
}

double numberOr0(const JSONValue* object, std::string_view key) { return numberAt(object, key).value_or(0); }

const std::string* stringAt(const JSONValue* object, std::string_view key) {
    const JSONValue* value = member(object, key);
    return value ? value->asString() : nullptr;
}

const ostrel::JSONArray* arrayAt(const JSONValue* object, std::string_view key) {
    const JSONValue* value = member(object, key);
    return value ? value->asArray() : nullptr;
}

bool isTrue(const JSONValue* object, std::string_view key) {
    const JSONValue* value = member(object, key);
    return value && value->isBool() && value->asBool() == true;
}

// The integer part of a number shown with "%d"; one past the whole range shows as its nearest end.
std::int64_t wholePart(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string health(const JSONValue& value) {
    const JSONValue* resources = objectAt(&value, "resources");
    const double available = numberOr0(resources, "memoryAvailableGB");
    const double total = numberOr0(resources, "memoryTotalGB");
    const double cpu = numberOr0(resources, "cpuLoadPercent");
    const double diskFree = numberOr0(&value, "diskFreeGB");
    const double diskTotal = numberOr0(&value, "diskTotalGB");
    const auto battery = numberAt(resources, "batteryPercent");

    std::vector<std::string> findings;
    if (total > 0 && available < total * 0.1)
        findings.emplace_back(MindPhrases::memoryFull.text());
    if (cpu > 75)
        findings.emplace_back(MindPhrases::cpuBusy.text());
    if (const std::string* thermal = stringAt(resources, "thermal"); thermal && (*thermal == "serious" || *thermal == "critical"))
        findings.emplace_back(MindPhrases::hot.text());
    if (isTrue(resources, "onBattery") && battery && *battery < 20)
        findings.emplace_back(MindPhrases::batteryLow.text());
    if (diskTotal > 0) {
        const double share = diskTotal * 0.08;
        if (share >= 10 ? diskFree < share : diskFree < 10)
            findings.emplace_back(MindPhrases::diskLow.text());
    }

    std::vector<std::string> lines;
    lines.push_back(findings.empty() ? std::string(MindPhrases::allFine.text()) : join(findings, " "));
    lines.push_back(MindPhrases::memoryLine(available, total));
    lines.push_back(MindPhrases::cpuLine(wholePart(cpu)));
    if (diskTotal > 0)
        lines.push_back(MindPhrases::diskLine(diskFree, diskTotal));
    if (battery)
        lines.push_back(MindPhrases::batteryLine(wholePart(*battery)));

    if (const auto* top = arrayAt(&value, "topMemory")) {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < top->size() && i < 3; ++i) {
            const JSONValue& process = (*top)[i];
            const std::string* name = stringAt(&process, "name");
            if (!name)
                continue;
            entries.push_back(*name + " (" + MindPhrases::gigabytes(numberOr0(&process, "memoryMB") / 1024) + ")");
        }
        if (!entries.empty())
            lines.push_back(std::string(MindPhrases::heaviest.text()) + ": " + join(entries, ", "));
    }
    if (const auto* top = arrayAt(&value, "topCPU"); top && !top->empty()) {
        const JSONValue& first = (*top)[0];
        const std::string* name = stringAt(&first, "name");
        const auto percent = numberAt(&first, "cpuPercent");
        if (name && percent && *percent > 50)
            lines.push_back(MindPhrases::busiest(*name, *percent / 100));
    }
    return join(lines, "\n");
}

// An internet date and time: "2026-12-17T09:30:00Z" or with an offset "+02:00"; nothing else.
std::optional<Clock::time_point> parseInternetDate(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > text.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    if (zone == "Z" || zone == "z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto h = digits(20, 2), m = digits(23, 2);
        if (!h || !m || *h > 23 || *m > 59)
            return std::nullopt;
        offsetSeconds = (*h * 3600 + *m * 60) * (zone[0] == '-' ? -1 : 1);
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        auto h = digits(20, 2), m = digits(22, 2);
        if (!h || !m || *h > 23 || *m > 59)
            return std::nullopt;
        offsetSeconds = (*h * 3600 + *m * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const auto local = std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                       std::chrono::seconds(*second);
    return Clock::time_point(local - std::chrono::seconds(offsetSeconds));
}

double millis(Clock::time_point date) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

bool sameDay(Clock::time_point a, Clock::time_point b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar)
        return false;
    auto fields = [&](Clock::time_point date) {
        calendar->setTime(millis(date), status);
        return std::array<int32_t, 3>{calendar->get(UCAL_ERA, status), calendar->get(UCAL_EXTENDED_YEAR, status),
                                      calendar->get(UCAL_DAY_OF_YEAR, status)};
    };
    const auto first = fields(a);
    const auto second = fields(b);
    return U_SUCCESS(status) && first == second;
}

std::string abbreviatedDate(Clock::time_point date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(currentLanguage())));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(millis(date), text);
    return toUtf8(text);
}

std::string calendar(const JSONValue& value, const Surroundings& surroundings) {
    const auto* events = arrayAt(&value, "events");
    if (!events || events->empty())
        return std::string(surroundings.calendarGranted ? MindPhrases::noMeetings.text()
                                                        : MindPhrases::noCalendar.text());
    const Clock::time_point now = surroundings.now.value_or(Clock::now());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < events->size() && i < 8; ++i) {
        const JSONValue& event = (*events)[i];
        const std::string* title = stringAt(&event, "title");
        const std::string* start = stringAt(&event, "start");
        if (!title || !start)
            continue;
        const auto date = parseInternetDate(*start);
        if (!date)
            continue;
        std::string line = "• ";
        if (!sameDay(*date, now))
            line += abbreviatedDate(*date) + ", ";
        line += Say::time(*date);
        line += " " + *title;
        if (isTrue(&event, "online"))
            line += " · Zoom/Meet";
        else if (const std::string* location = stringAt(&event, "location"))
            line += " · " + *location;
        lines.push_back(std::move(line));
    }
    return join(lines, "\n");
}

std::string agents(const JSONValue& value) {
    const auto* list = arrayAt(&value, "agents");
    if (!list || list->empty())
        return std::string(MindPhrases::noAgents.text());
    std::vector<std::string> lines;
    for (const JSONValue& entry : *list) {
        const std::string* agent = stringAt(&entry, "agent");
        if (!agent)
            continue;
        std::optional<std::string> project;
        if (const std::string* text = stringAt(&entry, "project"))
            project = *text;
        std::optional<std::int64_t> minutes;
        if (const JSONValue* m = member(&entry, "minutes"); m && m->isNumber())
            minutes = m->asInt();
        lines.push_back("• " + MindPhrases::agentLine(*agent, isTrue(&entry, "working"), project, minutes));
    }
    return join(lines, "\n");
}

std::string clipboard(const JSONValue& value) {
    const auto* items = arrayAt(&value, "items");
    if (!items || items->empty())
        return std::string(MindPhrases::nothingCopied.text());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < items->size() && i < 8; ++i)
        if (const std::string* text = stringAt(&(*items)[i], "text"))
            lines.push_back("• " + MindText::firstCharacters(*text, 140));
    return join(lines, "\n");
}

} // namespace

std::string describe(const ostrel::ToolName& name, const ostrel::ToolOutput& output,
                     const Surroundings& surroundings) {
    const std::string& tool = name.rawValue();
    const JSONValue& value = output.value;
    if (tool == "mac.health")
        return health(value);
    if (tool == "files.sort_folder") {
        const auto* moved = arrayAt(&value, "moved");
        if (moved && !moved->empty())
            return MindPhrases::sorted(static_cast<std::int64_t>(moved->size()));
        return std::string(MindPhrases::nothingToSort.text());
    }
    if (tool == "calendar.upcoming")
        return calendar(value, surroundings);
    if (tool == "agents.status")
        return agents(value);
    if (tool == "pelmora.feature") {
        const std::string* id = stringAt(&value, "id");
        const JSONValue* on = member(&value, "on");
        if (id && on && on->isBool())
            return MindPhrases::switched(MindPhrases::featureName(*id), on->asBool().value_or(false));
        return std::string(MindPhrases::done.text());
    }
    if (tool == "clipboard.search")
        return clipboard(value);
    if (currentLanguage() == Language::en && output.summary)
        return *output.summary;
    return std::string(MindPhrases::done.text());
}

} // namespace pelmora::MindReport
