// SPDX-License-Identifier: MIT
#include "automations/AutomationFile.h"

#include "Base/Files.h"
#include "Base/FolderSweep.h"
#include "OstrelCore/JSONValue.h"
#include "host/Paths.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pelmora {

namespace {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

// Dates are kept as seconds since 2001-01-01 00:00:00 UTC, the reference the file has always used.
constexpr std::int64_t kAutomationEpochUnixSeconds = 978'307'200;

std::string automationUuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

JSONValue automationDateValue(std::chrono::system_clock::time_point date) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
    return JSONValue(static_cast<double>(micros - kAutomationEpochUnixSeconds * 1'000'000) / 1e6);
}

JSONArray automationDaysValue(const std::vector<std::int64_t>& days) {
    JSONArray out;
    for (std::int64_t day : days)
        out.push_back(JSONValue(day));
    return out;
}

// The members a trigger, a condition and a step all have.
template <typename Part> JSONObject encodedAutomationPart(const Part& part) {
    return JSONObject{{"kind", JSONValue(Part::rawValue(part.kind))},
                      {"text", JSONValue(part.text)},
                      {"label", JSONValue(part.label)},
                      {"number", JSONValue(part.number)}};
}

JSONValue encodedAutomation(const Automation& a) {
    JSONObject trigger = encodedAutomationPart(a.trigger);
    trigger.set("extensions", JSONValue(a.trigger.extensions));
    trigger.set("weekdays", JSONValue(automationDaysValue(a.trigger.weekdays)));
    JSONArray conditions;
    for (const AutomationCondition& c : a.conditions) {
        JSONObject condition = encodedAutomationPart(c);
        condition.set("id", JSONValue(automationUuidText(c.id)));
        condition.set("number2", JSONValue(c.number2));
        condition.set("weekdays", JSONValue(automationDaysValue(c.weekdays)));
        conditions.push_back(JSONValue(std::move(condition)));
    }
    JSONArray steps;
    for (const AutomationStep& s : a.steps) {
        JSONObject step = encodedAutomationPart(s);
        step.set("id", JSONValue(automationUuidText(s.id)));
        step.set("flag", JSONValue(s.flag));
        steps.push_back(JSONValue(std::move(step)));
    }
    JSONObject object{{"id", JSONValue(automationUuidText(a.id))},
                      {"name", JSONValue(a.name)},
                      {"enabled", JSONValue(a.enabled)},
                      {"trigger", JSONValue(std::move(trigger))},
                      {"conditions", JSONValue(std::move(conditions))},
                      {"steps", JSONValue(std::move(steps))},
                      {"showInIsland", JSONValue(a.showInIsland)},
                      {"runs", JSONValue(a.runs)}};
    if (a.lastRun)
        object.set("lastRun", automationDateValue(*a.lastRun));
    return JSONValue(std::move(object));
}

// Reads one object's members; the first broken rule marks the whole decode failed, and every later
// read then gives a harmless default, so callers check `failed` once at the end.
class AutomationObjectReader {
public:
    AutomationObjectReader(const JSONValue& value, bool& failed) : m_failed(failed) {
        m_object = value.asObject();
        if (!m_object)
            m_failed = true;
    }

    const JSONValue* member(std::string_view key) {
        const JSONValue* v = m_object ? m_object->find(key) : nullptr;
        if (!v || v->isNull())
            m_failed = true;
        return m_failed ? nullptr : v;
    }
    std::string text(std::string_view key) {
        const JSONValue* v = member(key);
        const std::string* s = v ? v->asString() : nullptr;
        if (!s)
            m_failed = true;
        return s ? *s : std::string();
    }
    std::int64_t integer(std::string_view key) {
        const JSONValue* v = member(key);
        return v ? integerOf(*v) : 0;
    }
    bool flag(std::string_view key) {
        const JSONValue* v = member(key);
        const auto b = v ? v->asBool() : std::nullopt;
        if (!b)
            m_failed = true;
        return b.value_or(false);
    }
    std::vector<std::int64_t> integers(std::string_view key) {
        std::vector<std::int64_t> out;
        for (const JSONValue& v : array(key))
            out.push_back(integerOf(v));
        return out;
    }
    std::span<const JSONValue> array(std::string_view key) {
        const JSONValue* v = member(key);
        const JSONArray* items = v ? v->asArray() : nullptr;
        if (!items) {
            m_failed = true;
            return {};
        }
        return {items->data(), items->size()};
    }
    QUuid uuid(std::string_view key) {
        const std::string s = text(key);
        if (m_failed)
            return {};
        // Only the 8-4-4-4-12 form; QUuid alone would also take braces and other spellings.
        bool wellFormed = s.size() == 36;
        for (std::size_t i = 0; wellFormed && i < s.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            wellFormed = dash ? s[i] == '-' : std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
        }
        const QUuid id = wellFormed ? QUuid::fromString(QLatin1String(s.data(), static_cast<qsizetype>(s.size())))
                                    : QUuid();
        if (!wellFormed || (id.isNull() && s != "00000000-0000-0000-0000-000000000000"))
            m_failed = true;
        return id;
    }
    template <typename Kind> Kind kind(std::string_view key, std::optional<Kind> (*named)(std::string_view)) {
        const std::string s = text(key);
        const std::optional<Kind> k = m_failed ? std::nullopt : named(s);
        if (!k)
            m_failed = true;
        return k.value_or(Kind{});
    }
    std::optional<std::chrono::system_clock::time_point> date(std::string_view key) {
        const JSONValue* v = m_object ? m_object->find(key) : nullptr;
        if (!v || v->isNull())
            return std::nullopt;
        const std::optional<double> seconds = v->asNumber();
        // The clock holds about 1678 to 2262; nothing outside that is a date a run could have.
        if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 8.0e9) {
            m_failed = true;
            return std::nullopt;
        }
        const auto micros = std::llround(*seconds * 1e6) + kAutomationEpochUnixSeconds * 1'000'000;
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(micros)));
    }

