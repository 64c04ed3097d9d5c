// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextNode.h>

#include "ContextHashing.h"

#include <chrono>
#include <cmath>

namespace ostrel {

using contexthash::mix;

namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds: the epoch of the records' dates.
constexpr std::chrono::seconds referenceDate{978'307'200};
// Dates further than this from 2001 do not fit the clock's range and are refused.
constexpr double farthestSeconds = 8e9;

const base::WallTime reference{referenceDate};

double secondsSince2001(base::WallTime time)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(time - reference).count();
    return static_cast<double>(nanoseconds) / 1e9;
}

std::optional<base::WallTime> dateFrom(const JSONValue& json)
{
    const auto seconds = json.asNumber();
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > farthestSeconds)
        return std::nullopt;
    const auto microseconds = std::chrono::microseconds(std::llround(*seconds * 1e6));
    return reference + std::chrono::duration_cast<base::WallTime::duration>(microseconds);
}

std::size_t hashDate(base::WallTime time) { return std::hash<std::int64_t>{}(time.time_since_epoch().count()); }

} // namespace

std::string_view ContextNode::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::device: return "device";
    case Kind::app: return "app";
    case Kind::window: return "window";
    case Kind::file: return "file";
    case Kind::selection: return "selection";
    case Kind::page: return "page";
    case Kind::project: return "project";
    case Kind::event: return "event";
    case Kind::clipboard: return "clipboard";
    case Kind::calendar: return "calendar";
    case Kind::media: return "media";
    case Kind::agent: return "agent";
    case Kind::custom: return "custom";
    }
    return "custom";
}

std::optional<ContextNode::Kind> ContextNode::kindNamed(std::string_view raw)
{
    for (Kind kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

JSONValue ContextNode::toJSON() const
{
    JSONObject out{
        {"id", id},
        {"kind", rawValue(kind)},
        {"title", title},
        {"attributes", attributes},
        {"untrusted", untrusted},
        {"sensitive", sensitive},
        {"weight", weight},
        {"source", source},
        {"updated", secondsSince2001(updated)},
    };
    if (expires)
        out.set("expires", secondsSince2001(*expires));
    return out;
}

Result<ContextNode> ContextNode::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a context node needs \"" + std::string(key) + "\" of the right type");
    };
    if (!json.isObject())
        return OstrelError::invalidValue("a context node is a JSON object");
    ContextNode node;
    for (auto [key, field] : {std::pair{"id", &node.id}, {"title", &node.title}, {"source", &node.source}}) {
        const std::string* text = json[key].asString();
        if (!text)
            return bad(key);
        *field = *text;
    }
    const std::string* kind = json["kind"].asString();
    auto parsed = kind ? kindNamed(*kind) : std::nullopt;
    if (!parsed)
        return bad("kind");
    node.kind = *parsed;
    const JSONObject* attributes = json["attributes"].asObject();
    if (!attributes)
        return bad("attributes");
    node.attributes = *attributes;
    for (auto [key, field] : {std::pair{"untrusted", &node.untrusted}, {"sensitive", &node.sensitive}}) {
        auto flag = json[key].asBool();
        if (!flag)
            return bad(key);
        *field = *flag;
    }
    auto weight = json["weight"].asNumber();
    if (!weight)
        return bad("weight");
    node.weight = *weight;
    auto updated = dateFrom(json["updated"]);
    if (!updated)
        return bad("updated");
    node.updated = *updated;
    const JSONValue* expires = json.find("expires");
    if (expires && !expires->isNull()) {
        node.expires = dateFrom(*expires);
        if (!node.expires)
            return bad("expires");
    }
    return node;
}

std::size_t ContextNode::hash() const
{
    std::size_t seed = 0;
    contexthash::text(seed, id);
    mix(seed, static_cast<std::size_t>(kind));
    contexthash::text(seed, title);
    mix(seed, JSONValue(attributes).hash());
    mix(seed, (untrusted ? 1u : 0u) | (sensitive ? 2u : 0u));
    mix(seed, contexthash::real(weight));
    contexthash::text(seed, source);
    mix(seed, hashDate(updated));
    mix(seed, expires ? hashDate(*expires) : 0x5bd1e995u);
    return seed;
}

} // namespace ostrel
