// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// One model as the router sees it. Backends and the catalogue make these; the router ranks them.
struct ModelProfile {
    enum class Locality { local, cloud };
    static std::string_view name(Locality locality);
    static std::optional<Locality> localityNamed(std::string_view name);

    std::string id;      // unique inside the engine: the key of rejections and learned statistics
    std::string backend; // the id of the backend that serves the model
    std::string model;   // the name that backend expects
    std::string title;
    Locality locality = Locality::cloud;
    std::int64_t contextTokens = 0;
    std::int64_t maxOutputTokens = 0;
    bool tools = false;
    bool vision = false;
    bool json = false;
    double quality = 0;
    double inputCost = 0; // US dollars per million tokens
    double outputCost = 0;
    std::optional<double> cachedInputCost;
    double firstToken = 0; // seconds
    double tokensPerSecond = 0;
    double memoryGB = 0;
    double loadSeconds = 0;
    std::optional<double> prefillTokensPerSecond;

    // Input tokens read per second.
    double readSpeed() const;

    // Members in field order; the two optional ones are left out when absent.
    JSONValue toJSON() const;
    static Result<ModelProfile> fromJSON(const JSONValue& json);

    bool operator==(const ModelProfile&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ModelProfile> {
    std::size_t operator()(const ostrel::ModelProfile& p) const noexcept { return p.hash(); }
};
