// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/ToolRegistry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

ToolSpec spec(ToolName name, Effects effects, Risk risk, JSONSchema input = JSONSchema::object({}, {}))
{
    return ToolSpec{std::move(name), "Title", "Summary", std::move(input), std::nullopt, std::move(effects), risk,
                    30s, false};
}

std::shared_ptr<Tool> tool(ToolSpec s, std::string answer = "ok")
{
    return FunctionTool::make(std::move(s), [answer](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
        return ToolOutput{answer, std::nullopt, std::nullopt, false};
    });
}

std::shared_ptr<Tool> tool(ToolName name, Effects effects = {Effect::read}, Risk risk = Risk::none)
{
    return tool(spec(std::move(name), std::move(effects), risk));
}

std::string refusal(const Result<void>& result) { return result.ok() ? "(accepted)" : result.error().text(); }

} // namespace

TEST(ToolRegistry, SpecCheckRulesInOrder)
{
    struct Case {
        ToolSpec spec;
        std::string message; // empty: accepted
    };
    const JSONSchema array = JSONSchema::array(JSONSchema::string());
    const Case cases[] = {
        {spec("files.read_text", {Effect::read}, Risk::none), ""},
        {spec("island.notify", {Effect::interface}, Risk::none),
         "island.notify: a tool with interface effects must be at least reversible"},
        {spec("island.notify", {Effect::interface}, Risk::low), ""},
        {spec("clip.copy", {Effect::read, Effect::interface}, Risk::none),
         "clip.copy: a tool with interface, read effects must be at least reversible"},
        {spec("clip.copy", {Effect::read, Effect::interface}, Risk::low), ""},
        {spec("files.move", {Effect::write}, Risk::low), "files.move: a tool with write effects must be at least reversible"},
        {spec("files.move", {Effect::write}, Risk::reversible), ""},
        {spec("files.copy", {Effect::read, Effect::write}, Risk::reversible), ""},
        {spec("web.post", {Effect::write, Effect::network}, Risk::low),
         "web.post: a tool with network, write effects must be at least reversible"},
        {spec("proc.kill", {Effect::process, Effect::interface}, Risk::low),
         "proc.kill: a tool with interface, process effects must be at least reversible"},
        {spec("files.trash", {Effect::delete_}, Risk::sensitive), ""},
        {spec("files.none", {}, Risk::sensitive), "files.none: a tool must declare its effects"},
        {spec("files.list", {Effect::read}, Risk::none, array), "files.list: input must be an object schema"},
        {spec("files.list", {Effect::read}, Risk::none, JSONSchema()), "files.list: input must be an object schema"},
        // The name is looked at before anything else.
        {spec("Files.List", {}, Risk::none, array), "Files.List is not a valid tool name"},
        {spec("files", {Effect::read}, Risk::none), "files is not a valid tool name"},
    };
    for (const auto& c : cases) {
        ToolRegistry registry;
        const auto result = registry.registerTool(tool(c.spec));
        if (c.message.empty()) {
            EXPECT_TRUE(result.ok()) << c.spec.name.rawValue() << ": " << refusal(result);
            EXPECT_TRUE(registry.contains(c.spec.name));
        } else {
            ASSERT_FALSE(result.ok()) << c.spec.name.rawValue();
            EXPECT_EQ(result.error(), OstrelError::invalidValue(c.message));
            EXPECT_TRUE(registry.names().empty());
        }
        EXPECT_EQ(refusal(ToolRegistry::check(c.spec)), c.message.empty() ? "(accepted)" : c.message);
    }
}

TEST(ToolRegistry, DuplicatesAndReplace)
{
    ToolRegistry registry;
    ASSERT_TRUE(registry.registerTool(tool(spec("files.move", {Effect::write}, Risk::reversible), "first")).ok());
    const auto again = registry.registerTool(tool(spec("files.move", {Effect::write}, Risk::reversible), "second"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), OstrelError::invalidValue("a tool named files.move is already registered"));

    ToolContext context{{"c1", "files.move", JSONObject{}}, Origin::person(), nullptr, {}, {}};
    EXPECT_EQ(registry.tool("files.move")->run(JSONObject{}, context)->value, JSONValue("first"));

    auto replacement = tool(spec("files.move", {Effect::write}, Risk::reversible), "second");
    ASSERT_TRUE(registry.replace(replacement).ok());
    EXPECT_EQ(registry.tool("files.move"), replacement);
    EXPECT_EQ(registry.tool("files.move")->run(JSONObject{}, context)->value, JSONValue("second"));
    // replace still checks the spec.
    EXPECT_FALSE(registry.replace(tool(spec("files.move", {Effect::write}, Risk::low))).ok());
    EXPECT_EQ(registry.tool("files.move"), replacement);
    EXPECT_FALSE(registry.registerTool(nullptr).ok());
}

