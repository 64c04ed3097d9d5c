// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextGraph.h>

#include "ContextWeight.h"

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Locked.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Redactor.h>
#include <OstrelCore/SerialExecutor.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace ostrel {

namespace {

constexpr std::size_t titleLimit = 300;
constexpr std::size_t attributeLimit = 20'000;
constexpr std::size_t announcedLimit = 50;
using contextweight::ellipsis;
using contextweight::weightKey;

// Heaviest, then newest first; the id settles the rest so the order is always the same.
bool heavierFirst(const ContextNode& a, const ContextNode& b)
{
    if (weightKey(a.weight) != weightKey(b.weight))
        return weightKey(a.weight) > weightKey(b.weight);
    if (a.updated != b.updated)
        return a.updated > b.updated;
    return a.id < b.id;
}

std::string cut(std::string_view text, std::size_t limit, bool mark)
{
    std::size_t total = 0;
    const std::size_t bytes = characterPrefix(text, limit, &total);
    if (total <= limit)
        return std::string(text);
    std::string out(text.substr(0, bytes));
    if (mark)
        out.append(ellipsis);
    return out;
}

// Secrets masked, the title and top-level texts cut to size. Attributes are masked as one object
// so that a value stored under a key that names a secret is masked too.
ContextNode sanitized(ContextNode node)
{
    node.title = cut(Redactor::redact(node.title), titleLimit, false);
    JSONValue masked = Redactor::redact(JSONValue(std::move(node.attributes)));
    node.attributes = masked.asObject() ? std::move(*masked.asObject()) : JSONObject();
    JSONObject attributes;
    for (const auto& [key, value] : node.attributes) {
        if (const std::string* text = value.asString())
            attributes.set(key, cut(*text, attributeLimit, true));
        else
            attributes.set(key, value);
    }
    node.attributes = std::move(attributes);
    return node;
}

} // namespace

struct ContextGraph::Core {
    Core(std::shared_ptr<Pulse> pulse, Limits limits, const base::Clock& clock)
        : pulse(std::move(pulse)), limits(std::move(limits)), clock(clock)
    {
    }

    template <typename Body>
    auto serially(Body body) -> decltype(body())
    {
        return executor.runAndWait(std::move(body));
    }

    std::int64_t applyNow(const std::vector<ContextDelta>& deltas);
    void upsert(ContextNode node, std::set<std::string>& changed, std::set<ContextNode::Kind>& touched);
    bool removeNode(const std::string& id);
    void dropDanglingEdges();
    void enforceLimits(const std::set<ContextNode::Kind>& kinds, std::set<std::string>& changed);
    std::vector<ContextNode> sortedNodes(std::optional<ContextNode::Kind> kind) const;

    // Read and changed only on the executor.
    std::int64_t version = 0;
    std::map<std::string, ContextNode> nodes;
    std::set<ContextEdge> edges; // in snapshot order

    const std::shared_ptr<Pulse> pulse;
    const Limits limits;
    const base::Clock& clock;
    Locked<std::vector<std::shared_ptr<ContextSource>>> sources;
    SerialExecutor executor{"ostrel-context"}; // last: drained before the state goes
};

void ContextGraph::Core::upsert(ContextNode incoming, std::set<std::string>& changed, std::set<ContextNode::Kind>& touched)
{
    ContextNode node = sanitized(std::move(incoming));
    if (const auto found = nodes.find(node.id); found != nodes.end()) {
        ContextNode stored = found->second;
        stored.updated = node.updated;
        if (stored == node)
            return; // the same fact seen again: it keeps its older time
    }
    changed.insert(node.id);
    touched.insert(node.kind);
    const std::string id = node.id;
    nodes.insert_or_assign(id, std::move(node));
}

bool ContextGraph::Core::removeNode(const std::string& id)
{
    if (nodes.erase(id) == 0)
        return false;
    std::erase_if(edges, [&id](const ContextEdge& edge) { return edge.from == id || edge.to == id; });
    return true;
}

void ContextGraph::Core::dropDanglingEdges()
{
    std::erase_if(edges, [this](const ContextEdge& edge) { return !nodes.contains(edge.from) || !nodes.contains(edge.to); });
}

