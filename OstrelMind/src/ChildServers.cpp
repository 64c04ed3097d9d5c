// SPDX-License-Identifier: MIT
#include <OstrelMind/ChildServers.h>
#include <OstrelMind/LocalModelRuntime.h>

#include <OstrelCore/Locked.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ostrel {

namespace {

// Never destroyed: detached threads that end or reap servers may still reach them while the
// process exits.
Locked<std::set<std::int32_t>>& registry()
{
    static auto* pids = new Locked<std::set<std::int32_t>>;
    return *pids;
}

Locked<std::size_t>& installed()
{
    static auto* count = new Locked<std::size_t>{0};
    return *count;
}

void endAtExit()
{
    std::vector<std::int32_t> servers;
    for (std::int32_t pid : registry().current())
        if (LocalModelRuntime::isServer(pid))
            servers.push_back(pid);
    for (std::int32_t pid : servers)
        ::kill(pid, SIGTERM);
    for (int turn = 0; turn < 10; ++turn) {
        bool any = false;
        for (std::int32_t pid : servers)
            any = any || LocalModelRuntime::isServer(pid);
        if (!any)
            break;
        ::usleep(100'000);
    }
    for (std::int32_t pid : servers)
        if (LocalModelRuntime::isServer(pid))
            ::kill(pid, SIGKILL);
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

template <typename Number>
std::optional<Number> number(std::string_view digits)
{
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    Number value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

void ChildServers::add(std::int32_t pid)
{
    registry().with([pid](auto& pids) { pids.insert(pid); });
    const bool first = installed().with([](std::size_t& count) {
        if (count > 0)
            return false;
        count = 1;
        return true;
    });
    if (first)
        std::atexit(endAtExit);
}

void ChildServers::remove(std::int32_t pid)
{
    registry().with([pid](auto& pids) { pids.erase(pid); });
}

std::set<std::int32_t> ChildServers::pids() { return registry().current(); }

std::size_t ChildServers::installations() { return installed().current(); }

std::optional<ServerRecord> ServerRecord::parse(std::string_view text)
{
    text = trimmed(text);
    const std::size_t lineEnd = text.find('\n');
    auto pid = number<std::int32_t>(trimmed(text.substr(0, lineEnd)));
    if (!pid)
        return std::nullopt;
    ServerRecord record;
    record.pid = *pid;
    if (lineEnd == std::string_view::npos)
        return record;
    std::istringstream rest{std::string(text.substr(lineEnd + 1))};
    std::string started, starter, starterStarted, extra;
    if (rest >> started >> starter >> starterStarted && !(rest >> extra)) {
        auto a = number<std::uint64_t>(started);
        auto b = number<std::int32_t>(starter);
        auto c = number<std::uint64_t>(starterStarted);
        if (a && b && c) {
            record.started = a;
            record.starter = b;
            record.starterStarted = c;
        }
    }
    return record;
}

std::string ServerRecord::text() const
{
    std::string out = std::to_string(pid) + "\n";
    if (started && starter && starterStarted)
        out += std::to_string(*started) + " " + std::to_string(*starter) + " " + std::to_string(*starterStarted) + "\n";
    return out;
}

std::optional<ServerRecord> ServerRecord::of(std::int32_t pid)
{
    auto server = ProcessFacts::of(pid);
    auto self = ProcessFacts::of(static_cast<std::int32_t>(::getpid()));
    if (!server || !self)
        return std::nullopt;
    return ServerRecord{pid, server->started, static_cast<std::int32_t>(::getpid()), self->started};
}

std::optional<ProcessFacts> ProcessFacts::of(std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in)
        return std::nullopt;
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything, spaces and parentheses included.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> words;
    for (std::string word; fields >> word;)
        words.push_back(word);
    constexpr std::size_t parentField = 1, startField = 19; // counted from the state field
    if (words.size() <= startField)
        return std::nullopt;
    auto parent = number<std::int32_t>(words[parentField]);
    auto started = number<std::uint64_t>(words[startField]);
    if (!parent || !started)
        return std::nullopt;
    return ProcessFacts{*parent, *started};
}

} // namespace ostrel