private:
    std::int64_t integerOf(const JSONValue& v) {
        const auto n = v.asInt();
        if (!n)
            m_failed = true;
        return n.value_or(0);
    }

    const JSONObject* m_object = nullptr;
    bool& m_failed;
};

// Reads what encodedAutomationPart writes.
template <typename Part> void decodeAutomationPart(AutomationObjectReader& r, Part& part) {
    part.kind = r.kind<typename Part::Kind>("kind", &Part::kindNamed);
    part.text = r.text("text");
    part.label = r.text("label");
    part.number = r.integer("number");
}

std::optional<Automation> decodedAutomation(const JSONValue& value) {
    bool failed = false;
    AutomationObjectReader r(value, failed);
    Automation a;
    a.id = r.uuid("id");
    a.name = r.text("name");
    a.enabled = r.flag("enabled");
    if (const JSONValue* trigger = r.member("trigger")) {
        AutomationObjectReader t(*trigger, failed);
        decodeAutomationPart(t, a.trigger);
        a.trigger.extensions = t.text("extensions");
        a.trigger.weekdays = t.integers("weekdays");
    }
    for (const JSONValue& item : r.array("conditions")) {
        AutomationObjectReader c(item, failed);
        AutomationCondition condition;
        condition.id = c.uuid("id");
        decodeAutomationPart(c, condition);
        condition.number2 = c.integer("number2");
        condition.weekdays = c.integers("weekdays");
        a.conditions.push_back(std::move(condition));
    }
    for (const JSONValue& item : r.array("steps")) {
        AutomationObjectReader s(item, failed);
        AutomationStep step;
        step.id = s.uuid("id");
        decodeAutomationPart(s, step);
        step.flag = s.flag("flag");
        a.steps.push_back(std::move(step));
    }
    a.showInIsland = r.flag("showInIsland");
    a.lastRun = r.date("lastRun");
    a.runs = r.integer("runs");
    if (failed)
        return std::nullopt;
    return a;
}

} // namespace

std::string AutomationCoding::encoded(std::span<const Automation> automations) {
    JSONArray list;
    for (const Automation& a : automations)
        list.push_back(encodedAutomation(a));
    return JSONValue(std::move(list)).serialized(true);
}

std::optional<std::vector<Automation>> AutomationCoding::decoded(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed)
        return std::nullopt;
    const JSONArray* items = parsed.value().asArray();
    if (!items)
        return std::nullopt;
    std::vector<Automation> out;
    out.reserve(items->size());
    for (const JSONValue& item : *items) {
        auto automation = decodedAutomation(item);
        if (!automation)
            return std::nullopt;
        out.push_back(std::move(*automation));
    }
    return out;
}

AutomationFile::AutomationFile(std::filesystem::path file, const base::Clock& clock)
    : m_file(std::move(file)), m_clock(clock) {}

std::filesystem::path AutomationFile::standardLocation() {
    return Paths::fromEnvironment().applicationSupport / "automations.json";
}

std::optional<std::vector<Automation>> AutomationFile::read() {
    if (const auto swept = base::sweepTemporariesOf(m_file); swept.error)
        std::fprintf(stderr, "PELMORA: the automations' folder was not swept: %s\n", swept.error->description.c_str());
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, error))) {
        m_unreadable = false;
        return std::vector<Automation>{};
    }
    const std::optional<std::string> text = base::readRegularFile(m_file);
    auto list = text ? AutomationCoding::decoded(*text) : std::nullopt;
    m_unreadable = !list.has_value();
    // Kept beside before anything can replace it; the person is told where.
    if (m_unreadable)
        if (auto moved = base::setAside(m_file, m_clock)) {
            m_setAside = *moved;
            m_unreadable = false;
        }
    return list;
}

bool AutomationFile::write(std::span<const Automation> automations) {
    const std::string text = AutomationCoding::encoded(automations);
    base::makePrivateFolders(m_file.parent_path());
    // A file that could not be read may still hold the person's automations: keep it beside.
    if (m_unreadable) {
        std::error_code error;
        if (!base::setAside(m_file, m_clock) && std::filesystem::exists(std::filesystem::symlink_status(m_file, error)))
            return false;
        m_unreadable = false;
    }
    return base::writeFileAtomically(m_file, text, 0600).ok();
}

} // namespace pelmora
