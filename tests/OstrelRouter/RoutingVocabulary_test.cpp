// SPDX-License-Identifier: MIT
#include <OstrelRouter/ModelProfile.h>
#include <OstrelRouter/NeuralRouter.h>
#include <OstrelRouter/ResourceState.h>
#include <OstrelRouter/RouteDecision.h>
#include <OstrelRouter/RouterPolicy.h>
#include <OstrelRouter/Sensitivity.h>

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

ModelProfile profile(ModelProfile::Locality locality, double tokensPerSecond, std::optional<double> prefill)
{
    return ModelProfile{"m", "b", "m", "M", locality, 8192, 4096, true, false, false, 0.5, 0, 0, std::nullopt, 0.3,
                        tokensPerSecond, 4, 2, prefill};
}

} // namespace

TEST(RoutingVocabulary, ReadSpeed)
{
    using L = ModelProfile::Locality;
    struct Case {
        L locality;
        double tokensPerSecond;
        std::optional<double> prefill;
        double expected;
    };
    for (const Case& c : {Case{L::cloud, 40, std::nullopt, 6000}, Case{L::cloud, 0.5, std::nullopt, 6000},
                          Case{L::local, 0.5, std::nullopt, 12}, Case{L::local, 1, std::nullopt, 12},
                          Case{L::local, 40, std::nullopt, 480}, Case{L::local, 40, 900.0, 900},
                          Case{L::cloud, 40, 900.0, 900}})
        EXPECT_EQ(profile(c.locality, c.tokensPerSecond, c.prefill).readSpeed(), c.expected)
            << ModelProfile::name(c.locality) << " " << c.tokensPerSecond;
}

TEST(RoutingVocabulary, ProfileJSONRoundTripsAndNeedsQuality)
{
    const ModelProfile p = profile(ModelProfile::Locality::local, 30, std::nullopt);
    const JSONValue json = p.toJSON();
    EXPECT_EQ(json.find("cachedInputCost"), nullptr);
    EXPECT_EQ(json.find("prefillTokensPerSecond"), nullptr);
    auto back = ModelProfile::fromJSON(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->hash(), p.hash());

    JSONObject broken = *json.asObject();
    broken.erase("quality");
    EXPECT_FALSE(ModelProfile::fromJSON(broken).ok());
    JSONObject wrongLocality = *json.asObject();
    wrongLocality.set("locality", "remote");
    EXPECT_FALSE(ModelProfile::fromJSON(wrongLocality).ok());
}

TEST(RoutingVocabulary, Saving)
{
    struct Case {
        bool onBattery;
        std::optional<double> level;
        bool lowPower;
        bool saving;
    };
    for (const Case& c : {Case{true, std::nullopt, false, false}, Case{true, 0.2, false, true},
                          Case{false, 0.2, false, false}, Case{false, std::nullopt, true, true},
                          Case{true, 0.25, false, false}, Case{true, 0.9, true, true}}) {
        ResourceState s;
        s.onBattery = c.onBattery;
        s.batteryLevel = c.level;
        s.lowPowerMode = c.lowPower;
        EXPECT_EQ(s.saving(), c.saving) << c.onBattery << " " << c.level.value_or(-1) << " " << c.lowPower;
    }
}

TEST(RoutingVocabulary, OrderedCasesAndNumbers)
{
    EXPECT_LT(Sensitivity::open, Sensitivity::personal);
    EXPECT_LT(Sensitivity::personal, Sensitivity::secret);
    using T = ResourceState::Thermal;
    EXPECT_LT(T::nominal, T::fair);
    EXPECT_LT(T::fair, T::serious);
    EXPECT_LT(T::serious, T::critical);
    EXPECT_EQ(sensitivityFromNumber(2), Sensitivity::secret);
    EXPECT_EQ(sensitivityFromNumber(3), std::nullopt);
    EXPECT_EQ(sensitivityFromNumber(-1), std::nullopt);
    EXPECT_EQ(ResourceState::thermalFromNumber(3), T::critical);
    EXPECT_EQ(ResourceState::thermalFromNumber(4), std::nullopt);
}

