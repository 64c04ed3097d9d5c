// SPDX-License-Identifier: MIT
#include "assistant/CloudModels.h"
#include "assistant/LocalModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Provider = AIService::Provider;

TEST(CloudModelsTest, ProfilesByProviderAndName) {
    struct Case {
        Provider provider;
        const char* model;
        std::int64_t context;
        bool vision;
        double quality, input, output;
    };
    const std::vector<Case> cases{
        {Provider::anthropic, "claude-opus-4", 200000, true, 0.95, 15, 75},
        {Provider::anthropic, "CLAUDE-OPUS-4", 200000, true, 0.95, 15, 75},
        {Provider::anthropic, "claude-haiku-4", 200000, true, 0.75, 0.8, 4},
        {Provider::anthropic, "claude-sonnet-4", 200000, true, 0.9, 3, 15},
        {Provider::openai, "gpt-4o-mini", 128000, true, 0.7, 0.15, 0.6},
        {Provider::openai, "gpt-4o", 128000, true, 0.88, 2.5, 10},
        {Provider::openrouter, "x", 128000, false, 0.8, 1, 4},
        {Provider::groq, "x", 128000, false, 0.72, 0.59, 0.79},
        {Provider::deepseek, "x", 128000, false, 0.82, 0.27, 1.1},
        {Provider::gemini, "gemini-2.5-pro", 1000000, true, 0.9, 1.25, 5},
        {Provider::gemini, "gemini-flash", 1000000, true, 0.78, 0.1, 0.4},
        {Provider::mistral, "x", 128000, false, 0.68, 0.2, 0.6},
        {Provider::ollama, "llama3", 128000, false, 0.55, 0, 0},
        {Provider::custom, "x", 128000, false, 0.55, 0, 0},
    };
    for (const auto& c : cases) {
        const auto p = CloudModels::profile(c.provider, c.model);
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.id, std::string(AIService::id(c.provider)) + ":" + c.model);
        EXPECT_EQ(p.backend, AIService::id(c.provider));
        EXPECT_EQ(p.model, c.model);
        EXPECT_EQ(p.title, c.model);
        EXPECT_EQ(p.contextTokens, c.context);
        EXPECT_EQ(p.vision, c.vision);
        EXPECT_DOUBLE_EQ(p.quality, c.quality);
        EXPECT_DOUBLE_EQ(p.inputCost, c.input);
        EXPECT_DOUBLE_EQ(p.outputCost, c.output);
        EXPECT_EQ(p.maxOutputTokens, 4096);
        EXPECT_TRUE(p.tools && p.json);
        const bool local = c.provider == Provider::ollama;
        EXPECT_EQ(p.locality, local ? ostrel::ModelProfile::Locality::local : ostrel::ModelProfile::Locality::cloud);
        EXPECT_DOUBLE_EQ(p.firstToken, local ? 0.5 : 1.0);
        EXPECT_DOUBLE_EQ(p.tokensPerSecond, local ? 40 : 70);
        // Served on this computer, any provider's model is a local one.
        EXPECT_EQ(CloudModels::profile(c.provider, c.model, true).locality, ostrel::ModelProfile::Locality::local);
    }
}

TEST(CloudModelsTest, BackendOnlyForReadySettingsAndSafeAddresses) {
    auto settings = [](Provider provider, std::string model, std::string base, bool ready = true) {
        CloudModels::Settings out;
        out.provider = provider;
        out.model = std::move(model);
        out.baseURL = std::move(base);
        out.ready = ready;
        out.key = [] { return std::optional<std::string>("k"); };
        return out;
    };
    struct Case {
        CloudModels::Settings settings;
        bool made;
        const char* id;
        bool here = false; // on this computer: a local model
    };
    const std::vector<Case> cases{
        {settings(Provider::anthropic, "claude-sonnet-4", "  https://api.example.com/v1/  "), true, "anthropic"},
        {settings(Provider::openai, "gpt-4o", "https://api.example.com/v1"), true, "openai"},
        {settings(Provider::ollama, "llama3", "http://127.0.0.1:11434/v1"), true, "ollama", true},
        {settings(Provider::custom, "m", "http://localhost:8080"), true, "custom", true},
        {settings(Provider::openai, "qwen", "http://127.0.0.1:8080/v1"), true, "openai", true},
        {settings(Provider::custom, "m", "https://[::1]:8443/v1"), true, "custom", true},
        {settings(Provider::custom, "m", "https://models.example.com/v1"), true, "custom"},
        {settings(Provider::custom, "m", "https://127.0.0.1.example.com/v1"), true, "custom"},
        {settings(Provider::custom, "m", "http://models.example.com/v1"), false, ""},
        {settings(Provider::custom, "m", "http://127.0.0.1.example.com/v1"), false, ""},
        {settings(Provider::openai, "gpt-4o", "not an address"), false, ""},
        {settings(Provider::openai, "gpt-4o", "ftp://example.com"), false, ""},
        {settings(Provider::openai, "   ", "https://api.example.com"), false, ""},
        {settings(Provider::openai, "gpt-4o", "https://api.example.com", false), false, ""},
    };
    for (const auto& c : cases) {
        auto made = CloudModels::backend(c.settings);
        EXPECT_EQ(static_cast<bool>(made), c.made) << c.settings.baseURL << " " << c.settings.model;
        if (made) {
            EXPECT_EQ(made->id(), c.id);
            ASSERT_EQ(made->models().size(), 1u);
            EXPECT_EQ(made->models()[0], CloudModels::profile(c.settings.provider, c.settings.model, c.here));
            EXPECT_EQ(made->models()[0].locality == ostrel::ModelProfile::Locality::local, c.here)
                << c.settings.baseURL;
        }
    }
}

