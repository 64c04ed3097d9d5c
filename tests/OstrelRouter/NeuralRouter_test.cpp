// SPDX-License-Identifier: MIT
#include <OstrelRouter/NeuralRouter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

const base::WallTime t0{std::chrono::seconds{1'800'000'000}};

// A small model loaded on this computer, free to run.
ModelProfile localModel()
{
    return ModelProfile{"local:qwen", "local", "qwen", "Qwen", ModelProfile::Locality::local, 8192, 4096, true, false,
                        false, 0.7, 0, 0, std::nullopt, 0.3, 30, 4, 5, std::nullopt};
}

ModelProfile cloudModel()
{
    return ModelProfile{"anthropic:sonnet", "anthropic", "sonnet", "Sonnet", ModelProfile::Locality::cloud, 200000,
                        8192, true, true, true, 0.9, 3, 15, 0.3, 0.8, 60, 0, 0, std::nullopt};
}

RouteRequest request()
{
    return RouteRequest{2000, 500, 0.5, false, false, false, Sensitivity::open, true, "answer", std::nullopt};
}

ResourceState mains()
{
    return ResourceState{32, 16, 0.2, ResourceState::Thermal::nominal, false, std::nullopt, false, true, {"local:qwen"}};
}

RouterPolicy policy(RouterPolicy::Mode mode = RouterPolicy::Mode::balanced)
{
    return RouterPolicy{mode, false, 1.0};
}

const RouteDecision::Candidate* find(const RouteDecision& decision, const std::string& id)
{
    for (const auto& candidate : decision.ranked)
        if (candidate.profile.id == id)
            return &candidate;
    return nullptr;
}

std::vector<std::string> ids(const RouteDecision& decision)
{
    std::vector<std::string> out;
    for (const auto& candidate : decision.ranked)
        out.push_back(candidate.profile.id);
    return out;
}

} // namespace

TEST(NeuralRouter, WorkedExamplesReproduce)
{
    struct Case {
        RouterPolicy::Mode mode;
        bool cloud;
        double score, seconds, cost;
        std::vector<std::string> reasons;
    };
    using M = RouterPolicy::Mode;
    const std::vector<std::string> localReasons{"on this computer, already loaded"};
    const std::vector<std::string> cloudReasons{"cloud, about $0.0135", "nothing personal is sent"};
    const std::vector<Case> cases{
        {M::balanced, false, 0.765855, 22.522222, 0, localReasons},
        {M::balanced, true, 0.622474, 9.466667, 0.0135, cloudReasons},
        {M::bestQuality, false, 0.809786, 22.522222, 0, localReasons},
        {M::bestQuality, true, 0.717716, 9.466667, 0.0135, cloudReasons},
        {M::localFirst, false, 0.811891, 22.522222, 0, localReasons},
        {M::localFirst, true, 0.632802, 9.466667, 0.0135, cloudReasons},
    };
    NeuralRouter router;
    for (const Case& c : cases) {
        const auto decision = router.route(request(), {localModel(), cloudModel()}, mains(), policy(c.mode), t0);
        ASSERT_EQ(decision.ranked.size(), 2u);
        EXPECT_TRUE(decision.rejected.empty());
        EXPECT_EQ(decision.best()->profile.id, "local:qwen"); // first in every one of these modes
        const auto* candidate = find(decision, c.cloud ? "anthropic:sonnet" : "local:qwen");
        ASSERT_NE(candidate, nullptr);
        const std::string label = std::string(RouterPolicy::name(c.mode)) + (c.cloud ? " cloud" : " local");
        EXPECT_NEAR(candidate->score, c.score, 5e-7) << label;
        EXPECT_NEAR(candidate->estimatedSeconds, c.seconds, 5e-7) << label;
        EXPECT_NEAR(candidate->estimatedCost, c.cost, 1e-12) << label;
        EXPECT_EQ(candidate->reasons, c.reasons) << label;
    }
}

TEST(NeuralRouter, TermsOfTheScore)
{
    // The local model, not loaded, under different power, load and heat.
    struct Case {
        const char* label;
        double cpuLoad;
        ResourceState::Thermal thermal;
        bool onBattery;
        std::optional<double> level;
        bool lowPower;
        double score, seconds;
    };
    using T = ResourceState::Thermal;
    for (const Case& c : {
             Case{"mains", 0.2, T::nominal, false, std::nullopt, false, 0.761310, 27.522222},
             Case{"low power", 0.2, T::nominal, false, std::nullopt, true, 0.685310, 27.522222},
             Case{"battery low", 0.2, T::nominal, true, 0.2, false, 0.685310, 27.522222},
             Case{"battery unknown", 0.2, T::nominal, true, std::nullopt, false, 0.723310, 27.522222},
             Case{"battery half", 0.2, T::nominal, true, 0.5, false, 0.723310, 27.522222},
             Case{"busy", 0.75, T::nominal, false, std::nullopt, false, 0.756990, 34.402778},
             Case{"hot", 0.2, T::serious, false, std::nullopt, false, 0.753983, 41.283333},
             Case{"busy and hot", 0.75, T::serious, false, std::nullopt, false, 0.750868, 51.604167},
             Case{"half busy and hot", 0.5, T::serious, false, std::nullopt, false, 0.753983, 41.283333},
         }) {
        ResourceState s{32, 16, c.cpuLoad, c.thermal, c.onBattery, c.level, c.lowPower, true, {}};
        NeuralRouter router;
        const auto decision = router.route(request(), {localModel()}, s, policy(), t0);
        ASSERT_EQ(decision.ranked.size(), 1u) << c.label;
        EXPECT_NEAR(decision.ranked[0].score, c.score, 5e-7) << c.label;
        EXPECT_NEAR(decision.ranked[0].estimatedSeconds, c.seconds, 5e-7) << c.label;
        EXPECT_EQ(decision.ranked[0].reasons.front(), "on this computer") << c.label;
    }

    // A personal request may go to the cloud only when the policy allows it, and then it is
    // scored as less private.
    RouteRequest personal = request();
    personal.sensitivity = Sensitivity::personal;
    NeuralRouter router;
    RouterPolicy allowing = policy();
    allowing.allowPersonalToCloud = true;
    const auto decision = router.route(personal, {cloudModel()}, mains(), allowing, t0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_NEAR(decision.ranked[0].score, 0.572599, 5e-7);
    EXPECT_EQ(decision.ranked[0].reasons, std::vector<std::string>{"cloud, about $0.0135"});
}

TEST(NeuralRouter, RejectionRulesInOrder)
{
    struct Case {
        const char* label;
        ModelProfile profile;
        RouteRequest request;
        ResourceState resources;
        RouterPolicy policy;
        const char* reason; // nullptr: accepted
    };
    auto with = [](auto base, auto change) {
        change(base);
        return base;
    };
    const ModelProfile local = localModel();
    ModelProfile unloaded = local;
    unloaded.id = "local:big";
    const ModelProfile cloud = cloudModel();
    using M = RouterPolicy::Mode;
    const std::vector<Case> cases{
        {"tools before context", with(local, [](auto& p) { p.tools = false; p.contextTokens = 10; }),
         with(request(), [](auto& r) { r.needsTools = true; }), mains(), policy(), "can't use tools"},
        {"vision", local, with(request(), [](auto& r) { r.needsVision = true; }), mains(), policy(), "can't see images"},
        {"context", with(local, [](auto& p) { p.contextTokens = 2499; }), request(), mains(), policy(),
         "the request doesn't fit its context"},
        {"context just fits", with(local, [](auto& p) { p.contextTokens = 2500; }), request(), mains(), policy(), nullptr},
        {"offline before local only", cloud, request(), with(mains(), [](auto& s) { s.online = false; }),
         policy(M::localOnly), "no internet connection"},
        {"local only", cloud, request(), mains(), policy(M::localOnly), "cloud models are switched off"},
        {"secret", cloud, with(request(), [](auto& r) { r.sensitivity = Sensitivity::secret; }), mains(),
         with(policy(), [](auto& p) { p.allowPersonalToCloud = true; }), "secret data stays on this computer"},
        {"personal", cloud, with(request(), [](auto& r) { r.sensitivity = Sensitivity::personal; }), mains(), policy(),
         "personal data stays on this computer"},
        {"cost", cloud, request(), mains(), with(policy(), [](auto& p) { p.maxCostPerRequest = 0.0134; }),
         "over the cost limit"},
        {"cost at the limit", cloud, request(), mains(), with(policy(), [](auto& p) { p.maxCostPerRequest = 0.0135; }),
         nullptr},
        {"loaded and critical", local, request(), with(mains(), [](auto& s) { s.thermal = ResourceState::Thermal::critical; }),
         policy(), "the computer is too hot"},
        {"loaded with 1 GB free", local, request(), with(mains(), [](auto& s) { s.availableMemoryGB = 1; s.totalMemoryGB = 2; }),
         policy(), nullptr},
        {"not loaded, little memory", with(unloaded, [](auto& p) { p.memoryGB = 0.86; }), request(),
         with(mains(), [](auto& s) { s.availableMemoryGB = 1; }), policy(), "not enough free memory"},
        {"not loaded, just enough memory", with(unloaded, [](auto& p) { p.memoryGB = 0.85; }), request(),
         with(mains(), [](auto& s) { s.availableMemoryGB = 1; }), policy(), nullptr},
        {"not loaded, memory before heat", with(unloaded, [](auto& p) { p.memoryGB = 20; }), request(),
         with(mains(), [](auto& s) { s.thermal = ResourceState::Thermal::critical; }), policy(), "not enough free memory"},
        {"not loaded and critical", unloaded, request(),
         with(mains(), [](auto& s) { s.thermal = ResourceState::Thermal::critical; }), policy(), "the computer is too hot"},
        {"too large", with(unloaded, [](auto& p) { p.memoryGB = 12; }), request(),
         with(mains(), [](auto& s) { s.totalMemoryGB = 16; s.availableMemoryGB = 15; }), policy(), "too large for this computer"},
        {"serious heat is accepted", unloaded, request(),
         with(mains(), [](auto& s) { s.thermal = ResourceState::Thermal::serious; }), policy(), nullptr},
        {"JSON plays no part", with(local, [](auto& p) { p.json = false; }),
         with(request(), [](auto& r) { r.needsJSON = true; }), mains(), policy(), nullptr},
    };
    NeuralRouter router;
    for (const Case& c : cases) {
        const auto decision = router.route(c.request, {c.profile}, c.resources, c.policy, t0);
        if (c.reason) {
            EXPECT_TRUE(decision.ranked.empty()) << c.label;
            ASSERT_EQ(decision.rejected.size(), 1u) << c.label;
            EXPECT_EQ(decision.rejected.at(c.profile.id), c.reason) << c.label;
        } else {
            EXPECT_EQ(decision.ranked.size(), 1u) << c.label;
            EXPECT_TRUE(decision.rejected.empty()) << c.label << ": " << decision.rejected.begin()->second;
        }
    }
}

TEST(NeuralRouter, RequiredInputAndShortening)
{
    RouteRequest r = request();
    r.inputTokens = 5000;
    r.requiredInputTokens = 3000;
    ModelProfile small = localModel();
    NeuralRouter router;
    small.contextTokens = 3255;
    EXPECT_EQ(router.route(r, {small}, mains(), policy(), t0).rejected.at("local:qwen"),
              "the request doesn't fit its context");
    small.contextTokens = 3256;
    auto decision = router.route(r, {small}, mains(), policy(), t0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_EQ(decision.ranked[0].reasons,
              (std::vector<std::string>{"fits only shortened", "on this computer, already loaded"}));

    // Without a required part the whole request must fit and is never shortened.
    r.requiredInputTokens.reset();
    EXPECT_EQ(router.route(r, {small}, mains(), policy(), t0).rejected.size(), 1u);
    small.contextTokens = 5500;
    decision = router.route(r, {small}, mains(), policy(), t0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_EQ(decision.ranked[0].reasons, std::vector<std::string>{"on this computer, already loaded"});
}

TEST(NeuralRouter, SmallWindowsBudgetAtLeast256Tokens)
{
    // Half of a 400-token window is 200, but the answer is budgeted at 256 tokens: 300 + 256
    // against 400 shortens the fit to 0.805.
    const ModelProfile tiny{"t", "local", "t", "T", ModelProfile::Locality::local, 400, 4096, true, false, false,
                            0.5, 0, 0, std::nullopt, 0, 30, 1, 0, std::nullopt};
    const RouteRequest r{300, 1000, 0.5, false, false, false, Sensitivity::open, false, "answer", 100};
    ResourceState s = mains();
    s.loadedModels = {"t"};
    NeuralRouter router;
    const auto decision = router.route(r, {tiny}, s, policy(), t0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_NEAR(decision.ranked[0].score, 0.756054, 5e-7);
}

TEST(NeuralRouter, WindowsBelowOneAndSlowModels)
{
    // A window of 0 still gives a finite score; a model at 1 token per second or less counts as 1.
    ModelProfile odd = localModel();
    odd.contextTokens = 0;
    odd.tokensPerSecond = 0.5;
    odd.firstToken = 0;
    const RouteRequest r{0, 10, 0.5, false, false, false, Sensitivity::open, false, "answer", -300};
    NeuralRouter router;
    const auto decision = router.route(r, {odd}, mains(), policy(), t0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_NEAR(decision.ranked[0].estimatedSeconds, 10, 1e-12);
    EXPECT_TRUE(std::isfinite(decision.ranked[0].score));
    EXPECT_EQ(decision.ranked[0].reasons.front(), "fits only shortened");
}

TEST(NeuralRouter, OrderIsStableAndCompleteness)
{
    ModelProfile a = localModel();
    a.id = "a";
    ModelProfile b = a;
    b.id = "b";
    ResourceState s = mains();
    s.loadedModels = {"a", "b"};
    NeuralRouter router;
    EXPECT_EQ(ids(router.route(request(), {a, b}, s, policy(), t0)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(router.route(request(), {b, a}, s, policy(), t0)), (std::vector<std::string>{"b", "a"}));

    const auto none = router.route(request(), {}, s, policy(), t0);
    EXPECT_TRUE(none.ranked.empty());
    EXPECT_TRUE(none.rejected.empty());

    RouteRequest tools = request();
    tools.needsTools = true;
    tools.needsVision = true;
    ModelProfile blind = a;
    ModelProfile toolless = a;
    toolless.tools = false;
    const auto rejectedAll = router.route(tools, {toolless, blind}, s, policy(), t0);
    EXPECT_TRUE(rejectedAll.ranked.empty());
    EXPECT_FALSE(rejectedAll.best());
    // The later profile with the same id replaces the earlier rejection.
    EXPECT_EQ(rejectedAll.rejected, (std::map<std::string, std::string>{{"a", "can't see images"}}));
}

TEST(NeuralRouter, PassingFailuresRestAModel)
{
    NeuralRouter router;
    ModelProfile a = localModel();
    a.id = "a";
    ModelProfile b = a;
    b.id = "b";
    ResourceState s = mains();
    s.loadedModels = {"a", "b"};
    const double fresh = router.route(request(), {a}, s, policy(), t0).ranked[0].score;

    router.record("a", "other", false, std::nullopt, std::nullopt, true, t0);
    auto resting = router.route(request(), {a, b}, s, policy(), t0 + 19s);
    EXPECT_EQ(ids(resting), (std::vector<std::string>{"b", "a"}));
    EXPECT_NEAR(resting.ranked[1].score, fresh * 0.2, 1e-12);
    EXPECT_EQ(resting.ranked[1].reasons.front(), "resting: it failed a moment ago");
    // The rest ends exactly at its end.
    EXPECT_EQ(ids(router.route(request(), {a, b}, s, policy(), t0 + 20s)), (std::vector<std::string>{"a", "b"}));

    // Each further passing failure before a success doubles the rest, up to 300 s.
    auto restEnds = [&](base::WallTime at) {
        const auto before = router.route(request(), {a}, s, policy(), at - 1ns).ranked[0];
        const auto after = router.route(request(), {a}, s, policy(), at).ranked[0];
        return before.reasons.front() == "resting: it failed a moment ago"
            && after.reasons.front() != "resting: it failed a moment ago";
    };
    base::WallTime now = t0 + 100s;
    for (int seconds : {40, 80, 160, 300, 300}) {
        router.record("a", "other", false, std::nullopt, std::nullopt, true, now);
        EXPECT_TRUE(restEnds(now + std::chrono::seconds(seconds))) << seconds;
        now += 1000s;
    }
    // A failure that is not passing neither rests a model nor ends its rest.
    router.record("a", "other", false, std::nullopt, std::nullopt, false, now);
    EXPECT_EQ(router.route(request(), {a}, s, policy(), now).ranked[0].reasons.front(), "on this computer, already loaded");
    router.record("a", "other", false, std::nullopt, std::nullopt, true, now);
    router.record("a", "other", false, std::nullopt, std::nullopt, false, now + 1s);
    EXPECT_TRUE(restEnds(now + 300s));
    // A success clears the rest and its count.
    router.record("a", "other", true, 1.0, 1.0, false, now + 2s);
    EXPECT_EQ(router.route(request(), {a}, s, policy(), now + 3s).ranked[0].reasons.front(),
              "on this computer, already loaded");
    router.record("a", "other", false, std::nullopt, std::nullopt, true, now + 10s);
    EXPECT_TRUE(restEnds(now + 30s));
}

TEST(NeuralRouter, ReasonsComeInTheirOrder)
{
    NeuralRouter router;
    ModelProfile weak = localModel();
    weak.id = "w";
    weak.quality = 0.3;
    weak.contextTokens = 3300;
    RouteRequest r = request();
    r.complexity = 0.9;
    r.inputTokens = 5000;
    r.requiredInputTokens = 3000;
    ResourceState s = mains();
    s.online = false;
    s.lowPowerMode = true;
    for (int i = 0; i < 3; ++i)
        router.record("w", "answer", true, 1.0, 1.0, false, t0);
    router.record("w", "answer", false, std::nullopt, std::nullopt, true, t0);
    // 0.9, 0.93, 0.951, 0.9657 after the three successes; times 0.7 after the failure.
    EXPECT_NEAR(router.learned("w", "answer")->success, 0.67599, 1e-9);
    const auto decision = router.route(r, {weak}, s, policy(), t0 + 1s);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_EQ(decision.ranked[0].reasons,
              (std::vector<std::string>{"resting: it failed a moment ago", "may be too weak for this task",
                                        "fits only shortened", "on this computer", "works offline", "costs battery",
                                        "worked 67% of the time"}));
    // The fit falls to nothing rather than below it.
    r.complexity = 0.95;
    r.requiredInputTokens.reset();
    weak.contextTokens = 8192;
    weak.quality = 0;
    EXPECT_GE(router.route(r, {weak}, s, policy(), t0 + 1h).ranked[0].score, 0);
}
