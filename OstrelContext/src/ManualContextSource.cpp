// SPDX-License-Identifier: MIT
#include <OstrelContext/ManualContextSource.h>

namespace ostrel {

ManualContextSource::ManualContextSource(std::string name) : m_name(std::move(name)) {}

void ManualContextSource::start(ContextSink sink)
{
    m_state.with([&](State& state) { state.sink = std::move(sink); });
}

void ManualContextSource::stop()
{
    m_state.with([](State& state) { state.sink.reset(); });
}

std::vector<ContextDelta> ManualContextSource::refresh()
{
    return m_state.with([](const State& state) { return state.current; });
}

void ManualContextSource::push(std::vector<ContextDelta> deltas)
{
    std::lock_guard order(m_pushing);
    const auto sink = m_state.with([&](State& state) {
        state.current = deltas;
        return state.sink;
    });
    // Delivered outside the state's lock: the graph may ask for a refresh meanwhile.
    if (sink)
        sink->send(deltas);
}

} // namespace ostrel
