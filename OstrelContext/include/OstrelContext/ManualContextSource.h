// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextSource.h>

#include <OstrelCore/Locked.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A source whose facts its owner pushes: each push is the whole current view (typically one
// replace of the kind it feeds), delivered at once when started and returned again by refresh.
// Thread-safe; pushes are delivered one at a time, in the order of call.
class ManualContextSource final : public ContextSource {
public:
    explicit ManualContextSource(std::string name);

    std::string name() const override { return m_name; }
    // Keeps the sink, replacing an earlier one.
    void start(ContextSink sink) override;
    void stop() override;
    // The last batch pushed; empty before the first push.
    std::vector<ContextDelta> refresh() override;
    // Makes the batch the current one (replacing, not adding to, the earlier one) and, when
    // started, waits until the graph has applied it.
    void push(std::vector<ContextDelta> deltas);

private:
    struct State {
        std::optional<ContextSink> sink;
        std::vector<ContextDelta> current;
    };

    const std::string m_name;
    Locked<State> m_state;
    std::mutex m_pushing; // keeps deliveries in the order of the pushes
};

} // namespace ostrel
