// SPDX-License-Identifier: MIT
#include <OstrelMind/MemoryPressure.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

namespace ostrel {

namespace {

// The avg10 figure of the line that begins with `kind` ("some" or "full").
std::optional<double> average10(std::string_view text, std::string_view kind)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(kind) || line.size() == kind.size() || line[kind.size()] != ' ')
            continue;
        const std::size_t at = line.find("avg10=");
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view digits = line.substr(at + 6);
        digits = digits.substr(0, digits.find(' '));
        double value = 0;
        auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || stop != digits.data() + digits.size())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

class StopOnDrop final : public MemoryPressure::Subscription {
public:
    explicit StopOnDrop(std::stop_source stop) : m_stop(std::move(stop)) {}
    ~StopOnDrop() override { m_stop.request_stop(); }

private:
    std::stop_source m_stop;
};

} // namespace

KernelMemoryPressure::KernelMemoryPressure(std::filesystem::path root, std::chrono::milliseconds interval,
                                           std::shared_ptr<Sleeper> sleeper)
    : m_file(std::move(root) / "proc/pressure/memory"), m_interval(interval), m_sleeper(std::move(sleeper))
{
    if (!m_sleeper)
        m_sleeper = std::shared_ptr<Sleeper>(&SystemSleeper::shared(), [](Sleeper*) {});
}

KernelMemoryPressure::Level KernelMemoryPressure::level(std::string_view text)
{
    if (average10(text, "full").value_or(0) >= 5.0)
        return Level::critical;
    if (average10(text, "some").value_or(0) >= 10.0)
        return Level::warning;
    return Level::normal;
}

KernelMemoryPressure::Level KernelMemoryPressure::current() const
{
    std::ifstream in(m_file);
    if (!in)
        return Level::normal;
    std::ostringstream text;
    text << in.rdbuf();
    return level(text.str());
}

std::unique_ptr<MemoryPressure::Subscription> KernelMemoryPressure::watch(std::function<void()> handler)
{
    std::stop_source stop;
    // The thread keeps what it reads from; the subscription only asks it to end.
    auto self = std::make_shared<KernelMemoryPressure>(*this);
    // Pressure already there when the watch begins is not news.
    std::thread([self, handler = std::move(handler), token = stop.get_token(), previous = current()]() mutable {
        while (!token.stop_requested()) {
            if (!self->m_sleeper->sleepUntil(self->m_sleeper->clock().monotonic() + self->m_interval, token))
                return;
            const Level now = self->current();
            if (now != Level::normal && previous == Level::normal && !token.stop_requested())
                handler();
            previous = now;
        }
    }).detach();
    return std::make_unique<StopOnDrop>(std::move(stop));
}

struct ManualMemoryPressure::Entry {
    std::function<void()> handler;
};

namespace {

class ManualSubscription final : public MemoryPressure::Subscription {
public:
    using Remove = std::function<void()>;
    explicit ManualSubscription(Remove remove) : m_remove(std::move(remove)) {}
    ~ManualSubscription() override { m_remove(); }

private:
    Remove m_remove;
};

} // namespace

std::unique_ptr<MemoryPressure::Subscription> ManualMemoryPressure::watch(std::function<void()> handler)
{
    auto entry = std::make_shared<Entry>(Entry{std::move(handler)});
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->entries.push_back(entry);
    }
    return std::make_unique<ManualSubscription>([shared = m_shared, raw = entry.get()] {
        std::lock_guard lock(shared->mutex);
        std::erase_if(shared->entries, [raw](const auto& e) { return e.get() == raw; });
    });
}

void ManualMemoryPressure::trigger()
{
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(m_shared->mutex);
        entries = m_shared->entries;
    }
    for (const auto& entry : entries)
        entry->handler();
}

std::size_t ManualMemoryPressure::watchers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->entries.size();
}

} // namespace ostrel
