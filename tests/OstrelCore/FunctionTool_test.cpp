// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/FunctionTool.h>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

JSONValue json(std::string_view text) { return *JSONValue::parse(text); }

ToolSpec switchSpec()
{
    return ToolSpec{"pelmora.feature", "Switch a feature", "Turns one feature on or off.",
                    JSONSchema::object({{"id", JSONSchema::string()}, {"on", JSONSchema::boolean()}}, {"id", "on"}),
                    std::nullopt, {Effect::settings}, Risk::reversible, 30s, false};
}

ToolContext context(JSONValue arguments = JSONObject{})
{
    return ToolContext{{"call-1", "pelmora.feature", std::move(arguments)}, Origin::person(), nullptr, {}, {}};
}

Result<ToolOutput> echo(const JSONValue& arguments, const ToolContext&)
{
    return ToolOutput{arguments, "done", std::nullopt, false};
}

std::vector<Change> fiveChanges()
{
    std::vector<Change> out;
    for (int i = 1; i <= 5; ++i)
        out.push_back({Change::Kind::move, "/tmp/" + std::to_string(i), std::nullopt});
    return out;
}

} // namespace

TEST(FunctionTool, DefaultsWithoutClosures)
{
    FunctionTool plain(switchSpec(), {}, {}, echo);
    const auto preview = plain.preview(json(R"({"anything":[1,2]})"), context());
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(*preview, (ToolPreview{"Switch a feature", {}, 0, {}}));

    const auto undo = plain.undo({"pelmora.feature", nullptr, "Switch it back"}, context());
    ASSERT_FALSE(undo.ok());
    EXPECT_EQ(undo.error(), OstrelError::notUndoable("pelmora.feature"));

    const auto run = plain.run(json(R"({"id":"island","on":true})"), context());
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->value, json(R"({"id":"island","on":true})"));
    EXPECT_EQ(plain.spec(), switchSpec());
}

TEST(FunctionTool, ClosuresAndTheirFailuresPassThrough)
{
    std::mutex mutex;
    std::vector<std::string> undone;
    std::vector<std::pair<std::optional<double>, std::optional<std::string>>> reports;
    auto tool = FunctionTool::make(
        switchSpec(),
        [](const JSONValue& arguments, const ToolContext& ctx) -> Result<ToolOutput> {
            ctx.report(0.5, "half way");
            ctx.report(std::nullopt);
            if (arguments["fail"].boolOr(false))
                return OstrelError::backend("provider said no", true);
            if (arguments["throw"].boolOr(false))
                throw std::runtime_error("disk on fire");
            return ToolOutput{true, "switched", UndoRecord{"pelmora.feature", arguments, "Switch back"}, false};
        },
        [](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            const std::string id = arguments["id"].stringOr("");
            const std::string state = arguments["on"].boolOr(false) ? "on" : "off";
            return ToolPreview{id + ": " + state, {{Change::Kind::setting, id, state}}, 0, {}};
        },
        [&](const UndoRecord& record, const ToolContext&) -> Result<void> {
            if (record.payload["id"].stringOr("") == "locked")
                return OstrelError::failed("locked by the person", false);
            std::lock_guard lock(mutex);
            undone.push_back(record.payload["id"].stringOr(""));
            return {};
        });

    ToolContext ctx = context();
    ctx.progress = [&](std::optional<double> fraction, std::optional<std::string> detail) {
        std::lock_guard lock(mutex);
        reports.emplace_back(fraction, std::move(detail));
    };

    const auto preview = tool->preview(json(R"({"id":"island","on":true})"), ctx);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->summary, "island: on");
    EXPECT_EQ(preview->changes, (std::vector<Change>{{Change::Kind::setting, "island", "on"}}));

    const auto run = tool->run(json(R"({"id":"island","on":true})"), ctx);
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run->undo.has_value());
    EXPECT_EQ(run->undo->summary, "Switch back");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (std::pair<std::optional<double>, std::optional<std::string>>{0.5, "half way"}));
    EXPECT_EQ(reports[1], (std::pair<std::optional<double>, std::optional<std::string>>{std::nullopt, std::nullopt}));

    EXPECT_EQ(tool->run(json(R"({"fail":true})"), ctx).error(), OstrelError::backend("provider said no", true));
    EXPECT_EQ(tool->run(json(R"({"throw":true})"), ctx).error(), OstrelError::failed("disk on fire", false));

    ASSERT_TRUE(tool->undo(*run->undo, ctx).ok());
    EXPECT_EQ(undone, std::vector<std::string>{"island"});
    EXPECT_EQ(tool->undo({"pelmora.feature", json(R"({"id":"locked"})"), "x"}, ctx).error(),
              OstrelError::failed("locked by the person", false));
}