TEST(RoutingVocabulary, Modes)
{
    EXPECT_EQ(RouterPolicy::allModes.front(), RouterPolicy::Mode::localOnly);
    EXPECT_EQ(RouterPolicy::allModes.back(), RouterPolicy::Mode::bestQuality);
    EXPECT_EQ(RouterPolicy::modeNamed("bestquality"), std::nullopt);
    for (auto mode : RouterPolicy::allModes)
        EXPECT_EQ(RouterPolicy::modeNamed(RouterPolicy::name(mode)), mode);
}

TEST(RoutingVocabulary, ResourceStateAndPolicyJSON)
{
    ResourceState s{16, 6.5, 0.4, ResourceState::Thermal::serious, true, std::nullopt, false, true, {"a", "b"}};
    const JSONValue json = s.toJSON();
    EXPECT_EQ(json.find("batteryLevel"), nullptr);
    EXPECT_EQ(json["thermal"].asInt(), 2);
    auto back = ResourceState::fromJSON(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    s.batteryLevel = 0.5;
    EXPECT_EQ(ResourceState::fromJSON(s.toJSON()).value(), s);
    JSONObject hot = *json.asObject();
    hot.set("thermal", 4);
    EXPECT_FALSE(ResourceState::fromJSON(hot).ok());
    JSONObject strings = *json.asObject();
    strings.set("loadedModels", JSONArray{1});
    EXPECT_FALSE(ResourceState::fromJSON(strings).ok());

    const RouterPolicy policy{RouterPolicy::Mode::localFirst, true, 0.05};
    EXPECT_EQ(policy.toJSON()["mode"].asString() ? *policy.toJSON()["mode"].asString() : "", "localFirst");
    EXPECT_EQ(RouterPolicy::fromJSON(policy.toJSON()).value(), policy);
    JSONObject badMode = *policy.toJSON().asObject();
    badMode.set("mode", "LocalFirst");
    EXPECT_FALSE(RouterPolicy::fromJSON(badMode).ok());
    JSONObject noCost = *policy.toJSON().asObject();
    noCost.erase("maxCostPerRequest");
    EXPECT_FALSE(RouterPolicy::fromJSON(noCost).ok());
}

TEST(RoutingVocabulary, StatsJSONNeedsEveryMember)
{
    const NeuralRouter::Stats stats{0.93, 1.12, 14};
    EXPECT_EQ(NeuralRouter::Stats::fromJSON(stats.toJSON()).value(), stats);
    for (const char* key : {"success", "speed", "samples"}) {
        JSONObject missing = *stats.toJSON().asObject();
        missing.erase(key);
        EXPECT_FALSE(NeuralRouter::Stats::fromJSON(missing).ok()) << key;
    }
    JSONObject fraction = *stats.toJSON().asObject();
    fraction.set("samples", 1.5);
    EXPECT_FALSE(NeuralRouter::Stats::fromJSON(fraction).ok());
}

TEST(RoutingVocabulary, EqualityAndHashing)
{
    RouterPolicy a{RouterPolicy::Mode::balanced, false, 0.0};
    RouterPolicy b{RouterPolicy::Mode::balanced, false, -0.0};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    RouteRequest r1{10, 20, 0.5, false, false, false, Sensitivity::open, true, "answer", std::nullopt};
    RouteRequest r2 = r1;
    EXPECT_EQ(r1.hash(), r2.hash());
    r2.requiredInputTokens = 10;
    EXPECT_NE(r1, r2);
}

TEST(RoutingVocabulary, BestOfNoRankedIsAbsent)
{
    RouteDecision decision;
    decision.rejected.emplace("x", "can't use tools");
    EXPECT_EQ(decision.best(), std::nullopt);
}
