// SPDX-License-Identifier: MIT
#include <OstrelMind/Catalog.h>

#include <gtest/gtest.h>

using namespace ostrel;

TEST(ProviderID, RawValues)
{
    EXPECT_EQ(providerID("local"), ProviderID::llama);
    EXPECT_EQ(providerID("llama"), std::nullopt);
    EXPECT_EQ(providerID("Local"), std::nullopt);
    std::vector<std::string> raws;
    for (ProviderID id : allProviderIDs()) {
        raws.emplace_back(rawValue(id));
        EXPECT_EQ(providerID(rawValue(id)), id);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"anthropic", "openai", "google", "mistral", "deepseek", "xai", "groq",
                                              "openrouter", "ollama", "lmstudio", "custom", "local"}));
}

TEST(Provider, TheBuiltInProviders)
{
    ASSERT_EQ(Provider::all().size(), 12u);
    for (std::size_t i = 0; i < Provider::all().size(); ++i)
        EXPECT_EQ(Provider::all()[i].id, allProviderIDs()[i]);
    const Provider& custom = Provider::named(ProviderID::custom);
    EXPECT_EQ(custom.title, "Custom (OpenAI-compatible)");
    EXPECT_FALSE(custom.base);
    EXPECT_FALSE(custom.needsKey);
    EXPECT_EQ(Provider::named(ProviderID::deepseek).features.rawValue, 26);
    EXPECT_EQ(Provider::named(ProviderID::openai).features.rawValue, 3);
    EXPECT_EQ(Provider::named(ProviderID::google).title, "Google Gemini");
    EXPECT_EQ(Provider::named(ProviderID::llama).title, "This computer (llama.cpp)");
    EXPECT_EQ(Provider::named(ProviderID::ollama).base, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(Provider::named(ProviderID::lmstudio).base, "http://127.0.0.1:1234/v1");
    EXPECT_TRUE(Provider::named(ProviderID::ollama).local);
    // Hosted providers are reached over https only, on the paths their chat-completions roots use.
    const std::vector<std::pair<ProviderID, std::string>> paths = {
        {ProviderID::anthropic, ""}, {ProviderID::openai, "/v1"}, {ProviderID::google, "/v1beta/openai"},
        {ProviderID::mistral, "/v1"}, {ProviderID::deepseek, "/v1"}, {ProviderID::xai, "/v1"},
        {ProviderID::groq, "/openai/v1"}, {ProviderID::openrouter, "/api/v1"}};
    for (const auto& [id, path] : paths) {
        const Provider& provider = Provider::named(id);
        ASSERT_TRUE(provider.base);
        EXPECT_TRUE(provider.base->starts_with("https://")) << *provider.base;
        const std::size_t slash = provider.base->find('/', 8);
        EXPECT_EQ(slash == std::string::npos ? "" : provider.base->substr(slash), path) << *provider.base;
        EXPECT_TRUE(provider.needsKey);
        EXPECT_TRUE(provider.keyPage && provider.keyPage->starts_with("https://"));
    }
}

TEST(Catalog, RecommendedModelsAndProfiles)
{
    EXPECT_TRUE(Catalog::models(ProviderID::groq).empty());
    auto anthropic = Catalog::models(ProviderID::anthropic);
    ASSERT_EQ(anthropic.size(), 3u);
    EXPECT_EQ(anthropic[0].title, "Claude Opus 5.5");
    EXPECT_EQ(anthropic[2].id(), "anthropic:claude-haiku-4-5-20251001");
    EXPECT_EQ(Catalog::recommended().size(), 13u);
    for (const auto& entry : Catalog::recommended())
        EXPECT_TRUE(entry.tools && entry.recommended) << entry.id();

    const ModelInfo deepseek = Catalog::models(ProviderID::deepseek).at(0);
    ModelProfile profile = deepseek.profile();
    EXPECT_EQ(profile.id, "deepseek:deepseek-v4-pro");
    EXPECT_EQ(profile.backend, "deepseek");
    EXPECT_EQ(profile.model, "deepseek-v4-pro");
    EXPECT_EQ(profile.title, "DeepSeek V4 Pro");
    EXPECT_EQ(profile.locality, ModelProfile::Locality::cloud);
    EXPECT_EQ(profile.contextTokens, 1000000);
    EXPECT_EQ(profile.maxOutputTokens, 32000);
    EXPECT_TRUE(profile.json);
    EXPECT_DOUBLE_EQ(profile.quality, 0.90);
    EXPECT_DOUBLE_EQ(profile.inputCost, 1.32);
    EXPECT_DOUBLE_EQ(profile.outputCost, 3.96);
    EXPECT_EQ(profile.cachedInputCost, 0.044);
    EXPECT_DOUBLE_EQ(profile.firstToken, 1.5);
    EXPECT_DOUBLE_EQ(profile.tokensPerSecond, 50);
    EXPECT_EQ(profile.memoryGB, 0);
    EXPECT_EQ(profile.loadSeconds, 0);
    EXPECT_FALSE(profile.prefillTokensPerSecond);
    // A price given replaces the entry's own.
    EXPECT_EQ(deepseek.profile(Price{9, 8, std::nullopt}).inputCost, 9);
    EXPECT_EQ(deepseek.profile(Price{9, 8, std::nullopt}).cachedInputCost, std::nullopt);

    ModelProfile mistral = Catalog::models(ProviderID::mistral).at(0).profile();
    EXPECT_EQ(mistral.inputCost, 0);
    EXPECT_EQ(mistral.outputCost, 0);
    EXPECT_FALSE(mistral.cachedInputCost);

    ModelProfile ollama = Catalog::guess(ProviderID::ollama, "qwen3-coder:30b").profile();
    EXPECT_EQ(ollama.locality, ModelProfile::Locality::local);
    EXPECT_EQ(ollama.loadSeconds, 3);
    EXPECT_EQ(ollama.id, "ollama:qwen3-coder:30b");
}

TEST(Catalog, Prices)
{
    EXPECT_EQ(Catalog::prices().size(), 41u);
    EXPECT_EQ(Catalog::pricesChecked, "2026-10-14");
    struct Case {
        std::string id;
        std::optional<Price> price;
    };
    const std::vector<Case> cases = {
        {"anthropic:claude-sonnet-4-5-20250929", Price{3, 15, std::nullopt}},
        {"anthropic:claude-sonnet-4-5-2025-09-29", Price{3, 15, std::nullopt}},
        {"anthropic:claude-haiku-4-5-20251001", Price{1, 5, std::nullopt}},
        {"mistral:codestral-latest", std::nullopt},
        {"deepseek:deepseek-flash", Price{0.3, 1.2, 0.006}},
        {"google:gemini-2.5-flash-lite", Price{0.1, 0.4, std::nullopt}},
        {"xai:grok-4.3", Price{1.25, 2.5, std::nullopt}},
        {"openai:gpt-4o-20240513x", std::nullopt},
        {"openai:unknown-20240513", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Catalog::price(c.id), c.price) << c.id;

    auto read = Price::fromJSON(*JSONValue::parse(R"({"input": 1, "output": 2})"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (Price{1, 2, std::nullopt}));
    EXPECT_EQ(read->toJSON().text(), R"({"input":1,"output":2})");
    EXPECT_EQ((Price{1, 2, 0.5}).toJSON().text(), R"({"cachedInput":0.5,"input":1,"output":2})");
    EXPECT_FALSE(Price::fromJSON(*JSONValue::parse(R"({"input": 1})")).ok());
    EXPECT_FALSE(Price::fromJSON(*JSONValue::parse(R"({"input": 1, "output": "2"})")).ok());
}

TEST(Catalog, ParametersAndGuesses)
{
    struct Size {
        std::string name;
        std::optional<double> billions;
    };
    for (const auto& c : std::vector<Size>{{"llama-3.1-8b-instruct", 8},
                                           {"qwen2.5-coder-1.5b", 1.5},
                                           {"mixtral-8x7b", std::nullopt},
                                           {"Llama-70B-Chat", 70},
                                           {"model-8bit", std::nullopt},
                                           {"gpt-4o", std::nullopt},
                                           {"phi.3b", std::nullopt}})
        EXPECT_EQ(Catalog::parameters(c.name), c.billions) << c.name;

    for (auto [billions, quality] : std::vector<std::pair<double, double>>{
             {1.9, 0.35}, {2, 0.45}, {3.9, 0.45}, {8, 0.6}, {15, 0.7}, {39, 0.78}, {40, 0.84}})
        EXPECT_EQ(Catalog::localQuality(billions), quality) << billions;

    ModelInfo custom = Catalog::guess(ProviderID::custom, "My-Model-7B-Q4");
    EXPECT_EQ(custom.quality, 0.6);
    EXPECT_EQ(custom.contextTokens, 32000);
    EXPECT_EQ(custom.maxOutputTokens, 16000);
    EXPECT_FALSE(custom.price);
    EXPECT_EQ(custom.title, "My-Model-7B-Q4");
    EXPECT_EQ(custom.tokensPerSecond, 70);
    EXPECT_EQ(custom.firstToken, 1);
    EXPECT_TRUE(custom.tools);
    EXPECT_FALSE(custom.vision || custom.recommended);

    ModelInfo mini = Catalog::guess(ProviderID::openai, "gpt-5-mini");
    EXPECT_EQ(mini.quality, 0.72);
    EXPECT_EQ(mini.price, (Price{0.25, 2, std::nullopt}));
    EXPECT_EQ(Catalog::guess(ProviderID::google, "gemini-2.5-flash-lite").quality, 0.72);
    EXPECT_EQ(Catalog::guess(ProviderID::google, "gemini-2.5-pro").quality, 0.9);
    EXPECT_EQ(Catalog::guess(ProviderID::openai, "o3").quality, 0.75);
    // The price is looked up under the name as given, not lower-cased.
    EXPECT_FALSE(Catalog::guess(ProviderID::openai, "GPT-5-mini").price);
    ModelInfo titled = Catalog::guess(ProviderID::xai, "grok-4.6", "Grok", 1000, Price{1, 1, std::nullopt});
    EXPECT_EQ(titled.title, "Grok");
    EXPECT_EQ(titled.contextTokens, 1000);
    EXPECT_EQ(titled.price, (Price{1, 1, std::nullopt}));
    EXPECT_EQ(titled.quality, 0.9);
}
