// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextDelta.h>
#include <OstrelContext/ContextNode.h>
#include <OstrelContext/ContextSnapshot.h>
#include <OstrelContext/ContextSource.h>

#include <Base/Clock.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Pulse;

// The engine's bounded store of what it currently knows: facts by id, directed edges between
// stored facts, and the sources that feed them. Batches of changes are applied whole; incoming
// facts are masked for secrets and cut to size; each kind is kept under its limit by evicting
// the lightest and then oldest facts; every batch that changes something raises the version by
// one and is announced as "context.changed" on the bus. Nothing is stored on disk.
//
// Thread-safe: apply and the reading operations run on the graph's serial executor, one at a
// time and in the order of call. add, refresh and stop call the sources on the caller's thread,
// so batches that sources push meanwhile are applied in between. Nothing fails.
class ContextGraph {
public:
    // The most facts of a kind the graph keeps; a kind without an entry is unbounded, and a
    // limit of 0 or below keeps none.
    using Limits = std::map<ContextNode::Kind, std::int64_t>;
    // 431 facts in all.
    static const Limits& defaultLimits();

    // `clock` gives the time at which refresh purges expired facts.
    ContextGraph(std::shared_ptr<Pulse> pulse, Limits limits, const base::Clock& clock = base::SystemClock::shared());
    ~ContextGraph();
    ContextGraph(const ContextGraph&) = delete;
    ContextGraph& operator=(const ContextGraph&) = delete;

    // The number of batches so far that changed something.
    std::int64_t version();
    // Applies the deltas in order as one batch and gives the version after it.
    std::int64_t apply(std::vector<ContextDelta> deltas);
    // Keeps the source and starts it with a sink of its own.
    void add(std::shared_ptr<ContextSource> source);
    // Asks every source for its view at the same time, applies all answers as one batch, then
    // purges the facts expired by now.
    void refresh();
    // Stops every source in the order they were added and forgets them; facts and edges stay.
    void stop();
    // Removes, as one batch, every fact whose expiry is at or before `now`.
    void purgeExpired(base::WallTime now);

    std::optional<ContextNode> node(const std::string& id);
    // Heaviest first, then newest first; all kinds when none is given.
    std::vector<ContextNode> nodes(std::optional<ContextNode::Kind> kind = std::nullopt);
    // The stored facts at the far end of the edges that touch the id, in both directions,
    // only edges with that relation when one is given.
    std::vector<ContextNode> neighbors(const std::string& id, const std::optional<std::string>& relation = std::nullopt);
    std::size_t count();
    ContextSnapshot snapshot();

private:
    struct Core;
    std::shared_ptr<Core> m_core; // shared weakly with the sinks
};

} // namespace ostrel
