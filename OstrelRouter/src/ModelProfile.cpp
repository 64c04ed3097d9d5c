// SPDX-License-Identifier: MIT
#include <OstrelRouter/ModelProfile.h>

#include "Hashing.h"

#include <functional>

namespace ostrel {

using routerhash::mix;

std::string_view ModelProfile::name(Locality locality)
{
    return locality == Locality::local ? "local" : "cloud";
}

std::optional<ModelProfile::Locality> ModelProfile::localityNamed(std::string_view name)
{
    if (name == "local")
        return Locality::local;
    if (name == "cloud")
        return Locality::cloud;
    return std::nullopt;
}

double ModelProfile::readSpeed() const
{
    if (prefillTokensPerSecond)
        return *prefillTokensPerSecond;
    if (locality == Locality::cloud)
        return 6000;
    return tokensPerSecond > 1 ? 12 * tokensPerSecond : 12;
}

JSONValue ModelProfile::toJSON() const
{
    JSONObject out{
        {"id", id},
        {"backend", backend},
        {"model", model},
        {"title", title},
        {"locality", name(locality)},
        {"contextTokens", contextTokens},
        {"maxOutputTokens", maxOutputTokens},
        {"tools", tools},
        {"vision", vision},
        {"json", json},
        {"quality", quality},
        {"inputCost", inputCost},
        {"outputCost", outputCost},
        {"firstToken", firstToken},
        {"tokensPerSecond", tokensPerSecond},
        {"memoryGB", memoryGB},
        {"loadSeconds", loadSeconds},
    };
    if (cachedInputCost)
        out.set("cachedInputCost", *cachedInputCost);
    if (prefillTokensPerSecond)
        out.set("prefillTokensPerSecond", *prefillTokensPerSecond);
    return out;
}

Result<ModelProfile> ModelProfile::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a model profile needs \"" + std::string(key) + "\" of the right type");
    };
    ModelProfile p;
    for (auto [key, field] : {std::pair{"id", &p.id}, {"backend", &p.backend}, {"model", &p.model}, {"title", &p.title}}) {
        const std::string* text = json[key].asString();
        if (!text)
            return bad(key);
        *field = *text;
    }
    const std::string* locality = json["locality"].asString();
    auto parsed = locality ? localityNamed(*locality) : std::nullopt;
    if (!parsed)
        return bad("locality");
    p.locality = *parsed;
    for (auto [key, field] : {std::pair{"contextTokens", &p.contextTokens}, {"maxOutputTokens", &p.maxOutputTokens}}) {
        auto value = json[key].asInt();
        if (!value)
            return bad(key);
        *field = *value;
    }
    for (auto [key, field] : {std::pair{"tools", &p.tools}, {"vision", &p.vision}, {"json", &p.json}}) {
        auto value = json[key].asBool();
        if (!value)
            return bad(key);
        *field = *value;
    }
    for (auto [key, field] : {std::pair{"quality", &p.quality}, {"inputCost", &p.inputCost},
                              {"outputCost", &p.outputCost}, {"firstToken", &p.firstToken},
                              {"tokensPerSecond", &p.tokensPerSecond}, {"memoryGB", &p.memoryGB},
                              {"loadSeconds", &p.loadSeconds}}) {
        auto value = json[key].asNumber();
        if (!value)
            return bad(key);
        *field = *value;
    }
    for (auto [key, field] : {std::pair{"cachedInputCost", &p.cachedInputCost},
                              {"prefillTokensPerSecond", &p.prefillTokensPerSecond}}) {
        const JSONValue* member = json.find(key);
        if (!member)
            continue;
        auto value = member->asNumber();
        if (!value)
            return bad(key);
        *field = *value;
    }
    return p;
}

std::size_t ModelProfile::hash() const
{
    std::size_t seed = 0;
    for (const std::string* text : {&id, &backend, &model, &title})
        mix(seed, std::hash<std::string>{}(*text));
    mix(seed, static_cast<std::size_t>(locality));
    mix(seed, std::hash<std::int64_t>{}(contextTokens));
    mix(seed, std::hash<std::int64_t>{}(maxOutputTokens));
    mix(seed, (tools ? 1u : 0u) | (vision ? 2u : 0u) | (json ? 4u : 0u));
    for (double value : {quality, inputCost, outputCost, firstToken, tokensPerSecond, memoryGB, loadSeconds})
        mix(seed, routerhash::real(value));
    for (const auto* value : {&cachedInputCost, &prefillTokensPerSecond})
        mix(seed, routerhash::real(*value));
    return seed;
}

} // namespace ostrel
