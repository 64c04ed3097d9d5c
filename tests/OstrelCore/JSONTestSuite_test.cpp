// SPDX-License-Identifier: MIT
// Runs every case of the JSON conformance suite through the parser.
#include "Printers.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<fs::path> cases(char prefix)
{
    std::vector<fs::path> out;
    const fs::path folder = fs::path(PELMORA_TEST_DATA) / "json-test-suite/test_parsing";
    EXPECT_TRUE(fs::is_directory(folder)) << folder << " is missing";
    if (!fs::is_directory(folder))
        return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 2 && name[0] == prefix && name[1] == '_')
            out.push_back(entry.path());
    }
    return out;
}

void expectRoundTrip(const JSONValue& value, const std::string& name)
{
    for (bool pretty : {false, true}) {
        auto again = JSONValue::parse(value.serialized(pretty));
        ASSERT_TRUE(again.ok()) << name;
        EXPECT_EQ(*again, value) << name;
    }
}

} // namespace

TEST(JSONTestSuite, AcceptsEveryValidText)
{
    const auto files = cases('y');
    ASSERT_GT(files.size(), 90u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        auto result = JSONValue::parse(readFile(path));
        ASSERT_TRUE(result.ok()) << name << ": " << result.error().description();
        expectRoundTrip(*result, name);
    }
}

TEST(JSONTestSuite, RefusesEveryInvalidText)
{
    const auto files = cases('n');
    ASSERT_GT(files.size(), 150u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string text = readFile(path);
        auto result = JSONValue::parse(text);
        ASSERT_FALSE(result.ok()) << name;
        if (JSONValue::nestingDepth(text) > JSONValue::maxDepth) {
            EXPECT_EQ(result.error(), OstrelError::invalidValue("JSON nested more than 512 levels deep")) << name;
        } else {
            EXPECT_EQ(result.error().code(), OstrelError::Code::failed) << name;
            EXPECT_FALSE(result.error().isRetryable()) << name;
            EXPECT_EQ(result.error().description().rfind("JSON text is not valid: ", 0), 0u) << name;
        }
    }
}

TEST(JSONTestSuite, DecidesEveryOpenCaseWithoutHarm)
{
    const auto files = cases('i');
    ASSERT_GT(files.size(), 20u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        auto result = JSONValue::parse(readFile(path));
        if (result.ok())
            expectRoundTrip(*result, name);
        else
            EXPECT_FALSE(result.error().description().empty()) << name;
    }
}

// A parse that builds only some members checks the rest as strictly: every case gives the same
// result as the whole parse, the same error where it fails, and the listed members where not.
TEST(JSONTestSuite, PartialParsesDecideEveryCaseAsTheWholeParse)
{
    static constexpr JSONKeep::Member listed[] = {{""}, {"a"}, {"asd"}, {"foo"}};
    const JSONKeep nothing{};
    const JSONKeep some{listed};
    std::size_t checked = 0;
    for (const char prefix : {'y', 'n', 'i'}) {
        for (const auto& path : cases(prefix)) {
            const std::string name = path.filename().string();
            const std::string text = readFile(path);
            auto whole = JSONValue::parse(text);
            for (const JSONKeep* keep : {&nothing, &some}) {
                auto partial = JSONValue::parse(text, *keep);
                ASSERT_EQ(partial.ok(), whole.ok()) << name;
                if (!whole.ok()) {
                    EXPECT_EQ(partial.error(), whole.error()) << name;
                    continue;
                }
                if (const JSONObject* object = whole->asObject()) {
                    ASSERT_TRUE(partial->isObject()) << name;
                    for (const auto& [key, value] : *object) {
                        const JSONValue* kept = partial->find(key);
                        if (keep->find(key))
                            EXPECT_TRUE(kept && *kept == value) << name << ": " << key;
                        else
                            EXPECT_EQ(kept, nullptr) << name << ": " << key;
                    }
                    EXPECT_LE(partial->asObject()->size(), object->size()) << name;
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 200u);
}
