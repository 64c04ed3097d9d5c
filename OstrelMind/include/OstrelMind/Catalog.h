// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/OpenAICompatibleBackend.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelRouter/ModelProfile.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The model providers the engine knows.
enum class ProviderID { anthropic, openai, google, mistral, deepseek, xai, groq, openrouter, ollama, lmstudio, custom, llama };

// "anthropic", ..., "custom", and "local" for llama.
std::string_view rawValue(ProviderID id);
// Exact raw values only.
std::optional<ProviderID> providerID(std::string_view raw);
// In declaration order.
const std::vector<ProviderID>& allProviderIDs();

struct Provider {
    ProviderID id = ProviderID::custom;
    std::string title;               // the provider's name as written for people
    std::optional<std::string> base; // default service address; none when the person must give one
    bool local = false;              // the service runs on this computer
    bool needsKey = false;
    std::optional<std::string> keyPage; // where the person creates a key
    OpenAICompatibleBackend::Features features;

    // The twelve built-in providers, in the order of allProviderIDs().
    static const std::vector<Provider>& all();
    static const Provider& named(ProviderID id);

    bool operator==(const Provider&) const = default;
};

// US dollars per million tokens.
struct Price {
    double input = 0;
    double output = 0;
    std::optional<double> cachedInput; // none: the input price applies

    // {"input", "output"} and "cachedInput" when there is one.
    JSONValue toJSON() const;
    static Result<Price> fromJSON(const JSONValue& json);

    bool operator==(const Price&) const = default;
};

// One catalogue entry.
struct ModelInfo {
    ProviderID provider = ProviderID::custom;
    std::string model; // as sent in requests
    std::string title;
    std::int64_t contextTokens = 0;
    std::int64_t maxOutputTokens = 0;
    double quality = 0;
    double tokensPerSecond = 0;
    double firstToken = 0; // seconds
    std::optional<Price> price;
    bool tools = false;
    bool vision = false;
    bool recommended = false;

    // The provider's raw value, ":" and the model name.
    std::string id() const;
    // The router's profile of this entry, priced at `price` or else the entry's own price.
    ModelProfile profile(std::optional<Price> price = std::nullopt) const;

    bool operator==(const ModelInfo&) const = default;
};

// Compiled-in knowledge of models and prices, and estimates for models it does not know.
class Catalog {
public:
    Catalog() = delete;

    static constexpr std::string_view pricesChecked = "2026-10-14";

    static const std::vector<ModelInfo>& recommended();
    static const std::map<std::string, Price>& prices();
    // The recommended entries of one provider, in table order.
    static std::vector<ModelInfo> models(ProviderID provider);
    // For an id in ModelInfo::id() form; a dated version costs what its undated entry costs.
    static std::optional<Price> price(std::string_view id);
    // The parameter count in billions that a model name states ("8b", "1.5b"), if any.
    static std::optional<double> parameters(std::string_view name);
    static double localQuality(double billions);
    // An entry for a model the catalogue does not know.
    static ModelInfo guess(ProviderID provider, const std::string& model, std::optional<std::string> title = std::nullopt,
                           std::optional<std::int64_t> contextTokens = std::nullopt,
                           std::optional<Price> price = std::nullopt);
};

} // namespace ostrel
