// SPDX-License-Identifier: MIT
#include <OstrelMemory/Memory.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace ostrel {

namespace {

void mix(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// About ±292 years of nanoseconds fit the clock; stay well inside.
constexpr double kSecondsLimit = 9.0e9;

using Days = std::chrono::sys_days;

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string_view Memory::name(Kind kind) noexcept
{
    switch (kind) {
    case Kind::fact: return "fact";
    case Kind::preference: return "preference";
    case Kind::episode: return "episode";
    case Kind::note: return "note";
    }
    return "fact";
}

std::optional<Memory::Kind> Memory::kindNamed(std::string_view name) noexcept
{
    for (const Kind kind : allKinds)
        if (Memory::name(kind) == name)
            return kind;
    return std::nullopt;
}

std::size_t Memory::hash() const noexcept
{
    std::size_t seed = std::hash<std::int64_t>{}(id);
    mix(seed, static_cast<std::size_t>(kind));
    mix(seed, std::hash<std::string>{}(text));
    for (const auto& tag : tags)
        mix(seed, std::hash<std::string>{}(tag));
    mix(seed, tags.size());
    mix(seed, std::hash<std::string>{}(source));
    mix(seed, (trusted ? 1u : 0u) | (pinned ? 2u : 0u));
    mix(seed, std::hash<base::WallTime::rep>{}(created.time_since_epoch().count()));
    mix(seed, std::hash<base::WallTime::rep>{}(used.time_since_epoch().count()));
    mix(seed, std::hash<std::int64_t>{}(uses));
    mix(seed, expires ? std::hash<base::WallTime::rep>{}(expires->time_since_epoch().count()) + 1 : 0);
    return seed;
}

std::size_t MemoryHit::hash() const noexcept
{
    std::size_t seed = memory.hash();
    mix(seed, std::hash<double>{}(score == 0 ? 0.0 : score));
    return seed;
}

JSONValue Memory::toJSON() const
{
    JSONArray tagValues;
    for (const auto& tag : tags)
        tagValues.emplace_back(tag);
    JSONObject object{
        {"id", id},
        {"kind", std::string(name(kind))},
        {"text", text},
        {"tags", std::move(tagValues)},
        {"source", source},
        {"trusted", trusted},
        {"pinned", pinned},
        {"created", iso8601(created)},
        {"used", iso8601(used)},
        {"uses", uses},
    };
    if (expires)
        object.set("expires", iso8601(*expires));
    return object;
}

Result<Memory> Memory::fromJSON(const JSONValue& json)
{
    auto bad = [](const char* member) {
        return OstrelError::invalidValue(std::string("memory: \"") + member + "\" is missing or of the wrong type");
    };
    if (!json.isObject())
        return OstrelError::invalidValue("memory: not a JSON object");
    Memory memory;
    const auto id = json["id"].asInt();
    if (!id)
        return bad("id");
    memory.id = *id;
    const std::string* kindName = json["kind"].asString();
    const auto kind = kindName ? kindNamed(*kindName) : std::nullopt;
    if (!kind)
        return bad("kind");
    memory.kind = *kind;
    const std::string* text = json["text"].asString();
    if (!text)
        return bad("text");
    memory.text = *text;
    const JSONArray* tags = json["tags"].asArray();
    if (!tags)
        return bad("tags");
    for (const auto& tag : *tags) {
        if (!tag.isString())
            return bad("tags");
        memory.tags.push_back(*tag.asString());
    }
    const std::string* source = json["source"].asString();
    if (!source)
        return bad("source");
    memory.source = *source;
    const auto trusted = json["trusted"].asBool();
    const auto pinned = json["pinned"].asBool();
    if (!trusted)
        return bad("trusted");
    if (!pinned)
        return bad("pinned");
    memory.trusted = *trusted;
    memory.pinned = *pinned;
    auto time = [&](const char* member) -> std::optional<base::WallTime> {
        const std::string* value = json[member].asString();
        return value ? parseISO8601(*value) : std::nullopt;
    };
    const auto created = time("created");
    const auto used = time("used");
    if (!created)
        return bad("created");
    if (!used)
        return bad("used");
    memory.created = *created;
    memory.used = *used;
    const auto uses = json["uses"].asInt();
    if (!uses)
        return bad("uses");
    memory.uses = *uses;
    if (const JSONValue* expires = json.find("expires"); expires && !expires->isNull()) {
        memory.expires = time("expires");
        if (!memory.expires)
            return bad("expires");
    }
    return memory;
}

double secondsSince1970(base::WallTime time) noexcept
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

base::WallTime wallTimeFromSeconds(double seconds) noexcept
{
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -kSecondsLimit, kSecondsLimit);
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

std::string iso8601(base::WallTime time)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(seconds - day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<base::WallTime> parseISO8601(std::string_view text)
{
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-'
        || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::chrono::nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        long long scale = 100'000'000;
        const std::size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            scale /= 10;
        }
        if (at == first)
            return std::nullopt;
    }
    std::chrono::minutes offset{0};
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const auto hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (!hours || !minutes || text[at + 3] != ':' || *hours > 23 || *minutes > 59)
            return std::nullopt;
        offset = std::chrono::hours(*hours) + std::chrono::minutes(*minutes);
        if (text[at] == '-')
            offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    const auto local = Days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute)
                       + std::chrono::seconds(*second);
    const double seconds = static_cast<double>((local - offset).time_since_epoch().count());
    if (std::abs(seconds) >= kSecondsLimit)
        return wallTimeFromSeconds(seconds);
    return wallTimeFromSeconds(seconds) + std::chrono::duration_cast<base::WallTime::duration>(fraction);
}

} // namespace ostrel
