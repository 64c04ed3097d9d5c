// SPDX-License-Identifier: MIT
#include <OstrelMind/InfillBackend.h>
#include <OstrelMind/LocalModel.h>

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

LocalModel sample()
{
    return LocalModel("qwen2.5-coder-7b", "Qwen Coder 7B", URL::fileURL("/models/Qwen2.5-Coder-7B Q4.gguf"), 16384, 4.5,
                      0.62, 40, true);
}

TEST(LocalModel, ProfileFillsEveryField)
{
    const ModelProfile p = sample().profile();
    EXPECT_EQ(p.id, "local:qwen2.5-coder-7b");
    EXPECT_EQ(p.backend, "local");
    EXPECT_EQ(p.model, "qwen2.5-coder-7b");
    EXPECT_EQ(p.title, "Qwen Coder 7B");
    EXPECT_EQ(p.locality, ModelProfile::Locality::local);
    EXPECT_EQ(p.contextTokens, 16384);
    EXPECT_EQ(p.maxOutputTokens, 4096);
    EXPECT_TRUE(p.tools);
    EXPECT_FALSE(p.vision);
    EXPECT_TRUE(p.json);
    EXPECT_DOUBLE_EQ(p.quality, 0.62);
    EXPECT_EQ(p.inputCost, 0);
    EXPECT_EQ(p.outputCost, 0);
    EXPECT_FALSE(p.cachedInputCost);
    EXPECT_DOUBLE_EQ(p.firstToken, 0.3);
    EXPECT_DOUBLE_EQ(p.tokensPerSecond, 40);
    EXPECT_DOUBLE_EQ(p.memoryGB, 4.5);
    EXPECT_DOUBLE_EQ(p.loadSeconds, 4.5 * 0.6 + 1.5);
    EXPECT_FALSE(p.prefillTokensPerSecond);
}

TEST(LocalModel, AnswerLimitIsHalfTheWindowUpTo4096)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {{16384, 4096}, {8192, 4096}, {8191, 4095},
                                                           {4096, 2048},  {1, 0},       {0, 0}};
    for (auto [context, limit] : cases) {
        LocalModel m = sample();
        m.contextTokens = context;
        EXPECT_EQ(m.profile().maxOutputTokens, limit) << context;
    }
}

TEST(LocalModel, LoadTimeGrowsWithMemory)
{
    LocalModel m = sample();
    m.memoryGB = 0;
    EXPECT_DOUBLE_EQ(m.profile().loadSeconds, 1.5);
    m.memoryGB = 10;
    EXPECT_DOUBLE_EQ(m.profile().loadSeconds, 7.5);
}

TEST(LocalModel, CodingRoundTripsAndNeedsEveryKey)
{
    const LocalModel m = sample();
    const JSONValue json = m.toJSON();
    EXPECT_EQ(json["file"], JSONValue("file:///models/Qwen2.5-Coder-7B%20Q4.gguf"));
    EXPECT_EQ(json["contextTokens"], JSONValue(16384));
    auto back = LocalModel::fromJSON(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, m);
    EXPECT_EQ(back->file.path(), "/models/Qwen2.5-Coder-7B Q4.gguf");

    for (const char* key : {"id", "title", "file", "contextTokens", "memoryGB", "quality", "tokensPerSecond", "tools"}) {
        JSONValue missing = json;
        missing.asObject()->erase(key);
        EXPECT_FALSE(LocalModel::fromJSON(missing).ok()) << key;
    }
    JSONValue mistyped = json;
    mistyped.asObject()->set("tools", "yes");
    EXPECT_FALSE(LocalModel::fromJSON(mistyped).ok());
    mistyped = json;
    mistyped.asObject()->set("contextTokens", 8192.5);
    EXPECT_FALSE(LocalModel::fromJSON(mistyped).ok());
}

TEST(LocalModel, EqualityTakesEveryField)
{
    LocalModel other = sample();
    other.quality = 0.7;
    EXPECT_NE(other, sample());
    EXPECT_NE(other.hash(), sample().hash());
    EXPECT_EQ(sample().hash(), sample().hash());
}

TEST(LocalModel, CodeModelsByFileName)
{
    const std::pair<const char*, bool> cases[] = {
        {"/m/Qwen2.5-Coder-7B.gguf", true},       {"/m/CodeLlama-13b.Q4.gguf", true},
        {"/m/codegemma-2b.gguf", true},           {"/m/Codestral-22B.gguf", true},
        {"/m/code-model.gguf", false},            {"/coder/llama-3-8b.gguf", false},
        {"/m/deepseek-CODER-v2-lite.gguf", true},
    };
    for (auto [path, code] : cases) {
        LocalModel m = sample();
        m.file = URL::fileURL(path);
        EXPECT_EQ(m.fills(), code) << path;
    }
}

TEST(LocalModel, IdsThatCanNameFiles)
{
    for (const char* good : {"llama-3.1-8b", "qwen2.5_coder", "A", "m.0"})
        EXPECT_TRUE(LocalModel::safeID(good)) << good;
    for (const char* bad : {"", ".hidden", "..", "../etc/passwd", "a/b", "a b", "ü", "a\nb", "a\\b", "a:b"})
        EXPECT_FALSE(LocalModel::safeID(bad)) << bad;
    EXPECT_TRUE(LocalModel::safeID(std::string(200, 'a')));
    EXPECT_FALSE(LocalModel::safeID(std::string(201, 'a')));
}

TEST(InfillRecords, EqualityCoversEveryField)
{
    const InfillRequest a{"def f(", "):", 64, true};
    EXPECT_EQ(a, (InfillRequest{"def f(", "):", 64, true}));
    EXPECT_EQ(a.hash(), (InfillRequest{"def f(", "):", 64, true}).hash());
    EXPECT_NE(a, (InfillRequest{"def f(", "):", 64, false}));
    EXPECT_NE(a, (InfillRequest{"def f(", "):", 32, true}));
    const InfillAnswer answer{"x", "Model", 0.5};
    EXPECT_EQ(answer, (InfillAnswer{"x", "Model", 0.5}));
    EXPECT_NE(answer, (InfillAnswer{"x", "Model", 0.6}));
}

} // namespace