class LocalModelsTest : public ::testing::Test {
protected:
    LocalModelsTest() {
        std::string pattern = (fs::temp_directory_path() / "models-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        first = root / "first";
        second = root / "second";
        fs::create_directories(first);
        fs::create_directories(second);
    }
    ~LocalModelsTest() override { fs::remove_all(root); }
    static void file(const fs::path& path, std::uintmax_t size) {
        std::ofstream(path).put('x');
        fs::resize_file(path, size);
    }
    fs::path root, first, second;
};

TEST_F(LocalModelsTest, InstalledModelsAndTheirEstimates) {
    constexpr std::uintmax_t gib = 1ull << 30;
    file(first / "Phi-3-mini-3.8b.gguf", static_cast<std::uintmax_t>(2.4 * gib));
    file(first / "model-00001-of-00003.gguf", 10);
    file(first / "model-00002-of-00003.gguf", 10);
    file(first / "model-00003-of-00003.gguf", 10);
    file(first / "notes.txt", 10);
    file(first / "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", 100);
    file(second / "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", 5 * gib);
    file(second / "qwen2.5-1.5b-instruct-q4_k_m.gguf", 10);
    file(second / "big-70b.GGUF", 10);
    file(second / "plain.gguf", 10);

    const auto models = LocalModels::installed({first, second, root / "missing"});
    std::vector<std::string> ids;
    for (const auto& m : models)
        ids.push_back(m.id);
    // Names in byte order within a folder.
    EXPECT_EQ(ids, (std::vector<std::string>{"phi-3-mini-3.8b", "qwen3-4b-instruct-2507-q4_k_m", "model-00001-of-00003",
                                             "big-70b", "plain", "qwen2.5-1.5b-instruct-q4_k_m"}));
    auto find = [&](const std::string& id) {
        return *std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == id; });
    };
    const auto phi = find("phi-3-mini-3.8b");
    EXPECT_NEAR(phi.memoryGB, 3.48, 1e-9);
    EXPECT_NEAR(phi.quality, 0.2 + 0.12 * std::log2(4.8), 1e-9);
    EXPECT_NEAR(phi.tokensPerSecond, 220 / 3.8, 1e-9);
    EXPECT_EQ(phi.title, "Phi-3-mini-3.8b");
    EXPECT_EQ(phi.contextTokens, 16384);
    EXPECT_TRUE(phi.tools);
    const auto plain = find("plain");
    EXPECT_NEAR(plain.quality, 0.44, 1e-9);
    EXPECT_NEAR(plain.tokensPerSecond, 220 / 3.0, 1e-9);
    EXPECT_EQ(plain.memoryGB, 1) << "at least one gigabyte";
    const auto big = find("big-70b");
    EXPECT_EQ(big.quality, 0.8);
    EXPECT_EQ(big.tokensPerSecond, 8);
    const auto qwen = find("qwen3-4b-instruct-2507-q4_k_m");
    EXPECT_EQ(qwen.title, "Qwen3 4B");
    EXPECT_EQ(qwen.quality, 0.72);
    EXPECT_EQ(qwen.file.path(), (first / "Qwen3-4B-Instruct-2507-Q4_K_M.gguf").string()) << "the first folder wins";
    EXPECT_EQ(find("qwen2.5-1.5b-instruct-q4_k_m").title, "Qwen 2.5 1.5B");
    // A tiny model gets the small-model estimates.
    file(first / "tiny-0.5b.gguf", 10);
    const auto tiny = LocalModels::describe(first / "tiny-0.5b.gguf");
    EXPECT_NEAR(tiny.quality, 0.2 + 0.12 * std::log2(1.5), 1e-9);
    EXPECT_EQ(tiny.tokensPerSecond, 440);
    EXPECT_EQ(LocalModels::describe(first / "gone.gguf").memoryGB, 1);
}

TEST(LocalModelsConstants, RecommendedModel) {
    EXPECT_EQ(LocalModels::recommended.file, "Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    EXPECT_EQ(LocalModels::recommended.bytes, 2497281120);
    EXPECT_TRUE(LocalModels::recommended.url.starts_with("https://"));
    EXPECT_TRUE(LocalModels::recommended.url.ends_with(LocalModels::recommended.file));
    EXPECT_EQ(LocalModels::recommendedID, "qwen3-4b-instruct-2507-q4_k_m");
    // Either no digest (downloads refused) or a real one: never a made-up short value.
    const auto digest = LocalModels::recommended.sha256;
    EXPECT_TRUE(digest.empty() || (digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") ==
                                                             std::string_view::npos));
    Paths paths = Paths::rootedAt("/tmp/x", "/home/p");
    const auto folders = LocalModels::folders(paths);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], paths.applicationSupport / "Models");
    EXPECT_EQ(folders[1].filename(), "Models");
    EXPECT_EQ(folders[1].parent_path().filename(), "Ostrel");
}

} // namespace
} // namespace pelmora
