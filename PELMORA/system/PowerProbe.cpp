// SPDX-License-Identifier: MIT
#include "system/PowerProbe.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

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

void parseLogindConfig(std::string_view text, IdleSetting& setting) {
    for (std::string_view raw : split(text, "\n")) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
        if (key == "IdleAction" && !value.empty())
            setting.action = std::string(value);
        else if (key == "IdleActionSec")
            if (auto seconds = parseTimeSpan(value))
                setting.seconds = *seconds;
    }
}

std::optional<double> parseTimeSpan(std::string_view text) {
    static const std::pair<std::string_view, double> units[] = {
        {"usec", 1e-6}, {"us", 1e-6},    {"msec", 1e-3},   {"ms", 1e-3},     {"seconds", 1},   {"second", 1},
        {"sec", 1},     {"s", 1},        {"minutes", 60},  {"minute", 60},   {"min", 60},      {"m", 60},
        {"hours", 3600}, {"hour", 3600}, {"hr", 3600},     {"h", 3600},      {"days", 86400},  {"day", 86400},
        {"d", 86400},   {"weeks", 604800}, {"week", 604800}, {"w", 604800}};
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    double total = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at == text.size())
            break;
        double number = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
        if (error != std::errc{} || number < 0)
            return std::nullopt;
        at = static_cast<std::size_t>(end - text.data());
        while (at < text.size() && text[at] == ' ')
            ++at;
        std::size_t unitEnd = at;
        while (unitEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[unitEnd])))
            ++unitEnd;
        const std::string_view unit = text.substr(at, unitEnd - at);
        double scale = 0;
        if (unit.empty())
            scale = 1; // a bare number is seconds
        for (const auto& [name, factor] : units)
            if (unit == name)
                scale = factor;
        if (scale == 0)
            return std::nullopt;
        total += number * scale;
        at = unitEnd;
    }
    return total;
}

int idleMinutes(const IdleSetting& setting) {
    const std::string& action = setting.action;
    const bool sleeps = action == "suspend" || action == "hibernate" || action == "hybrid-sleep" ||
                        action == "suspend-then-hibernate";
    return sleeps ? static_cast<int>(std::llround(setting.seconds / 60)) : 0;
}

std::optional<std::string> parseInhibitor(std::string_view text) {
    std::string_view what, who, mode;
    for (std::string_view line : split(text, "\n")) {
        if (line.starts_with("WHAT="))
            what = line.substr(5);
        else if (line.starts_with("WHO="))
            who = line.substr(4);
        else if (line.starts_with("MODE="))
            mode = line.substr(5);
    }
    if (mode != "block" || who.empty())
        return std::nullopt;
    for (std::string_view kind : split(what, ":"))
        if (kind == "sleep")
            return std::string(who);
    return std::nullopt;
}

std::optional<long> parseIdleInhibitor(std::string_view text) {
    std::string_view what, mode, pid;
    for (std::string_view line : split(text, "\n")) {
        if (line.starts_with("WHAT="))
            what = line.substr(5);
        else if (line.starts_with("MODE="))
            mode = line.substr(5);
        else if (line.starts_with("PID="))
            pid = line.substr(4);
    }
    if (mode != "block" || pid.empty())
        return std::nullopt;
    long value = 0;
    for (char c : pid) {
        if (c < '0' || c > '9' || value > 1'000'000'000)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        return std::nullopt;
    for (std::string_view kind : split(what, ":"))
        if (kind == "idle")
            return value;
    return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

std::optional<std::string> slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

bool masked(const fs::path& root, const char* unit) {
    for (const char* folder : {"etc/systemd/system", "run/systemd/system"}) {
        std::error_code error;
        auto target = fs::read_symlink(root / folder / unit, error);
        if (!error && target == "/dev/null")
            return true;
    }
    return false;
}

} // namespace

std::optional<PowerReading> read(const fs::path& root) {
    std::error_code error;
    // The same test as sd_booted(): without systemd there are no such settings to read.
    if (!fs::is_directory(root / "run/systemd/system", error))
        return std::nullopt;
    PowerReading reading;
    reading.sleepDisabled = masked(root, "sleep.target") || masked(root, "suspend.target");

    // The main file, then the drop-ins in file-name order; a drop-in in /etc hides one of
    // the same name in /run, which hides one in /usr/lib.
    IdleSetting idle;
    if (auto text = slurp(root / "etc/systemd/logind.conf"))
        parseLogindConfig(*text, idle);
    std::map<std::string, fs::path> dropIns;
    for (const char* folder : {"usr/lib/systemd/logind.conf.d", "run/systemd/logind.conf.d", "etc/systemd/logind.conf.d"})
        for (fs::directory_iterator it(root / folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".conf")
                dropIns[it->path().filename().string()] = it->path();
    for (const auto& [name, path] : dropIns)
        if (auto text = slurp(path))
            parseLogindConfig(*text, idle);
    reading.sleepMinutes = idleMinutes(idle);

    // logind's inhibitors, oldest first (their names count up).
    std::vector<std::pair<std::string, fs::path>> inhibitors;
    error.clear();
    for (fs::directory_iterator it(root / "run/systemd/inhibit", error), end; !error && it != end; it.increment(error))
        if (it->path().extension() != ".ref" && it->is_regular_file(error))
            inhibitors.emplace_back(it->path().filename().string(), it->path());
    std::sort(inhibitors.begin(), inhibitors.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    for (const auto& [name, path] : inhibitors)
        if (auto text = slurp(path))
            if (auto who = parseInhibitor(*text))
                reading.holders.push_back(std::move(*who));
    return reading;
}

bool displayHeldByOthers(long self, const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root / "run/systemd/inhibit", error), end; !error && it != end; it.increment(error))
        if (it->path().extension() != ".ref" && it->is_regular_file(error))
            if (auto text = slurp(it->path()))
                if (auto pid = parseIdleInhibitor(*text); pid && *pid != self)
                    return true;
    return false;
}

} // namespace pelmora::PowerProbe
