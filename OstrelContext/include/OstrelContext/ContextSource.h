// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextDelta.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The channel through which a source hands batches of changes to the graph. The graph makes one
// per source; it refers to the graph weakly, so deliveries after the graph is gone do nothing.
// May be called from any thread; returns when the graph has applied the batch, so the batches
// of one caller arrive in the order sent.
struct ContextSink {
    std::function<void(const std::vector<ContextDelta>&)> deliver;

    void send(const std::vector<ContextDelta>& deltas) const
    {
        if (deliver)
            deliver(deltas);
    }
};

// A feeder of the context graph. The graph calls start when the source is added, stop when the
// graph stops, and refresh at any time (from a thread of its own, alongside other sources), also
// while the source is pushing through its sink.
class ContextSource {
public:
    virtual ~ContextSource() = default;

    // Written into the `source` field of the facts it makes ("mac.device", "pelmora.selection").
    virtual std::string name() const = 0;
    // From now on the source may push batches through the sink at any time.
    virtual void start(ContextSink sink) { (void)sink; }
    virtual void stop() {}
    // The source's whole current view, typically one replace per kind it feeds.
    virtual std::vector<ContextDelta> refresh() = 0;
};

} // namespace ostrel
