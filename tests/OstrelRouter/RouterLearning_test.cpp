// SPDX-License-Identifier: MIT
#include "../OstrelMemory/TestFolder.h"

#include <OstrelRouter/NeuralRouter.h>

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const base::WallTime learningT0{std::chrono::seconds{1'800'000'000}};

class RouterLearning : public ::testing::Test {
protected:
    JSONValue stored() const
    {
        auto parsed = JSONValue::parse(TestFolder::read(m_file));
        EXPECT_TRUE(parsed.ok());
        return parsed.ok() ? *parsed : JSONValue();
    }

    TestFolder m_folder;
    fs::path m_file = m_folder.path() / "router.json";
    base::ManualClock m_clock{learningT0};
};

} // namespace

TEST_F(RouterLearning, OutcomesMoveTheAverages)
{
    struct Case {
        const char* label;
        std::optional<double> seconds, expected;
        bool succeeded;
        double success, speed;
    };
    for (const Case& c : {
             Case{"success without times", std::nullopt, std::nullopt, true, 0.93, 1.0},
             Case{"faster than expected", 10.0, 12.0, true, 0.93, 1.06},
             Case{"failure", std::nullopt, std::nullopt, false, 0.63, 1.0},
             Case{"no time at all counts as 0.05 s", 0.0, 0.1, true, 0.93, 1.3},
             Case{"ratio above 4 counts as 4", 1.0, 100.0, true, 0.93, 1.9},
             Case{"ratio below 0.25 counts as 0.25", 100.0, 1.0, true, 0.93, 0.775},
             Case{"no expectation, no speed", 10.0, 0.0, true, 0.93, 1.0},
             Case{"only one time", 10.0, std::nullopt, true, 0.93, 1.0},
             Case{"times that are not numbers", std::nan(""), 12.0, true, 0.93, 1.0},
         }) {
        NeuralRouter router;
        EXPECT_EQ(router.learned("m", "answer"), std::nullopt) << c.label;
        router.record("m", "answer", c.succeeded, c.seconds, c.expected, false, learningT0);
        const auto stats = router.learned("m", "answer");
        ASSERT_TRUE(stats) << c.label;
        EXPECT_NEAR(stats->success, c.success, 1e-12) << c.label;
        EXPECT_NEAR(stats->speed, c.speed, 1e-12) << c.label;
        EXPECT_EQ(stats->samples, 1) << c.label;
        EXPECT_EQ(router.learned("m", "plan"), std::nullopt) << c.label;
    }
}

TEST_F(RouterLearning, RateSlowsFromTheEleventhOutcome)
{
    NeuralRouter router;
    double expected = 0.9;
    for (int i = 1; i <= 12; ++i) {
        const bool succeeded = i % 3 != 0;
        router.record("m", "answer", succeeded, std::nullopt, std::nullopt, false, learningT0);
        const double rate = i <= 10 ? 0.3 : 0.1;
        expected += rate * ((succeeded ? 1.0 : 0.0) - expected);
        const auto stats = router.learned("m", "answer");
        EXPECT_NEAR(stats->success, expected, 1e-12) << i;
        EXPECT_EQ(stats->samples, i);
    }
}

TEST_F(RouterLearning, WorkedShareShownFromTheThirdOutcome)
{
    TestFolder::write(m_file, R"({"m|answer":{"success":0.869,"speed":1,"samples":3},"n|answer":{"success":0.869,"speed":1,"samples":2}})");
    NeuralRouter router(m_file, m_clock);
    ModelProfile m{"m", "local", "m", "M", ModelProfile::Locality::local, 8192, 4096, true, false, false, 0.7, 0, 0,
                   std::nullopt, 0.3, 30, 4, 5, std::nullopt};
    ModelProfile n = m;
    n.id = "n";
    const RouteRequest r{2000, 500, 0.5, false, false, false, Sensitivity::open, true, "answer", std::nullopt};
    const ResourceState s{32, 16, 0.2, ResourceState::Thermal::nominal, false, std::nullopt, false, true, {"m", "n"}};
    const auto decision = router.route(r, {m, n}, s, RouterPolicy{RouterPolicy::Mode::balanced, false, 1}, learningT0);
    ASSERT_EQ(decision.ranked.size(), 2u);
    EXPECT_EQ(decision.ranked[0].reasons,
              (std::vector<std::string>{"on this computer, already loaded", "worked 86% of the time"}));
    EXPECT_EQ(decision.ranked[1].reasons, std::vector<std::string>{"on this computer, already loaded"});
    EXPECT_NEAR(decision.ranked[0].score, 0.753360, 5e-7);
}

TEST_F(RouterLearning, StatsFileRoundTrips)
{
    {
        NeuralRouter router(m_file, m_clock);
        EXPECT_FALSE(fs::exists(m_file)); // written by the first record only
        router.record("local:qwen", "answer", true, 10.0, 12.0, false, learningT0);
        router.record("openai:gpt|x", "plan", false, std::nullopt, std::nullopt, true, learningT0);
    }
    EXPECT_EQ(TestFolder::mode(m_file), 0600u);
    const JSONValue json = stored();
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["local:qwen|answer"]["samples"].asInt(), 1);
    EXPECT_NEAR(json["local:qwen|answer"]["speed"].numberOr(0), 1.06, 1e-12);
    EXPECT_EQ(TestFolder::read(m_file).find('\n'), std::string::npos);

    NeuralRouter again(m_file, m_clock);
    EXPECT_EQ(again.learned("local:qwen", "answer"), (NeuralRouter::Stats{0.93, 1.06, 1}));
    EXPECT_EQ(again.learned("openai:gpt|x", "plan"), (NeuralRouter::Stats{0.63, 1.0, 1}));
    // Rests are not kept: a new router has none.
    const ModelProfile gpt{"openai:gpt|x", "openai", "gpt", "GPT", ModelProfile::Locality::cloud, 100000, 4096, true,
                           false, true, 0.8, 1, 2, std::nullopt, 0.5, 50, 0, 0, std::nullopt};
    const RouteRequest r{100, 100, 0.5, false, false, false, Sensitivity::open, true, "plan", std::nullopt};
    const ResourceState s{32, 16, 0.2, ResourceState::Thermal::nominal, false, std::nullopt, false, true, {}};
    const auto decision = again.route(r, {gpt}, s, RouterPolicy{RouterPolicy::Mode::balanced, false, 1}, learningT0);
    ASSERT_EQ(decision.ranked.size(), 1u);
    EXPECT_EQ(decision.ranked[0].reasons.front(), "cloud, about $0.0003");
}