TEST(ToolRegistry, BatchIsAllOrNothing)
{
    ToolRegistry registry;
    ASSERT_TRUE(registry.registerTool(tool("mac.health")).ok());

    const auto twice = registry.registerTools({tool("mcp.fetch"), tool("mcp.fetch")});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), OstrelError::invalidValue("a tool named mcp.fetch is already registered"));

    const auto secondBad = registry.registerTools({tool("mcp.fetch"), tool("mcp.Bad")});
    ASSERT_FALSE(secondBad.ok());
    EXPECT_EQ(secondBad.error(), OstrelError::invalidValue("mcp.Bad is not a valid tool name"));

    const auto taken = registry.registerTools({tool("mcp.fetch"), tool("mac.health")});
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error(), OstrelError::invalidValue("a tool named mac.health is already registered"));
    // The list is walked once, in order: the first tool that fails names the refusal, whether
    // its spec is bad or its name is taken.
    const auto takenBeforeBad = registry.registerTools({tool("mac.health"), tool("mcp.Bad")});
    ASSERT_FALSE(takenBeforeBad.ok());
    EXPECT_EQ(takenBeforeBad.error(), OstrelError::invalidValue("a tool named mac.health is already registered"));
    const auto repeatedBeforeBad = registry.registerTools({tool("mcp.fetch"), tool("mcp.fetch"), tool("mcp.Bad")});
    ASSERT_FALSE(repeatedBeforeBad.ok());
    EXPECT_EQ(repeatedBeforeBad.error(), OstrelError::invalidValue("a tool named mcp.fetch is already registered"));
    EXPECT_EQ(registry.names(), std::vector<ToolName>{"mac.health"});

    ASSERT_TRUE(registry.registerTools({tool("mcp.fetch"), tool("mcp.search")}).ok());
    EXPECT_EQ(registry.names(), (std::vector<ToolName>{"mac.health", "mcp.fetch", "mcp.search"}));
    ASSERT_TRUE(registry.registerTools({}).ok());

    registry.unregister("mcp.fetch");
    registry.unregister("never.registered");
    EXPECT_EQ(registry.names(), (std::vector<ToolName>{"mac.health", "mcp.search"}));
    EXPECT_FALSE(registry.contains("mcp.fetch"));
    EXPECT_EQ(registry.tool("mcp.fetch"), nullptr);
}

TEST(ToolRegistry, MakeFromList)
{
    auto made = ToolRegistry::make({tool("mac.health"), tool("files.move", {Effect::write}, Risk::reversible),
                                    tool("agents.status")});
    ASSERT_TRUE(made.ok());
    EXPECT_EQ((*made)->names(), (std::vector<ToolName>{"agents.status", "files.move", "mac.health"}));

    auto empty = ToolRegistry::make({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE((*empty)->names().empty());

    auto bad = ToolRegistry::make({tool("mac.health"), tool("files.move", {Effect::write}, Risk::none)});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), OstrelError::invalidValue("files.move: a tool with write effects must be at least reversible"));

    auto repeated = ToolRegistry::make({tool("mac.health"), tool("mac.health")});
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error(), OstrelError::invalidValue("a tool named mac.health is already registered"));
}

TEST(ToolRegistry, SpecsThroughFilters)
{
    ToolRegistry registry;
    ASSERT_TRUE(registry
                    .registerTools({tool("mac.health"), tool("files.move", {Effect::write}, Risk::reversible),
                                    tool("agents.status"), tool("island.notify", {Effect::interface}, Risk::low),
                                    tool("files.list", {Effect::read}, Risk::low)})
                    .ok());
    auto namesOf = [](const std::vector<ToolSpec>& specs) {
        std::vector<std::string> out;
        for (const auto& s : specs)
            out.push_back(s.name.rawValue());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesOf(registry.specs(ToolFilter::all())),
              (Names{"agents.status", "files.list", "files.move", "island.notify", "mac.health"}));
    EXPECT_EQ(namesOf(registry.specs(ToolFilter::readOnly())), (Names{"agents.status", "files.list", "mac.health"}));

    ToolFilter files{std::nullopt, std::nullopt, std::set<std::string>{"files"}, {}};
    EXPECT_EQ(namesOf(registry.specs(files)), (Names{"files.list", "files.move"}));
    ToolFilter low{std::nullopt, Risk::low, std::nullopt, {}};
    EXPECT_EQ(namesOf(registry.specs(low)), (Names{"agents.status", "files.list", "island.notify", "mac.health"}));
    ToolFilter nothing{std::nullopt, std::nullopt, std::set<std::string>{}, {}};
    EXPECT_TRUE(registry.specs(nothing).empty());
    ToolFilter noEffects{Effects{}, std::nullopt, std::nullopt, {}};
    EXPECT_TRUE(registry.specs(noEffects).empty());
}

