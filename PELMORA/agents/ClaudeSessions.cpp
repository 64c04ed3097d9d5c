// SPDX-License-Identifier: MIT
#include "agents/ClaudeSessions.h"

#include "agents/AgentLog.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <climits>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pelmora::ClaudeSessions {

namespace {

std::optional<std::int32_t> decimal32(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "EEE MMM d HH:mm:ss yyyy" in English, read as UTC.
std::optional<AgentDate> parseStartText(const std::string& text) {
    std::istringstream words(text);
    std::string weekday, month, day, clock, year;
    std::string extra;
    if (!(words >> weekday >> month >> day >> clock >> year) || (words >> extra))
        return std::nullopt;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (std::find(std::begin(kDays), std::end(kDays), weekday) == std::end(kDays))
        return std::nullopt;
    const auto m = std::find(std::begin(kMonths), std::end(kMonths), month);
    if (m == std::end(kMonths) || clock.size() != 8 || clock[2] != ':' || clock[5] != ':' || year.size() != 4)
        return std::nullopt;
    char iso[40];
    const auto d = decimal32(day);
    if (!d || *d < 1 || *d > 31)
        return std::nullopt;
    std::snprintf(iso, sizeof iso, "%s-%02d-%02dT%sZ", year.c_str(), static_cast<int>(m - std::begin(kMonths)) + 1, *d,
                  clock.c_str());
    return AgentTime::parseText(iso);
}

} // namespace

std::vector<std::filesystem::path> folders(const std::vector<std::filesystem::path>& roots) {
    std::vector<std::filesystem::path> result;
    for (const auto& root : roots) {
        std::filesystem::path trimmed = root;
        if (!trimmed.has_filename() && trimmed.has_parent_path())
            trimmed = trimmed.parent_path();
        result.push_back(trimmed.parent_path() / "sessions");
    }
    return result;
}

std::optional<ProcessStart> processStart(const ostrel::JSONValue* value) {
    const std::string* text = value ? AgentLog::text(*value) : nullptr;
    if (!text)
        return std::nullopt;
    if (!text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t ticks = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ticks);
        if (error != std::errc() || end != text->data() + text->size())
            return std::nullopt;
        return BootTicks{ticks};
    }
    if (auto date = parseStartText(*text))
        return *date;
    return std::nullopt;
}

std::optional<Live> live(const ostrel::JSONValue& object, std::string_view fileName) {
    Live record;
    const ostrel::JSONValue* pid = object.find("pid");
    if (pid && pid->isNumber()) {
        const auto number = pid->asInt();
        if (!number || *number < INT32_MIN || *number > INT32_MAX)
            return std::nullopt;
        record.pid = static_cast<std::int32_t>(*number);
    } else {
        std::string stem(fileName);
        for (auto at = stem.find(".json"); at != std::string::npos; at = stem.find(".json"))
            stem.erase(at, 5);
        const auto parsed = decimal32(stem);
        if (!parsed)
            return std::nullopt;
        record.pid = *parsed;
    }
    if (record.pid <= 0)
        return std::nullopt;
    const std::string* sessionId = AgentLog::text(object, "sessionId");
    if (!sessionId || sessionId->empty())
        return std::nullopt;
    record.sessionId = *sessionId;
    if (AgentLog::flag(object, "spare") == true)
        return std::nullopt;
    record.cwd = AgentLog::optionalText(object, "cwd");
    record.name = AgentLog::optionalText(object, "name");
    if (record.name && record.name->empty())
        record.name.reset();
    record.named = AgentLog::optionalText(object, "nameSource") == "user";
    record.entrypoint = AgentLog::optionalText(object, "entrypoint");
    record.status = AgentLog::optionalText(object, "status");
    if (record.status == "waiting")
        record.waitingFor = AgentLog::optionalText(object, "waitingFor");
    record.started = AgentTime::parse(object.find("startedAt"));
    record.statusSince = AgentTime::parse(object.find("statusUpdatedAt"));
    if (!record.statusSince)
        record.statusSince = AgentTime::parse(object.find("updatedAt"));
    return record;
}

const std::optional<std::string>& ownPidDomain() {
    static const std::optional<std::string> domain = []() -> std::optional<std::string> {
        std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
        std::string boot;
        if (!std::getline(bootFile, boot) || boot.empty())
            return std::nullopt;
        boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
        char link[256] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        if (n <= 0)
            return std::nullopt;
        return "linux:" + boot + ":" + std::string(link, static_cast<std::size_t>(n));
    }();
    return domain;
}

std::vector<Live> read(const std::filesystem::path& folder, const Alive& isAlive,
                       const std::optional<std::string>& ownDomain, std::vector<std::string>* ended) {
    std::vector<Live> result;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return result;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (!name.ends_with(".json"))
            continue;
        const auto bytes = AgentLog::smallFile((folder / name).string());
        if (!bytes)
            continue;
        const auto object = AgentLog::object(*bytes);
        if (!object)
            continue;
        auto record = live(*object, name);
        if (!record)
            continue;
        if (const std::string* domain = AgentLog::text(*object, "pidDomain")) {
            const bool ours = ownDomain ? *domain == *ownDomain : domain->starts_with("linux:");
            if (!ours)
                continue;
        }
        if (isAlive(record->pid, processStart(object->find("procStart"))))
            result.push_back(std::move(*record));
        else if (ended)
            ended->push_back(record->sessionId);
    }
    return result;
}

std::optional<AgentDate> started(std::int32_t pid, const base::SystemReader& system) {
    const auto process = system.process(pid);
    if (!process)
        return std::nullopt;
    return agentDate(process->startTime);
}

std::optional<AgentDate> tickTime(BootTicks ticks, const base::SystemReader& system) {
    const auto boot = system.bootTime();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || perSecond <= 0)
        return std::nullopt;
    return agentDate(*boot) + std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(
                                  static_cast<double>(ticks.value) / static_cast<double>(perSecond)));
}

bool sameStart(AgentDate recorded, AgentDate real) {
    const double d = secondsBetween(recorded, real);
    if (std::fabs(d) >= 93'600)
        return false;
    const double multiple = std::round(d / 900.0); // halves away from zero
    return std::fabs(d - multiple * 900.0) < 5.0;
}

bool alive(std::int32_t pid, const std::optional<ProcessStart>& start) {
    return aliveOn(base::SystemReader(), pid, start);
}

bool aliveOn(const base::SystemReader& system, std::int32_t pid, const std::optional<ProcessStart>& start) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    if (!start)
        return true;
    const auto real = started(pid, system);
    if (!real)
        return true;
    if (const BootTicks* ticks = std::get_if<BootTicks>(&*start)) {
        // Both times come from the same boot time and tick count: another tick is another process.
        const auto recorded = tickTime(*ticks, system);
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        return !recorded || std::fabs(secondsBetween(*recorded, *real)) < 0.5 / static_cast<double>(perSecond > 0 ? perSecond : 100);
    }
    return sameStart(std::get<AgentDate>(*start), *real);
}

} // namespace pelmora::ClaudeSessions