void ContextGraph::Core::enforceLimits(const std::set<ContextNode::Kind>& kinds, std::set<std::string>& changed)
{
    std::unordered_set<std::string> evicted;
    for (ContextNode::Kind kind : kinds) {
        const auto limit = limits.find(kind);
        if (limit == limits.end())
            continue;
        std::vector<const ContextNode*> ofKind;
        for (const auto& [id, node] : nodes)
            if (node.kind == kind)
                ofKind.push_back(&node);
        const std::size_t keep = limit->second > 0 ? static_cast<std::size_t>(limit->second) : 0;
        if (ofKind.size() <= keep)
            continue;
        // Lightest, then oldest first.
        std::sort(ofKind.begin(), ofKind.end(), [](const ContextNode* a, const ContextNode* b) { return heavierFirst(*b, *a); });
        std::vector<std::string> gone;
        for (std::size_t i = 0; i < ofKind.size() - keep; ++i)
            gone.push_back(ofKind[i]->id);
        for (const std::string& id : gone) {
            nodes.erase(id);
            changed.insert(id);
            evicted.insert(id);
        }
    }
    if (!evicted.empty())
        std::erase_if(edges, [&evicted](const ContextEdge& edge) {
            return evicted.contains(edge.from) || evicted.contains(edge.to);
        });
}

std::int64_t ContextGraph::Core::applyNow(const std::vector<ContextDelta>& deltas)
{
    std::set<std::string> changed; // ascending by code points, as UTF-8 bytes sort
    std::set<ContextNode::Kind> touched;
    for (const ContextDelta& delta : deltas) {
        if (const auto* upserted = std::get_if<ContextDelta::Upsert>(&delta.change)) {
            upsert(upserted->node, changed, touched);
        } else if (const auto* removed = std::get_if<ContextDelta::Remove>(&delta.change)) {
            if (removeNode(removed->id))
                changed.insert(removed->id);
        } else if (const auto* replaced = std::get_if<ContextDelta::Replace>(&delta.change)) {
            std::unordered_set<std::string> kept;
            for (const ContextNode& node : replaced->nodes)
                kept.insert(node.id);
            std::vector<std::string> dropped;
            for (const auto& [id, node] : nodes)
                if (node.kind == replaced->kind && node.source == replaced->source && !kept.contains(id))
                    dropped.push_back(id);
            for (const std::string& id : dropped) {
                nodes.erase(id);
                changed.insert(id);
            }
            for (const ContextNode& node : replaced->nodes)
                upsert(node, changed, touched);
            dropDanglingEdges();
        } else if (const auto* linked = std::get_if<ContextDelta::Link>(&delta.change)) {
            const ContextEdge& edge = linked->edge;
            if (nodes.contains(edge.from) && nodes.contains(edge.to) && edges.insert(edge).second)
                changed.insert(edge.from);
        } else if (const auto* unlinked = std::get_if<ContextDelta::Unlink>(&delta.change)) {
            if (edges.erase(unlinked->edge) > 0)
                changed.insert(unlinked->edge.from);
        }
    }
    enforceLimits(touched, changed);
    if (changed.empty())
        return version;

    ++version;
    if (pulse) {
        JSONArray ids;
        for (const std::string& id : changed) {
            if (ids.size() == announcedLimit)
                break;
            ids.emplace_back(id);
        }
        pulse->publish(Topic::contextChanged, std::nullopt, JSONObject{{"version", version}, {"changed", std::move(ids)}});
    }
    return version;
}

std::vector<ContextNode> ContextGraph::Core::sortedNodes(std::optional<ContextNode::Kind> kind) const
{
    std::vector<ContextNode> out;
    for (const auto& [id, node] : nodes)
        if (!kind || node.kind == *kind)
            out.push_back(node);
    std::sort(out.begin(), out.end(), heavierFirst);
    return out;
}

const ContextGraph::Limits& ContextGraph::defaultLimits()
{
    using K = ContextNode::Kind;
    static const Limits limits{
        {K::device, 4},   {K::app, 40},       {K::window, 30},   {K::file, 200},  {K::selection, 2},
        {K::page, 3},     {K::project, 20},   {K::event, 50},    {K::clipboard, 10}, {K::calendar, 10},
        {K::media, 2},    {K::agent, 10},     {K::custom, 50},
    };
    return limits;
}

