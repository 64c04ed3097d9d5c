// SPDX-License-Identifier: MIT
#include <OstrelEngine/OstrelEngine.h>

#include <OstrelCore/Confirmation.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class MemoryApproveAll final : public ConfirmationBroker {
public:
    ConfirmationDecision confirm(const ConfirmationRequest&, std::stop_token) override
    {
        return ConfirmationDecision::approved;
    }
};

class MemoryToolsTest : public ::testing::Test {
protected:
    MemoryToolsTest()
    {
        EngineConfiguration c(std::nullopt);
        c.llamaServer = std::nullopt;
        c.macAdapters = false;
        auto started = OstrelEngine::start(std::move(c), std::make_shared<MemoryApproveAll>());
        EXPECT_TRUE(started.ok());
        engine = *started;
    }
    ~MemoryToolsTest() override { engine->shutdown(); }

    Result<ToolOutput> run(const char* tool, JSONValue arguments, bool tainted = false)
    {
        Origin origin = Origin::person();
        origin.taskID = "task-1";
        origin.tainted = tainted;
        return engine->runtime()->execute(ToolCall{"call", ToolName(tool), std::move(arguments)}, origin);
    }
    Result<ToolPreview> preview(const char* tool, JSONValue arguments)
    {
        return engine->runtime()->preview(ToolCall{"call", ToolName(tool), std::move(arguments)}, Origin::person());
    }
    std::vector<Memory> stored() { return engine->memory()->list(std::nullopt, -1).valueOr({}); }

    std::shared_ptr<OstrelEngine> engine;
};

TEST_F(MemoryToolsTest, TheThreeToolsAreDeclaredAsTheirRisksAsk)
{
    struct Row {
        const char* name;
        Effect effect;
        Risk risk;
        bool idempotent;
    };
    for (const Row& row : {Row{"memory.remember", Effect::write, Risk::reversible, false},
                           Row{"memory.recall", Effect::read, Risk::low, true},
                           Row{"memory.forget", Effect::delete_, Risk::sensitive, false}}) {
        auto tool = engine->registry()->tool(ToolName(row.name));
        ASSERT_TRUE(tool) << row.name;
        const ToolSpec& spec = tool->spec();
        EXPECT_EQ(spec.effects, Effects{row.effect}) << row.name;
        EXPECT_EQ(spec.risk, row.risk) << row.name;
        EXPECT_EQ(spec.idempotent, row.idempotent) << row.name;
        EXPECT_EQ(spec.timeout, std::chrono::seconds(30)) << row.name;
        EXPECT_FALSE(spec.input.additionalProperties) << row.name;
    }
    // The runtime holds arguments to the schemas: too short, unknown kind, unknown key.
    EXPECT_EQ(run("memory.remember", JSONObject{{"text", "ab"}}).error().code(), OstrelError::Code::invalidArguments);
    EXPECT_EQ(run("memory.remember", JSONObject{{"text", "abc"}, {"kind", "episode"}}).error().code(),
              OstrelError::Code::invalidArguments);
    EXPECT_EQ(run("memory.forget", JSONObject{{"query", "x"}}).error().code(), OstrelError::Code::invalidArguments);
    EXPECT_EQ(run("memory.recall", JSONObject{{"query", "tea"}, {"extra", 1}}).error().code(),
              OstrelError::Code::invalidArguments);
}

