// SPDX-License-Identifier: MIT
#include "system/PowerProbe.h"

#include "platform/Shell.h"

#include <OstrelCore/JSONValue.h>

#include <charconv>
#include <cmath>

namespace pelmora::PowerProbe {

namespace {

constexpr std::string_view blanks = " \t";

std::string_view trim(std::string_view text) {
    auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find_first_of(separators, at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at)
            parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::optional<int> decimal(std::string_view word) {
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || word.empty())
        return std::nullopt;
    return value;
}

std::optional<ostrel::JSONValue> json(std::string_view text) {
    auto parsed = ostrel::JSONValue::parse(trim(text));
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

} // namespace

PowerReading parsePmset(std::string_view text) {
    PowerReading reading;
    constexpr std::string_view phrase = "sleep prevented by ";
    for (std::string_view raw : split(text, "\n")) {
        const std::string_view line = trim(raw);
        auto words = split(line, blanks);
        if (words.size() < 2)
            continue;
        if (words[0] == "SleepDisabled") {
            reading.sleepDisabled = words[1] == "1";
        } else if (words[0] == "sleep") {
            reading.sleepMinutes = decimal(words[1]);
            auto start = line.find(phrase);
            if (start == std::string_view::npos)
                continue;
            start += phrase.size();
            auto close = line.find(')', start);
            if (close == std::string_view::npos)
                continue;
            std::vector<std::string> holders;
            for (std::string_view piece : split(line.substr(start, close - start), ",")) {
                piece = trim(piece);
                if (!piece.empty())
                    holders.emplace_back(piece);
            }
            reading.holders = std::move(holders);
        }
    }
    return reading;
}

std::optional<PowerReading> parseLogind(std::string_view loadState, std::string_view inhibitors, std::string_view idle) {
    auto state = json(loadState);
    auto list = json(inhibitors);
    if (!state || !list || !(*state)["data"].asString() || !(*list)["data"].isArray())
        return std::nullopt;
    PowerReading reading;
    reading.sleepDisabled = *(*state)["data"].asString() == "masked";
    // Each inhibitor: what, who, why, mode, uid, pid. Only a blocking one holds sleep off.
    if (const auto* entries = (*list)["data"][0].asArray()) {
        for (const auto& entry : *entries) {
            const std::string* what = entry[0].asString();
            const std::string* who = entry[1].asString();
            const std::string* mode = entry[3].asString();
            if (!what || !who || !mode || *mode != "block")
                continue;
            for (std::string_view kind : split(*what, ":"))
                if (kind == "sleep") {
                    reading.holders.push_back(*who);
                    break;
                }
        }
    }
    // Two lines: the idle action, then the idle time in microseconds.
    auto lines = split(idle, "\n");
    if (lines.size() >= 2) {
        auto action = json(lines[0]);
        auto after = json(lines[1]);
        const std::string* name = action ? (*action)["data"].asString() : nullptr;
        auto micro = after ? (*after)["data"].asNumber() : std::nullopt;
        if (name && micro) {
            const bool sleeps = *name == "suspend" || *name == "hibernate" || *name == "hybrid-sleep" ||
                                *name == "suspend-then-hibernate";
            reading.sleepMinutes = sleeps ? static_cast<int>(std::llround(*micro / 60e6)) : 0;
        }
    }
    return reading;
}

std::optional<PowerReading> read(const std::string& busctl, double timeout) {
    auto ask = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        arguments.insert(arguments.begin(), "--json=short");
        auto output = Shell::run(busctl, arguments, timeout);
        if (!output || output->status != 0)
            return std::nullopt;
        return output->text;
    };
    auto loadState = ask({"get-property", "org.freedesktop.systemd1", "/org/freedesktop/systemd1/unit/sleep_2etarget",
                          "org.freedesktop.systemd1.Unit", "LoadState"});
    if (!loadState)
        return std::nullopt;
    auto inhibitors = ask({"call", "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors"});
    if (!inhibitors)
        return std::nullopt;
    auto idle = ask({"get-property", "org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "IdleAction", "IdleActionUSec"});
    return parseLogind(*loadState, *inhibitors, idle.value_or(""));
}

} // namespace pelmora::PowerProbe
