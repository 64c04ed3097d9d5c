// SPDX-License-Identifier: MIT
#include <OstrelRuntime/Journal.h>

#include <array>
#include <charconv>
#include <ctime>
#include <functional>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 5> decisionTexts{"automatic", "plan", "approved", "declined", "refused"};
constexpr std::array<std::string_view, 5> statusTexts{"succeeded", "failed", "cancelled", "refused", "undone"};

template <typename E, std::size_t N>
std::optional<E> fromText(const std::array<std::string_view, N>& texts, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == raw)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// "2026-12-16T21:45:41Z": UTC, whole seconds (earlier times rounded down).
std::string isoTime(base::WallTime time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    if (!::gmtime_r(&seconds, &parts))
        return "1970-01-01T00:00:00Z";
    char text[40];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

std::optional<base::WallTime> parseIsoTime(std::string_view text)
{
    // Exactly the written form: YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + digits, value);
        if (error != std::errc() || end != first + digits || *first == '-' || *first == '+')
            return std::nullopt;
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1
        || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

// An optional text member: absent or null is nothing; any other kind fails.
bool optionalText(const JSONValue& json, std::string_view key, std::optional<std::string>& out)
{
    const JSONValue* value = json.find(key);
    if (!value || value->isNull())
        return true;
    if (const std::string* text = value->asString()) {
        out = *text;
        return true;
    }
    return false;
}

OstrelError badEntry(std::string_view key)
{
    return OstrelError::invalidValue("journal entry: \"" + std::string(key) + "\" is missing or of the wrong kind");
}

void mixJournal(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

std::string_view rawValue(Journal::Decision decision) { return decisionTexts[static_cast<std::size_t>(decision)]; }
std::string_view rawValue(Journal::Status status) { return statusTexts[static_cast<std::size_t>(status)]; }

std::optional<Journal::Decision> journalDecisionFromRawValue(std::string_view raw)
{
    return fromText<Journal::Decision>(decisionTexts, raw);
}

std::optional<Journal::Status> journalStatusFromRawValue(std::string_view raw)
{
    return fromText<Journal::Status>(statusTexts, raw);
}

JSONValue Journal::Entry::toJSON() const
{
    JSONObject object{
        {"time", isoTime(time)},
        {"callID", callID},
        {"tool", tool.toJSON()},
        {"agent", agent},
        {"tainted", tainted},
        {"risk", ostrel::toJSON(risk)},
        {"decision", std::string(rawValue(decision))},
        {"status", std::string(rawValue(status))},
        {"milliseconds", milliseconds},
        {"arguments", arguments},
    };
    if (taskID)
        object.set("taskID", *taskID);
    if (summary)
        object.set("summary", *summary);
    if (error)
        object.set("error", *error);
    return object;
}

Result<Journal::Entry> Journal::Entry::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("journal entry: not an object");
    Entry entry;
    const std::string* time = json["time"].asString();
    auto parsedTime = time ? parseIsoTime(*time) : std::nullopt;
    if (!parsedTime)
        return badEntry("time");
    entry.time = *parsedTime;

    struct TextField {
        std::string_view key;
        std::string* target;
    };
    for (const auto& [key, target] : {TextField{"callID", &entry.callID}, TextField{"agent", &entry.agent},
                                      TextField{"arguments", &entry.arguments}}) {
        const std::string* text = json[key].asString();
        if (!text)
            return badEntry(key);
        *target = *text;
    }
    const std::string* tool = json["tool"].asString();
    if (!tool)
        return badEntry("tool");
    entry.tool = ToolName(*tool);

    const auto tainted = json["tainted"].asBool();
    if (!tainted)
        return badEntry("tainted");
    entry.tainted = *tainted;
    auto risk = riskFromJSON(json["risk"]);
    if (!risk)
        return badEntry("risk");
    entry.risk = *risk;
    const std::string* decision = json["decision"].asString();
    const auto decided = decision ? journalDecisionFromRawValue(*decision) : std::nullopt;
    if (!decided)
        return badEntry("decision");
    entry.decision = *decided;
    const std::string* status = json["status"].asString();
    const auto ended = status ? journalStatusFromRawValue(*status) : std::nullopt;
    if (!ended)
        return badEntry("status");
    entry.status = *ended;
    const auto milliseconds = json["milliseconds"].asInt();
    if (!milliseconds)
        return badEntry("milliseconds");
    entry.milliseconds = *milliseconds;

    if (!optionalText(json, "taskID", entry.taskID))
        return badEntry("taskID");
    if (!optionalText(json, "summary", entry.summary))
        return badEntry("summary");
    if (!optionalText(json, "error", entry.error))
        return badEntry("error");
    return entry;
}

std::size_t Journal::Entry::hash() const
{
    const std::hash<std::string> text;
    auto optionalHash = [&](const std::optional<std::string>& value) { return value ? text(*value) : 0x51ed; };
    std::size_t seed = std::hash<base::WallTime::rep>{}(time.time_since_epoch().count());
    mixJournal(seed, optionalHash(taskID));
    mixJournal(seed, text(callID));
    mixJournal(seed, text(tool.rawValue()));
    mixJournal(seed, text(agent));
    mixJournal(seed, tainted ? 1 : 2);
    mixJournal(seed, static_cast<std::size_t>(risk));
    mixJournal(seed, static_cast<std::size_t>(decision));
    mixJournal(seed, static_cast<std::size_t>(status));
    mixJournal(seed, std::hash<std::int64_t>{}(milliseconds));
    mixJournal(seed, text(arguments));
    mixJournal(seed, optionalHash(summary));
    mixJournal(seed, optionalHash(error));
    return seed;
}

} // namespace ostrel