TEST(ToolPreview, LimitedKeepsTheFirstChanges)
{
    struct Case {
        std::size_t limit;
        std::size_t kept;
        std::int64_t omitted;
    };
    for (const Case c : {Case{3, 3, 2}, Case{10, 5, 0}, Case{0, 0, 5}, Case{5, 5, 0}}) {
        const auto preview = ToolPreview::limited("Move five files", fiveChanges(), c.limit, {"two are open"});
        EXPECT_EQ(preview.changes.size(), c.kept) << c.limit;
        EXPECT_EQ(preview.omitted, c.omitted) << c.limit;
        EXPECT_EQ(preview.summary, "Move five files");
        EXPECT_EQ(preview.warnings, std::vector<std::string>{"two are open"});
        if (c.kept > 0) {
            EXPECT_EQ(preview.changes.front().subject, "/tmp/1");
        }
    }
}

TEST(ToolPreview, StoredForm)
{
    const ToolPreview full{"Move two files",
                           {{Change::Kind::move, "/a", "to /b"}, {Change::Kind::delete_, "/c", std::nullopt}},
                           3,
                           {"one is large"}};
    EXPECT_EQ(full.toJSON(), json(R"({"summary":"Move two files","changes":[{"kind":"move","subject":"/a",
        "detail":"to /b"},{"kind":"delete","subject":"/c"}],"omitted":3,"warnings":["one is large"]})"));
    EXPECT_EQ(*ToolPreview::fromJSON(full.toJSON()), full);
    EXPECT_EQ(ToolPreview::fromJSON(full.toJSON())->hash(), full.hash());

    const auto onlySummary = ToolPreview::fromJSON(json(R"({"summary":"Nothing"})"));
    ASSERT_TRUE(onlySummary.ok());
    EXPECT_EQ(*onlySummary, (ToolPreview{"Nothing", {}, 0, {}}));
    EXPECT_EQ(onlySummary->toJSON(), json(R"({"summary":"Nothing","changes":[],"omitted":0,"warnings":[]})"));

    for (const char* bad : {R"({"changes":[]})", R"({"summary":3})", R"({"summary":"x","changes":[{"kind":"Rename","subject":"a"}]})",
                            R"({"summary":"x","omitted":1.5})", R"({"summary":"x","warnings":[1]})", R"([])"})
        EXPECT_FALSE(ToolPreview::fromJSON(json(bad)).ok()) << bad;
}

TEST(Change, KindsAndDetail)
{
    const Change bare{Change::Kind::rename, "/a/b.txt", std::nullopt};
    EXPECT_EQ(bare.toJSON(), json(R"({"kind":"rename","subject":"/a/b.txt"})"));
    EXPECT_EQ(*Change::fromJSON(bare.toJSON()), bare);
    EXPECT_EQ(Change::fromJSON(json(R"({"kind":"rename","subject":"x"})"))->kind, Change::Kind::rename);
    EXPECT_FALSE(Change::fromJSON(json(R"({"kind":"Rename","subject":"x"})")).ok());
    EXPECT_FALSE(Change::fromJSON(json(R"({"kind":"rename"})")).ok());
    for (const char* text : {"create", "modify", "move", "rename", "copy", "delete", "send", "setting", "open", "other"})
        EXPECT_EQ(Change::rawValue(*Change::kindFromRawValue(text)), text);
    EXPECT_NE(bare, (Change{Change::Kind::rename, "/a/b.txt", ""}));
}

TEST(UndoRecord, StoredFormAndOutputs)
{
    const UndoRecord record{"files.move", json(R"({"from":"/b","to":"/a"})"), "Move it back"};
    EXPECT_EQ(record.toJSON(), json(R"({"tool":"files.move","payload":{"from":"/b","to":"/a"},"summary":"Move it back"})"));
    EXPECT_EQ(*UndoRecord::fromJSON(record.toJSON()), record);
    EXPECT_EQ(UndoRecord::fromJSON(json(R"({"tool":"Not Valid","payload":null,"summary":""})"))->tool, ToolName("Not Valid"));
    EXPECT_FALSE(UndoRecord::fromJSON(json(R"({"tool":"files.move","payload":1})")).ok());
    EXPECT_FALSE(UndoRecord::fromJSON(json(R"({"tool":"files.move","summary":"x"})")).ok());

    const ToolOutput trusted{"text", std::nullopt, record, false};
    ToolOutput untrusted = trusted;
    untrusted.untrusted = true;
    EXPECT_NE(trusted, untrusted);
    EXPECT_EQ(trusted, (ToolOutput{"text", std::nullopt, record, false}));
}
