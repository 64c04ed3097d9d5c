// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextEdge.h>

#include "ContextHashing.h"

namespace ostrel {

JSONValue ContextEdge::toJSON() const
{
    return JSONObject{{"from", from}, {"to", to}, {"relation", relation}};
}

Result<ContextEdge> ContextEdge::fromJSON(const JSONValue& json)
{
    const std::string* from = json["from"].asString();
    const std::string* to = json["to"].asString();
    const std::string* relation = json["relation"].asString();
    if (!from || !to || !relation)
        return OstrelError::invalidValue("a context edge needs the texts \"from\", \"to\" and \"relation\"");
    return ContextEdge(*from, *relation, *to);
}

std::strong_ordering ContextEdge::operator<=>(const ContextEdge& other) const
{
    if (auto order = from <=> other.from; order != 0)
        return order;
    if (auto order = relation <=> other.relation; order != 0)
        return order;
    return to <=> other.to;
}

std::size_t ContextEdge::hash() const
{
    std::size_t seed = 0;
    contexthash::text(seed, from);
    contexthash::text(seed, to);
    contexthash::text(seed, relation);
    return seed;
}

} // namespace ostrel