TEST(ToolFilter, RulesAndEquality)
{
    const ToolSpec move = spec("files.move", {Effect::write}, Risk::reversible);
    const ToolSpec health = spec("mac.health", {Effect::read}, Risk::none);
    const ToolSpec notify = spec("island.notify", {Effect::interface}, Risk::low);

    ToolFilter files{std::nullopt, std::nullopt, std::set<std::string>{"files"}, {}};
    EXPECT_TRUE(files.allows(move));
    EXPECT_FALSE(files.allows(health));

    ToolFilter low{std::nullopt, Risk::low, std::nullopt, {}};
    EXPECT_FALSE(low.allows(move));
    EXPECT_TRUE(low.allows(notify));

    ToolFilter everything = ToolFilter::all();
    EXPECT_TRUE(everything.allows(move));
    everything.excluded.insert("files.move");
    EXPECT_FALSE(everything.allows(move));
    ToolFilter wide{Effects{Effect::read, Effect::write}, Risk::sensitive, std::set<std::string>{"files"},
                    {"files.move"}};
    EXPECT_FALSE(wide.allows(move));

    ToolFilter readWrite{Effects{Effect::read, Effect::write}, std::nullopt, std::nullopt, {}};
    EXPECT_TRUE(readWrite.allows(move));
    EXPECT_TRUE(readWrite.allows(health));
    EXPECT_FALSE(readWrite.allows(notify));

    EXPECT_EQ(ToolFilter::all(), ToolFilter{});
    EXPECT_NE(ToolFilter::all(), (ToolFilter{std::nullopt, std::nullopt, std::set<std::string>{}, {}}));
    EXPECT_NE(ToolFilter::all(), ToolFilter::readOnly());
    EXPECT_EQ(ToolFilter::readOnly().hash(), ToolFilter::readOnly().hash());
}

TEST(ToolRegistry, ConcurrentRegistrationFilesEachNameOnce)
{
    ToolRegistry registry;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (registry.registerTool(tool(ToolName("load.tool_" + std::to_string(i)))).ok())
                    ++accepted;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(accepted.load(), 50);
    EXPECT_EQ(registry.names().size(), 50u);
}

namespace {

// A tool whose last owner lets go of it while the registry's lock is held would run its
// destructor under that lock. This one asks another thread to use the registry from its
// destructor and notes whether that thread got in; it waits generously, as a held lock is the
// only thing that can keep the other thread out. The test joins the helpers at its end.
class WatchfulTool final : public Tool {
public:
    WatchfulTool(ToolRegistry& registry, std::vector<std::thread>& helpers, std::atomic<int>& blocked, ToolName name)
        : m_registry(registry), m_helpers(helpers), m_blocked(blocked),
          m_spec(::spec(std::move(name), {Effect::read}, Risk::none))
    {
    }
    ~WatchfulTool() override
    {
        std::promise<void> answered;
        auto done = answered.get_future();
        m_helpers.emplace_back([this, answered = std::move(answered)]() mutable {
            (void)m_registry.names();
            answered.set_value();
        });
        if (done.wait_for(10s) != std::future_status::ready)
            ++m_blocked;
    }
    const ToolSpec& spec() const override { return m_spec; }
    Result<ToolOutput> run(const JSONValue&, const ToolContext&) override { return ToolOutput{}; }

private:
    ToolRegistry& m_registry;
    std::vector<std::thread>& m_helpers;
    std::atomic<int>& m_blocked;
    ToolSpec m_spec;
};

} // namespace

TEST(ToolRegistry, ToolsAreLetGoOfOutsideTheLock)
{
    std::vector<std::thread> helpers;
    std::atomic<int> blocked{0};
    {
        ToolRegistry registry;
        auto watchful = [&](const char* name) {
            return std::make_shared<WatchfulTool>(registry, helpers, blocked, name);
        };
        ASSERT_TRUE(registry.registerTool(watchful("files.read")).ok());
        EXPECT_FALSE(registry.registerTool(watchful("files.read")).ok()); // refused, then dropped
        ASSERT_TRUE(registry.replace(watchful("files.read")).ok());       // the first one goes
        registry.unregister("files.read");                                // the second one goes
        EXPECT_FALSE(registry.contains("files.read"));
        for (auto& helper : helpers)
            helper.join();
    }
    EXPECT_EQ(helpers.size(), 3u);
    EXPECT_EQ(blocked.load(), 0);
}