ContextGraph::ContextGraph(std::shared_ptr<Pulse> pulse, Limits limits, const base::Clock& clock)
    : m_core(std::make_shared<Core>(std::move(pulse), std::move(limits), clock))
{
}

ContextGraph::~ContextGraph() = default;

std::int64_t ContextGraph::version()
{
    return m_core->serially([core = m_core.get()] { return core->version; });
}

std::int64_t ContextGraph::apply(std::vector<ContextDelta> deltas)
{
    return m_core->serially([core = m_core.get(), &deltas] { return core->applyNow(deltas); });
}

void ContextGraph::add(std::shared_ptr<ContextSource> source)
{
    if (!source)
        return;
    m_core->sources.with([&](auto& sources) { sources.push_back(source); });
    std::weak_ptr<Core> weak = m_core;
    ContextSink sink{[weak](const std::vector<ContextDelta>& deltas) {
        if (auto core = weak.lock())
            core->serially([&core, &deltas] { return core->applyNow(deltas); });
    }};
    source->start(std::move(sink));
}

void ContextGraph::refresh()
{
    const auto sources = m_core->sources.current();
    Locked<std::vector<ContextDelta>> answers;
    auto ask = [&answers](const std::shared_ptr<ContextSource>& source) {
        std::vector<ContextDelta> deltas;
        try {
            deltas = source->refresh();
        } catch (...) {
            return; // a source that fails to answer has nothing to say this time
        }
        answers.with([&](auto& all) { std::move(deltas.begin(), deltas.end(), std::back_inserter(all)); });
    };
    {
        std::vector<std::jthread> asking;
        asking.reserve(sources.size());
        for (const auto& source : sources) {
            try {
                asking.emplace_back(ask, std::cref(source));
            } catch (const std::system_error&) {
                ask(source); // no thread to spare: ask it here
            }
        }
    } // the threads join here
    apply(answers.current());
    purgeExpired(m_core->clock.now());
}

void ContextGraph::stop()
{
    const auto sources = m_core->sources.current();
    for (const auto& source : sources)
        source->stop();
    // Only the sources stopped here: one added meanwhile is still running.
    m_core->sources.with([&](auto& kept) {
        std::erase_if(kept, [&](const auto& source) {
            return std::find(sources.begin(), sources.end(), source) != sources.end();
        });
    });
}

void ContextGraph::purgeExpired(base::WallTime now)
{
    m_core->serially([core = m_core.get(), now] {
        std::vector<ContextDelta> removals;
        for (const auto& [id, node] : core->nodes)
            if (node.expires && *node.expires <= now)
                removals.push_back(ContextDelta::remove(id));
        if (!removals.empty())
            core->applyNow(removals);
    });
}

std::optional<ContextNode> ContextGraph::node(const std::string& id)
{
    return m_core->serially([core = m_core.get(), &id]() -> std::optional<ContextNode> {
        const auto found = core->nodes.find(id);
        if (found == core->nodes.end())
            return std::nullopt;
        return found->second;
    });
}

std::vector<ContextNode> ContextGraph::nodes(std::optional<ContextNode::Kind> kind)
{
    return m_core->serially([core = m_core.get(), kind] { return core->sortedNodes(kind); });
}

std::vector<ContextNode> ContextGraph::neighbors(const std::string& id, const std::optional<std::string>& relation)
{
    return m_core->serially([core = m_core.get(), &id, &relation] {
        std::vector<ContextNode> out;
        for (const ContextEdge& edge : core->edges) {
            if (edge.from != id && edge.to != id)
                continue;
            if (relation && edge.relation != *relation)
                continue;
            const std::string& other = edge.from == id ? edge.to : edge.from;
            if (const auto found = core->nodes.find(other); found != core->nodes.end())
                out.push_back(found->second);
        }
        return out;
    });
}

std::size_t ContextGraph::count()
{
    return m_core->serially([core = m_core.get()] { return core->nodes.size(); });
}

ContextSnapshot ContextGraph::snapshot()
{
    return m_core->serially([core = m_core.get()] {
        return ContextSnapshot{core->version, core->sortedNodes(std::nullopt),
                               std::vector<ContextEdge>(core->edges.begin(), core->edges.end())};
    });
}

} // namespace ostrel