TEST_F(RouterLearning, DamagedStatsFileIsSetAsideAndReplaced)
{
    for (const std::string& damaged : {std::string(R"({"m|answer":{"success":0.5,"samples":3}})"),
                                       std::string("{not json"), std::string("[1,2]"),
                                       std::string(R"({"m|answer":{"success":0.5,"speed":1,"samples":2.5}})")}) {
        TestFolder folder;
        const fs::path file = folder.path() / "router.json";
        TestFolder::write(file, damaged);
        NeuralRouter router(file, m_clock);
        EXPECT_EQ(router.learned("m", "answer"), std::nullopt) << damaged;
        const std::string aside = "router.json.damaged-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(learningT0.time_since_epoch()).count());
        EXPECT_EQ(folder.names(), std::vector<std::string>{aside}) << damaged;
        EXPECT_EQ(TestFolder::read(folder.path() / aside), damaged);
        router.record("n", "answer", true, std::nullopt, std::nullopt, false, learningT0);
        EXPECT_EQ(TestFolder::read(file), R"({"n|answer":{"samples":1,"speed":1,"success":0.93}})");
    }
}

TEST_F(RouterLearning, UnwritableStatsFileKeepsLearningInMemory)
{
    // A folder where the file should be: nothing reads, nothing writes, nothing fails.
    fs::create_directory(m_file);
    NeuralRouter router(m_file, m_clock);
    router.record("m", "answer", true, std::nullopt, std::nullopt, false, learningT0);
    router.record("m", "answer", true, std::nullopt, std::nullopt, false, learningT0);
    EXPECT_EQ(router.learned("m", "answer")->samples, 2);
    EXPECT_TRUE(fs::is_directory(m_file));
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"router.json"});
}

TEST_F(RouterLearning, CallsFromManyThreadsRunOneAtATime)
{
    NeuralRouter router(m_file, m_clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                router.record("m", "answer", true, std::nullopt, std::nullopt, false, learningT0);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(router.learned("m", "answer")->samples, 100);
    EXPECT_EQ(NeuralRouter(m_file, m_clock).learned("m", "answer")->samples, 100);
}