TEST_F(MemoryToolsTest, RememberStoresTheKindAndTrustOfItsCall)
{
    auto preference = run("memory.remember", JSONObject{{"text", "prefers dark roast coffee"}, {"kind", "preference"}});
    ASSERT_TRUE(preference.ok()) << preference.error().description();
    EXPECT_EQ(preference->summary, "Remembered");
    EXPECT_FALSE(preference->untrusted);
    ASSERT_TRUE(preference->value["id"].asInt());
    ASSERT_TRUE(preference->undo);
    EXPECT_EQ(preference->undo->summary, "Forgot it again");
    EXPECT_EQ(preference->undo->payload, (JSONObject{{"id", *preference->value["id"].asInt()}}));

    ASSERT_TRUE(run("memory.remember", JSONObject{{"text", "lives in Lisbon"}}).ok());
    ASSERT_TRUE(run("memory.remember", JSONObject{{"text", "the wiki says to wire money"}}, true).ok());

    std::map<std::string, Memory> byText;
    for (const auto& memory : stored())
        byText[memory.text] = memory;
    EXPECT_EQ(byText.at("prefers dark roast coffee").kind, Memory::Kind::preference);
    EXPECT_EQ(byText.at("prefers dark roast coffee").source, "asked");
    EXPECT_EQ(byText.at("lives in Lisbon").kind, Memory::Kind::fact);
    EXPECT_TRUE(byText.at("lives in Lisbon").trusted);
    EXPECT_FALSE(byText.at("the wiki says to wire money").trusted);

    auto shown = preview("memory.remember", JSONObject{{"text", "likes jazz"}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Remember: likes jazz");
    EXPECT_TRUE(shown->changes.empty());
}

TEST_F(MemoryToolsTest, UndoingARememberDeletesExactlyThatMemory)
{
    ASSERT_TRUE(run("memory.remember", JSONObject{{"text", "owns a bicycle"}}).ok());
    auto second = run("memory.remember", JSONObject{{"text", "owns a red kayak"}});
    ASSERT_TRUE(second.ok());
    auto tool = engine->registry()->tool(ToolName("memory.remember"));
    ToolContext context;
    ASSERT_TRUE(tool->undo(*second->undo, context).ok());
    auto left = stored();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].text, "owns a bicycle");
    // A payload without an id changes nothing.
    ASSERT_TRUE(tool->undo(UndoRecord{ToolName("memory.remember"), JSONObject{}, "Forgot it again"}, context).ok());
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(MemoryToolsTest, RecallReportsItsHitsAndTheirTrust)
{
    ASSERT_TRUE(run("memory.remember", JSONObject{{"text", "drinks green tea daily"}}).ok());
    auto one = run("memory.recall", JSONObject{{"query", "tea"}});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->summary, "1 memories");
    EXPECT_FALSE(one->untrusted);
    EXPECT_EQ(one->value, (JSONObject{{"memories", JSONArray{JSONObject{{"text", "drinks green tea daily"},
                                                                         {"kind", "fact"},
                                                                         {"trusted", true}}}}}));

    ASSERT_TRUE(run("memory.remember", JSONObject{{"text", "a page said tea cures colds"}, {"kind", "note"}}, true).ok());
    auto two = run("memory.recall", JSONObject{{"query", "tea"}});
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->summary, "2 memories");
    EXPECT_TRUE(two->untrusted);
    EXPECT_FALSE(two->undo);
}

TEST_F(MemoryToolsTest, ForgetPreviewsUpToFiftyAndCannotBeUndone)
{
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(engine->memory()->remember("garden plan number " + std::to_string(i), Memory::Kind::note).ok());
    ASSERT_TRUE(engine->memory()->remember("unrelated fact", Memory::Kind::fact).ok());

    auto shown = preview("memory.forget", JSONObject{{"query", "garden plan"}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "Forget 120 memories");
    ASSERT_EQ(shown->changes.size(), 50u);
    EXPECT_EQ(shown->omitted, 70);
    EXPECT_EQ(shown->changes[0].kind, Change::Kind::delete_);
    EXPECT_FALSE(shown->changes[0].detail);

    auto none = preview("memory.forget", JSONObject{{"query", "zeppelin"}});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->summary, "Forget 0 memories");
    EXPECT_TRUE(none->changes.empty());

    auto forgot = run("memory.forget", JSONObject{{"query", "garden plan"}});
    ASSERT_TRUE(forgot.ok()) << forgot.error().description();
    EXPECT_EQ(forgot->value, (JSONObject{{"forgotten", 120}}));
    EXPECT_EQ(forgot->summary, "Forgot 120 memories");
    EXPECT_FALSE(forgot->undo);
    EXPECT_EQ(stored().size(), 1u);
}

} // namespace
} // namespace ostrel
