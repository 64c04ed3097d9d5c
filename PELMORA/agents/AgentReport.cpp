// SPDX-License-Identifier: MIT
#include "agents/AgentReport.h"

#include "agents/ClaudeReader.h"
#include "agents/CodexReader.h"
#include "agents/CopilotReader.h"
#include "agents/CursorReader.h"
#include "agents/OpenCodeReader.h"
#include "agents/OstrelReader.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <map>
#include <thread>

namespace pelmora {

namespace {

const char* kDot = " \u00B7 ";

std::string orDash(const std::optional<std::string>& text) { return text ? *text : "-"; }
std::string number(std::int64_t value) { return std::to_string(value); }
std::string boolean(bool value) { return value ? "true" : "false"; }

// Whole seconds of a length that may come from outside.
std::string seconds(double value) { return number(static_cast<std::int64_t>(std::trunc(clampedSeconds(value)))); }

std::string age(AgentDate from, AgentDate now) { return seconds(secondsBetween(now, from)); }

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The first count characters (code points) of a UTF-8 text.
std::string prefix(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

template <typename E> std::string rawOrDash(const std::optional<E>& value) {
    return value ? std::string(rawValue(*value)) : "-";
}

std::string chatLine(const AgentChat& chat, AgentDate now) {
    std::string state;
    if (chat.waiting)
        state = "waiting(" + chat.waitingFor.value_or("?") + ")";
    else if (chat.working)
        state = "working " + (chat.since ? age(*chat.since, now) + "s" : "");
    else
        state = "idle";
    std::string line = "  chat " + prefix(chat.id, 8) + " [" + state + "] \"" + orDash(chat.title) + "\" " +
                       orDash(chat.project) + kDot + rawOrDash(chat.surface) + kDot + orDash(chat.model) + kDot +
                       (chat.effort ? std::string(title(*chat.effort)) : "-");
    if (chat.pid)
        line += std::string(" \u00B7 pid ") + std::to_string(*chat.pid);
    return line;
}

void writeLine(std::FILE* out, const std::string& raw) {
    const std::string line = AgentReport::visible(raw);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
}

} // namespace

std::vector<std::unique_ptr<AgentReader>> AgentReport::defaultReaders() {
    std::vector<std::unique_ptr<AgentReader>> readers;
    readers.push_back(std::make_unique<ClaudeReader>());
    readers.push_back(std::make_unique<CodexReader>());
    readers.push_back(std::make_unique<CursorReader>());
    readers.push_back(std::make_unique<OpenCodeReader>());
    readers.push_back(std::make_unique<CopilotReader>());
    readers.push_back(std::make_unique<OstrelReader>());
    return readers;
}

void AgentReport::sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::vector<std::string> AgentReport::reportLines(const AgentStatus& s, AgentDate now) {
    const std::string kind(rawValue(s.kind));
    if (!s.installed)
        return {kind + ": not installed"};
    std::vector<std::string> lines;
    lines.push_back(kind + ": working=" + boolean(s.working) + " runs=" + number(s.runs) + " waiting=" +
                    boolean(s.waiting) + " model=" + orDash(s.model) +
                    " effort=" + (s.effort ? std::string(title(*s.effort)) : "-") + " surface=" + rawOrDash(s.surface));
    lines.push_back("  project=" + orDash(s.projectPath) +
                    " lastActive=" + (s.lastActive ? age(*s.lastActive, now) + "s ago" : "-"));
    for (const AgentChat& chat : s.chats)
        lines.push_back(chatLine(chat, now));
    lines.push_back("  today: tokens=" + number(s.tokensToday) + " cache=" + number(s.cacheToday) +
                    " cost=" + (s.costToday ? format("%.2f", *s.costToday) : "-") +
                    " sessions=" + number(s.sessionsToday));
    lines.push_back("  code today: +" + number(s.code.added) + " -" + number(s.code.removed) +
                    " new=" + number(s.code.filesCreated()) + " edited=" + number(s.code.filesEdited()));
    lines.push_back("  week: tokens=" + number(s.tokensWeek) + " code=+" + number(s.codeWeek.added) + " -" +
                    number(s.codeWeek.removed) + " new=" + number(s.codeWeek.filesCreated()));
    std::vector<std::pair<std::string, const SurfaceUsage*>> surfaces;
    for (const auto& [surface, usage] : s.surfaces)
        surfaces.emplace_back(std::string(rawValue(surface)), &usage);
    std::sort(surfaces.begin(), surfaces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, usage] : surfaces)
        lines.push_back("  " + name + ": tokens=" + number(usage->tokens) + " cache=" + number(usage->cache) +
                        " model=" + orDash(usage->model) + " code=+" + number(usage->code.added) + " -" +
                        number(usage->code.removed) + " new=" + number(usage->code.filesCreated()));
    return lines;
}

std::string AgentReport::statusText(const AgentStatus& s) {
    std::string chats;
    for (const AgentChat& chat : s.chats) {
        if (!chats.empty())
            chats += ' ';
        chats += prefix(chat.id, 6) + ":" + (chat.waiting ? "waiting" : chat.working ? "working" : "idle") + ":" +
                 rawOrDash(chat.effort);
    }
    return "working=" + boolean(s.working) + " runs=" + number(s.runs) + " tokens=" + number(s.tokensToday) +
           " model=" + orDash(s.model) + " chats=[" + chats + "]";
}

std::string AgentReport::watchLine(const AgentStatus& s, const std::string& text, AgentDate now) {
    return AgentTime::isoStamp(now) + " " + std::string(rawValue(s.kind)) + ": " + text +
           " since=" + (s.since ? age(*s.since, now) + "s" : "-") +
           " last=" + (s.lastActive ? age(*s.lastActive, now) + "s ago" : "-");
}

std::string AgentReport::finishLine(const AgentFinish& finish, AgentDate now) {
    return AgentTime::isoStamp(now) + " " + std::string(rawValue(finish.kind)) + " finished after " +
           seconds(finish.duration) + "s";
}

std::string AgentReport::visible(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    auto escape = [&](const char* prefix, unsigned value) {
        out += prefix;
        out += kHex[(value >> 4) & 0xF];
        out += kHex[value & 0xF];
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape("\\x", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code = byte & 0x07;
        }
        bool valid = length > 0 && i + length <= line.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(line[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (valid)
            valid = !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
                    !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valid) {
            escape("\\x", byte);
            ++i;
            continue;
        }
        if (code >= 0x80 && code <= 0x9F)
            escape("\\u00", code);
        else
            out.append(line.substr(i, length));
        i += length;
    }
    return out;
}

void AgentReport::print() {
    Environment environment;
    environment.endsProcess = true;
    print(environment);
}
void AgentReport::watch(double seconds) { watch(seconds, Environment()); }

void AgentReport::print(const Environment& env) {
    auto readers = env.makeReaders();
    const auto start = env.clock->monotonic();
    for (auto& reader : readers) {
        const AgentDate now = agentDate(env.clock->now());
        const auto [status, finishes] = reader->scan(now, true);
        for (const std::string& line : reportLines(status, now))
            writeLine(env.out, line);
    }
    const std::chrono::duration<double> elapsed = env.clock->monotonic() - start;
    writeLine(env.out, format("scanned in %.2fs", elapsed.count()));
    std::fflush(env.out);
    if (env.endsProcess) {
        // Never destroyed, not even by the exit's destructors, and still reachable from here, so a
        // leak check does not count them.
        static auto* const left = new std::vector<std::unique_ptr<AgentReader>>();
        *left = std::move(readers);
    }
}

void AgentReport::watch(double seconds, const Environment& env) {
    auto readers = env.makeReaders();
    const base::Clock& clock = *env.clock;
    if (!(seconds > 0))
        return;
    const auto end = clock.monotonic() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(std::min(seconds, 1e9)));
    std::map<AgentKind, std::string> last;
    auto lastFull = clock.monotonic();
    bool first = true;
    while (clock.monotonic() < end) {
        const auto roundStart = clock.monotonic();
        for (auto& reader : readers) {
            const AgentDate now = agentDate(clock.now());
            const auto [status, finishes] = reader->scan(now, first);
            if (!status.installed)
                continue;
            const std::string text = statusText(status);
            const auto previous = last.find(status.kind);
            const bool heartbeat = clock.monotonic() - lastFull > std::chrono::seconds{30};
            if (previous == last.end() || previous->second != text || heartbeat) {
                writeLine(env.out, watchLine(status, text, agentDate(clock.now())));
                last[status.kind] = text;
            }
            for (const AgentFinish& finish : finishes)
                writeLine(env.out, finishLine(finish, agentDate(clock.now())));
        }
        if (clock.monotonic() - lastFull > std::chrono::seconds{30})
            lastFull = clock.monotonic();
        const std::chrono::duration<double> elapsed = clock.monotonic() - roundStart;
        if (elapsed.count() > 1.0)
            writeLine(env.out, AgentTime::isoStamp(agentDate(clock.now())) + format(" slow scan: %.2fs", elapsed.count()));
        std::fflush(env.out);
        env.sleep(std::max(3.0 - elapsed.count(), 0.2));
        first = false;
    }
}

} // namespace pelmora
