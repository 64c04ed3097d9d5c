// SPDX-License-Identifier: MIT
#include "MindToolsHarness.h"

#include "assistant/SuiteContextSource.h"
#include "spine/FeatureGroup.h"

#include <QImage>
#include <QPainter>

#include <fcntl.h>

namespace pelmora::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

AgentStatus agent(AgentKind kind, bool installed, bool working, std::optional<std::string> project = std::nullopt) {
    AgentStatus status;
    status.kind = kind;
    status.installed = installed;
    status.working = working;
    status.project = std::move(project);
    return status;
}

TEST_F(MindToolsTest, TheFourteenToolsAndTheirDeclarations) {
    const auto tools = MindTools::all(hub);
    struct Row {
        const char* name;
        const char* title;
        Effects effects;
        Risk risk;
        int timeout;
        bool idempotent;
    };
    const std::vector<Row> rows{
        {"automations.list", "List automations", {Effect::read}, Risk::low, 30, true},
        {"automations.create", "Create an automation", {Effect::write, Effect::settings}, Risk::reversible, 30, false},
        {"automations.set_enabled", "Turn an automation on or off", {Effect::settings}, Risk::reversible, 30, false},
        {"automations.run", "Run an automation now", {Effect::write, Effect::process, Effect::interface},
         Risk::sensitive, 30, false},
        {"shelf.add", "Put on the Shelf", {Effect::interface}, Risk::low, 30, false},
        {"clipboard.search", "Search clipboard history", {Effect::read}, Risk::low, 30, true},
        {"clipboard.copy", "Copy", {Effect::interface}, Risk::low, 30, false},
        {"agents.status", "AI agents", {Effect::read}, Risk::low, 30, true},
        {"calendar.upcoming", "Upcoming meetings", {Effect::read}, Risk::low, 30, true},
        {"island.notify", "Show in the island", {Effect::interface}, Risk::low, 30, false},
        {"pelmora.feature", "Turn a PELMORA feature on or off", {Effect::settings}, Risk::reversible, 30, false},
        {"images.recognize_text", "Read text in an image", {Effect::read}, Risk::low, 60, true},
        {"images.convert", "Convert images", {Effect::write}, Risk::reversible, 300, false},
        {"photos.find", "Find photos", {Effect::read}, Risk::low, 90, true},
    };
    ASSERT_EQ(tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ToolSpec& spec = tools[i]->spec();
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(spec.name.rawValue(), rows[i].name);
        EXPECT_EQ(spec.title, rows[i].title);
        EXPECT_EQ(spec.effects, rows[i].effects);
        EXPECT_EQ(spec.risk, rows[i].risk);
        EXPECT_EQ(spec.timeout, seconds(rows[i].timeout));
        EXPECT_EQ(spec.idempotent, rows[i].idempotent);
        EXPECT_FALSE(spec.output.has_value());
        EXPECT_FALSE(spec.summary.empty());
        EXPECT_FALSE(spec.input.additionalProperties);
    }
    EXPECT_EQ(tools[5]->spec().summary, "Finds things copied earlier: text, links, files, colors.");
    EXPECT_EQ(tools[3]->spec().summary, "Runs one automation's steps now, by its id.");
    // The step schema's descriptions travel to the model word for word.
    const JSONSchema& steps = tools[1]->spec().input.properties.at("steps");
    EXPECT_EQ(steps.items()->properties.at("number").description, "Volume percent or seconds to wait.");
    EXPECT_EQ(steps.maxItems, 20);
}

TEST_F(MindToolsTest, ShelfAdd) {
    const std::string a = path("a.txt"), b = path("b.txt");
    write(a, "a");
    write(b, "b");
    auto added = run("shelf.add", JSONObject{{"paths", JSONArray{a, "~/work/b.txt"}}, {"text", ""}});
    ASSERT_TRUE(added.ok()) << problem(added);
    EXPECT_EQ(added->value.text(), R"({"added":2})");
    EXPECT_EQ(added->summary, "On the Shelf");
    EXPECT_EQ(shelf.paths, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(shelf.texts.empty());

    auto text = run("shelf.add", JSONObject{{"text", "remember the milk"}});
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->value.text(), R"({"added":1})");
    EXPECT_EQ(shelf.texts, std::vector<std::string>{"remember the milk"});

    struct Case {
        JSONValue arguments;
        std::string error;
    };
    const std::vector<Case> refused{
        {JSONObject{{"text", ""}}, "nothing to put on the Shelf"},
        {JSONObject{}, "nothing to put on the Shelf"},
        {JSONObject{{"paths", JSONArray{"relative/x.txt"}}}, "relative/x.txt is not an absolute path"},
        {JSONObject{{"paths", JSONArray{(root / "outside.txt").string()}}}, "outside"},
        {JSONObject{{"paths", JSONArray{a, 7}}}, "don't fit"},
    };
    for (const auto& c : refused) {
        auto result = run("shelf.add", c.arguments);
        ASSERT_FALSE(result.ok()) << c.arguments.text();
        EXPECT_NE(result.error().description().find(c.error), std::string::npos)
            << c.arguments.text() << ": " << result.error().description();
    }
    EXPECT_EQ(shelf.paths.size(), 2u) << "a refused call adds nothing";
}

TEST_F(MindToolsTest, ClipboardSearchAndCopy) {
    const auto base = std::chrono::system_clock::time_point(seconds(1'800'000'000));
    for (int i = 0; i < 12; ++i)
        clipboard.list.push_back({i % 2 ? "link" : "text", base - minutes(i), "Item " + std::to_string(i)});
    clipboard.list.push_back({"text", base - minutes(60), std::string(2500, 'z') + " Needle"});

    auto all = run("clipboard.search", JSONObject{});
    ASSERT_TRUE(all.ok()) << problem(all);
    const JSONArray& items = *all->value.find("items")->asArray();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].text(), R"({"copied":"2027-01-15T08:00:00Z","kind":"text","text":"Item 0"})");
    EXPECT_EQ(*items[1].find("kind")->asString(), "link");
    EXPECT_EQ(all->summary, "10 clipboard items");
    EXPECT_TRUE(all->untrusted);

    auto capitals = run("clipboard.search", JSONObject{{"query", "ITEM 1"}, {"limit", 2}});
    ASSERT_TRUE(capitals.ok());
    EXPECT_EQ(capitals->value.find("items")->asArray()->size(), 2u); // "Item 1", "Item 10"
    auto cut = run("clipboard.search", JSONObject{{"query", "needle"}});
    ASSERT_TRUE(cut.ok());
    const auto& found = *cut->value.find("items")->asArray();
    ASSERT_EQ(found.size(), 1u) << "the whole text is searched";
    EXPECT_EQ(found[0].find("text")->asString()->size(), 2000u);

    auto copied = run("clipboard.copy", JSONObject{{"text", "👍🏽 ok"}});
    ASSERT_TRUE(copied.ok()) << problem(copied);
    EXPECT_EQ(copied->value.text(), R"({"characters":4})");
    EXPECT_EQ(copied->summary, "Copied");
    EXPECT_EQ(pasteboard.set, std::vector<std::string>{"👍🏽 ok"});
    EXPECT_FALSE(run("clipboard.copy", JSONObject{{"text", ""}}).ok()) << "the schema wants one character";
}

TEST_F(MindToolsTest, AgentsAndCalendar) {
    const auto now = clock.now();
    AgentStatus claude = agent(AgentKind::claude, true, true, "site");
    claude.model = "opus";
    claude.since = std::chrono::time_point_cast<AgentDate::duration>(now - seconds(12 * 60 + 30));
    agents.list = {claude, agent(AgentKind::codex, true, false), agent(AgentKind::cursor, false, false)};
    auto status = run("agents.status", JSONObject{});
    ASSERT_TRUE(status.ok()) << problem(status);
    EXPECT_EQ(status->value.text(),
              std::string(R"({"agents":[{"agent":")") + std::string(agentShortName(AgentKind::claude)) +
                  R"(","minutes":13,"model":"opus","project":"site","working":true},{"agent":")" +
                  std::string(agentShortName(AgentKind::codex)) +
                  R"(","minutes":null,"model":null,"project":null,"working":false}]})");
    EXPECT_EQ(status->summary, "2 agents");

    calendar.list = {
        {"Ended", now - minutes(90), now - minutes(30), "Work", std::nullopt, std::nullopt},
        {"Under way", now - minutes(10), now + minutes(20), "Work", "Room 4", "https://meet.example/x"},
        {"Next", now + minutes(60), now + minutes(90), "Home", std::nullopt, std::nullopt},
        {"Later", now + minutes(120), now + minutes(150), "Home", std::nullopt, std::nullopt},
    };
    auto events = run("calendar.upcoming", JSONObject{{"limit", 2}});
    ASSERT_TRUE(events.ok()) << problem(events);
    const auto& list = *events->value.find("events")->asArray();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0].find("title")->asString(), "Under way");
    EXPECT_EQ(list[0].find("online")->asBool(), true);
    EXPECT_EQ(*list[0].find("location")->asString(), "Room 4");
    EXPECT_EQ(*list[1].find("title")->asString(), "Next");
    EXPECT_TRUE(list[1].find("location")->isNull());
    EXPECT_EQ(*list[1].find("start")->asString(), "2027-01-15T09:00:00Z");
    EXPECT_TRUE(events->untrusted);
    EXPECT_EQ(run("calendar.upcoming", JSONObject{})->value.find("events")->asArray()->size(), 3u);

    // No meetings and no readable calendar are told apart.
    calendar.list.clear();
    auto none = run("calendar.upcoming", JSONObject{});
    ASSERT_TRUE(none.ok()) << problem(none);
    EXPECT_EQ(none->summary, "0 events");
    calendar.readable = false;
    EXPECT_FALSE(run("calendar.upcoming", JSONObject{}).ok());
}

TEST_F(MindToolsTest, IslandNotice) {
    auto shown = run("island.notify", JSONObject{{"title", "Build done"}, {"detail", "all green"}});
    ASSERT_TRUE(shown.ok()) << problem(shown);
    EXPECT_TRUE(shown->value.isNull());
    EXPECT_EQ(shown->summary, "Shown");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Build done");
    EXPECT_EQ(notices[0].detail, "all green");
    EXPECT_EQ(notices[0].symbol, "sparkles");
    EXPECT_EQ(notices[0].duration, 5);
    EXPECT_FALSE(notices[0].hasButtons());
    EXPECT_FALSE(run("island.notify", JSONObject{{"title", std::string(81, 'x')}}).ok());
}

TEST_F(MindToolsTest, FeatureSwitchAndItsUndo) {
    auto denied = run("pelmora.feature", JSONObject{{"id", "faceUnlock"}, {"on", true}});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().code(), OstrelError::Code::denied);
    EXPECT_EQ(denied.error().text(), "faceUnlock is changed only by the person");
    auto unknown = run("pelmora.feature", JSONObject{{"id", "warpDrive"}, {"on", true}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text(), "there is no feature warpDrive");
    EXPECT_EQ(changes, 0);

    auto shown = preview("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", false}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "islandPanda: off");
    ASSERT_EQ(shown->changes.size(), 1u);
    EXPECT_EQ(shown->changes[0], (Change{Change::Kind::setting, "islandPanda", "off"}));

    ASSERT_TRUE(settings->islandPanda.get());
    auto off = run("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", false}});
    ASSERT_TRUE(off.ok()) << problem(off);
    EXPECT_EQ(off->value.text(), R"({"id":"islandPanda","on":false})");
    EXPECT_EQ(off->summary, "islandPanda off");
    EXPECT_FALSE(settings->islandPanda.get());
    EXPECT_EQ(changes, 1) << "one write, one apply";
    ASSERT_TRUE(off->undo);
    EXPECT_EQ(off->undo->payload.text(), R"({"id":"islandPanda","was":true})");
    EXPECT_EQ(off->undo->summary, "islandPanda back on");

    auto undone = runtime->undo("task-1");
    ASSERT_TRUE(undone.ok()) << problem(undone);
    EXPECT_TRUE(settings->islandPanda.get());

    // Writing the state it already has still leaves a record of it.
    auto again = run("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", true}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->undo->payload.text(), R"({"id":"islandPanda","was":true})");

    // A tampered record cannot flip a switch only the person may change, nor fail.
    auto tool = registry->tool("pelmora.feature");
    ASSERT_TRUE(tool);
    const bool faceBefore = settings->faceUnlock.get();
    for (const JSONValue& payload : {JSONValue(JSONObject{{"id", "faceUnlock"}, {"was", !faceBefore}}),
                                     JSONValue(JSONObject{{"id", "islandPanda"}}), JSONValue("junk"),
                                     JSONValue(JSONObject{{"id", "nothing"}, {"was", true}})}) {
        ToolContext context{call("pelmora.feature", payload), person(), guard, {}, {}};
        EXPECT_TRUE(tool->undo(UndoRecord{"pelmora.feature", payload, "x"}, context).ok());
    }
    EXPECT_EQ(settings->faceUnlock.get(), faceBefore);
    EXPECT_TRUE(settings->islandPanda.get());
}

TEST_F(MindToolsTest, AutomationsCreateThroughThePathGuard) {
    fs::create_directories(work / "inbox");
    const JSONValue arguments = JSONObject{
        {"name", "Sort PDFs"},
        {"trigger", JSONObject{{"kind", "fileAdded"}, {"text", "~/work/inbox"}, {"extensions", "pdf"}}},
        {"conditions", JSONArray{JSONObject{{"kind", "onPower"}, {"number", 45}, {"weekdays", JSONArray{1, 7}}}}},
        {"steps", JSONArray{JSONObject{{"kind", "moveFile"}, {"text", "~/work"}},
                            JSONObject{{"kind", "notice"}, {"text", "Moved {file}"}, {"flag", true}}}}};
    auto shown = preview("automations.create", arguments);
    ASSERT_TRUE(shown.ok()) << problem(shown);
    EXPECT_EQ(shown->summary, "Sort PDFs: File appears in a folder (" + (work / "inbox").string() +
                                  ") → Move the file: " + work.string() + " → Show in the island: Moved {file}");
    EXPECT_EQ(shown->changes, (std::vector<Change>{Change{Change::Kind::create, "Sort PDFs", std::nullopt}}));
    EXPECT_TRUE(automationsDouble.list.empty()) << "a preview stores nothing";

    auto created = run("automations.create", arguments);
    ASSERT_TRUE(created.ok()) << problem(created);
    ASSERT_EQ(automationsDouble.list.size(), 1u);
    const Automation& stored = automationsDouble.list.front();
    EXPECT_EQ(*created->value.find("id")->asString(), stored.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(created->summary, "Created the automation Sort PDFs");
    EXPECT_EQ(stored.trigger.text, (work / "inbox").string());
    EXPECT_EQ(stored.trigger.extensions, "pdf");
    EXPECT_EQ(stored.conditions.at(0).number, 45);
    EXPECT_EQ(stored.conditions.at(0).number2, 1080);
    EXPECT_EQ(stored.conditions.at(0).weekdays, (std::vector<std::int64_t>{1, 7}));
    EXPECT_EQ(stored.steps.at(0).text, work.string());
    EXPECT_EQ(stored.steps.at(0).number, 35);
    EXPECT_TRUE(stored.steps.at(1).flag);
    EXPECT_TRUE(stored.enabled);

    // Another automation made by the person stays when the assistant's one is undone.
    Automation mine;
    mine.name = "Mine";
    automationsDouble.list.push_back(mine);
    ASSERT_TRUE(runtime->undo("task-1").ok());
    ASSERT_EQ(automationsDouble.list.size(), 1u);
    EXPECT_EQ(automationsDouble.list.front().name, "Mine");

    struct Case {
        JSONValue arguments;
        std::string error;
    };
    auto with = [](JSONValue trigger, JSONArray steps) {
        return JSONValue(JSONObject{{"name", "x"}, {"trigger", std::move(trigger)}, {"steps", std::move(steps)}});
    };
    const JSONValue notice = JSONObject{{"kind", "notice"}};
    const std::vector<Case> refused{
        {with(JSONObject{{"kind", "fileAdded"}, {"text", (root / "elsewhere").string()}}, JSONArray{notice}),
         "Outside what was granted"},
        {with(JSONObject{{"kind", "fileAdded"}}, JSONArray{notice}), "an empty or invalid path"},
        {with(JSONObject{{"kind", "schedule"}}, JSONArray{JSONObject{{"kind", "moveFile"}, {"text", "/etc"}}}), "/etc"},
        {with(JSONObject{{"kind", "schedule"}}, JSONArray{JSONObject{{"kind", "feature"}, {"text", " faceUnlock "}}}),
         " faceUnlock  is changed only by the person"},
    };
    for (const auto& c : refused) {
        auto result = run("automations.create", c.arguments);
        ASSERT_FALSE(result.ok()) << c.arguments.text();
        EXPECT_NE(result.error().description().find(c.error), std::string::npos) << result.error().description();
    }
    EXPECT_EQ(automationsDouble.list.size(), 1u) << "a failed build stores nothing";

    // build() is also what the runtime's schema would not catch: kinds are checked in order.
    ToolContext context{call("automations.create", JSONObject{}), person(), guard, {}, {}};
    const URL homeURL = URL::fileURL(home.string());
    auto both = MindTools::build(JSONObject{{"trigger", JSONObject{{"kind", "someday"}}},
                                            {"steps", JSONArray{JSONObject{{"kind", "dance"}}}}},
                                 context, homeURL);
    EXPECT_EQ(both.error().text(), "unknown trigger");
    auto step = MindTools::build(JSONObject{{"trigger", JSONObject{{"kind", "schedule"}}},
                                            {"steps", JSONArray{JSONObject{{"kind", "dance"}}}}},
                                 context, homeURL);
    EXPECT_EQ(step.error().text(), "unknown step");
    auto condition = MindTools::build(JSONObject{{"trigger", JSONObject{{"kind", "schedule"}}},
                                                 {"conditions", JSONArray{JSONObject{{"kind", 3}}}},
                                                 {"steps", JSONArray{notice}}},
                                      context, homeURL);
    EXPECT_EQ(condition.error().text(), "unknown condition");
    auto none = MindTools::build(JSONObject{{"trigger", JSONObject{{"kind", "schedule"}}}}, context, homeURL);
    EXPECT_EQ(none.error().text(), "an automation needs at least one step");
    auto unnamed = MindTools::build(JSONObject{{"trigger", JSONObject{{"kind", "schedule"}}}, {"steps", JSONArray{notice}}},
                                    context, homeURL);
    ASSERT_TRUE(unnamed.ok());
    EXPECT_EQ(unnamed->name, "Automation");
    // Fields of the wrong type keep their defaults.
    auto lenient = MindTools::build(
        JSONObject{{"trigger", JSONObject{{"kind", "batteryBelow"}, {"number", 1.5}, {"weekdays", JSONArray{1, "2", 7}}}},
                   {"steps", JSONArray{JSONObject{{"kind", "notice"}, {"flag", "yes"}, {"text", 4}}}}},
        context, homeURL);
    ASSERT_TRUE(lenient.ok());
    EXPECT_EQ(lenient->trigger.number, 20);
    EXPECT_EQ(lenient->trigger.weekdays, (std::vector<std::int64_t>{1, 7}));
    EXPECT_FALSE(lenient->steps.at(0).flag);
    EXPECT_EQ(lenient->steps.at(0).text, "");
}

TEST_F(MindToolsTest, AutomationsListSwitchAndRun) {
    Automation morning;
    morning.name = "Morning";
    morning.trigger.kind = AutomationTrigger::Kind::schedule;
    AutomationStep hello;
    hello.kind = AutomationStep::Kind::notice;
    hello.text = "Hello";
    morning.steps = {hello};
    morning.runs = 3;
    automationsDouble.list = {morning};
    const std::string id = morning.id.toString(QUuid::WithoutBraces).toUpper().toStdString();

    EXPECT_EQ(MindTools::describe(morning), "Morning: At a time → Show in the island: Hello");
    auto listed = run("automations.list", JSONObject{});
    ASSERT_TRUE(listed.ok()) << problem(listed);
    EXPECT_EQ(listed->value.text(), R"({"automations":[{"enabled":true,"id":")" + id +
                                        R"(","name":"Morning","runs":3,"steps":1,"trigger":"schedule"}]})");
    EXPECT_EQ(listed->summary, "1 automations");

    auto on = run("automations.set_enabled", JSONObject{{"id", id}, {"enabled", true}});
    ASSERT_TRUE(on.ok()) << problem(on);
    EXPECT_EQ(on->summary, "Morning: on");
    EXPECT_EQ(on->undo->payload.text(), R"({"id":")" + id + R"(","was":true})");
    auto off = run("automations.set_enabled", JSONObject{{"id", id}, {"enabled", false}});
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(automationsDouble.list.front().enabled);
    ASSERT_TRUE(runtime->undo("task-1").ok());
    EXPECT_TRUE(automationsDouble.list.front().enabled);

    const std::string stranger = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto shown = preview("automations.run", JSONObject{{"id", stranger}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->summary, "No such automation");
    EXPECT_EQ(preview("automations.run", JSONObject{{"id", id}})->summary, MindTools::describe(morning));
    auto nobody = run("automations.run", JSONObject{{"id", stranger}});
    ASSERT_FALSE(nobody.ok());
    EXPECT_EQ(nobody.error().text(), "no automation with that id");
    auto malformed = run("automations.run", JSONObject{{"id", std::string(36, 'x')}});
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error().text(), "not an automation id");
    EXPECT_EQ(run("automations.set_enabled", JSONObject{{"id", std::string(36, 'z')}, {"enabled", true}}).error().text(),
              "not an automation id");

    auto ran = run("automations.run", JSONObject{{"id", id}});
    ASSERT_TRUE(ran.ok()) << problem(ran);
    EXPECT_EQ(ran->value.text(), R"({"name":"Morning"})");
    EXPECT_EQ(ran->summary, "Ran Morning");
    EXPECT_FALSE(ran->undo);
    EXPECT_EQ(automationsDouble.ran, std::vector<QUuid>{morning.id});
}

TEST_F(MindToolsTest, FindPhotosBuildsTheQueryAndReportsWhatWasFound) {
    const auto at = [](int days) { return std::chrono::system_clock::from_time_t(1'700'000'000 + days * 86'400); };
    auto match = [](PhotoRecord::Source source, std::string location, std::string name, bool certain,
                    std::vector<std::string> matched, std::string text, std::chrono::system_clock::time_point taken) {
        PhotoMatch m;
        m.record.source = source;
        m.record.location = std::move(location);
        m.record.name = std::move(name);
        m.record.text = std::move(text);
        m.record.taken = taken;
        m.matched = std::move(matched);
        m.certain = certain;
        return m;
    };
    photos.next.matches = {
        match(PhotoRecord::Source::file, "/home/p/cat.jpg", "cat.jpg", false, {"cat", "sofa", "a", "b", "c", "d"},
              std::string(100, 'x'), at(0)),
        match(PhotoRecord::Source::library, "L1/A", "IMG_1.HEIC", false, {"cat"}, "", at(1)),
    };
    photos.next.indexed = 40;
    photos.next.pending = 7;
    auto result = run("photos.find", JSONObject{{"query", "кот на диване"},
                                                 {"scene", "a cat on a sofa"},
                                                 {"keywords", JSONArray{JSONValue("cat"), JSONValue("sofa")}},
                                                 {"after", "2024-05-01"},
                                                 {"before", "01.06.2024"}});
    ASSERT_TRUE(result.ok()) << problem(result);
    ASSERT_EQ(photos.asked.size(), 1u);
    const PhotoQuery& query = photos.asked[0];
    EXPECT_EQ(query.words, "кот на диване");
    EXPECT_EQ(query.scene, "a cat on a sofa");
    EXPECT_EQ(query.keywords, (std::vector<std::string>{"cat", "sofa"}));
    EXPECT_EQ(query.after, PhotoSearch::day("2024-05-01"));
    EXPECT_FALSE(query.before);
    EXPECT_EQ(query.limit, 24);
    EXPECT_EQ(result->summary, "Nothing sure; 2 come close");
    EXPECT_TRUE(result->untrusted);
    // Keys come out in order.
    EXPECT_EQ(result->value.text(),
              R"({"found":2,"indexed":40,"items":[)"
              R"({"name":"cat.jpg","path":"/home/p/cat.jpg","shows":["cat","sofa","a","b"],"sure":false,)"
              R"("taken":"2023-11-14","text":")" + std::string(80, 'x') + R"("},)"
              R"({"name":"IMG_1.HEIC","shows":["cat"],"sure":false,"taken":"2023-11-15"}],)"
              R"("shownToPerson":true,"stillToIndex":7,"sure":false})");
    ASSERT_EQ(photos.shown.size(), 1u);
    ASSERT_EQ(photos.shown[0].size(), 2u);
    EXPECT_EQ(photos.shown[0][1], (PhotoHit{"library", "L1/A", "IMG_1.HEIC", at(1)}));

    photos.next.matches[1].certain = true;
    auto sure = run("photos.find", JSONObject{{"query", "cat"}, {"limit", 5}});
    ASSERT_TRUE(sure.ok()) << problem(sure);
    EXPECT_EQ(sure->summary, "Found 2 pictures");
    EXPECT_EQ(photos.asked.back().limit, 5);

    photos.next = {};
    auto none = run("photos.find", JSONObject{{"query", "cat"}});
    ASSERT_TRUE(none.ok()) << problem(none);
    EXPECT_EQ(none->summary, "No pictures found");
    EXPECT_EQ(none->value.text(), R"({"found":0,"indexed":0,"items":[],"shownToPerson":true,"stillToIndex":0,"sure":false})");
}

TEST_F(MindToolsTest, MissingFeaturesAreNamed) {
    auto bare = std::make_shared<MindHub>();
    bare->home = URL::fileURL(home.string());
    registry = std::make_shared<ToolRegistry>();
    ASSERT_TRUE(registry->registerTools(MindTools::all(bare)).ok());
    rebuild();
    struct Case {
        const char* tool;
        JSONValue arguments;
        std::string names;
    };
    const std::vector<Case> cases{
        {"shelf.add", JSONObject{{"text", "x"}}, "the Shelf"},
        {"clipboard.search", JSONObject{}, "clipboard history"},
        {"clipboard.copy", JSONObject{{"text", "x"}}, "the clipboard"},
        {"agents.status", JSONObject{}, "the coding-agent monitor"},
        {"calendar.upcoming", JSONObject{}, "the calendar"},
        {"island.notify", JSONObject{{"title", "x"}}, "the island"},
        {"pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", true}}, "the settings"},
        {"automations.list", JSONObject{}, "automations"},
        {"photos.find", JSONObject{{"query", "cat"}}, "photo search"},
    };
    for (const auto& c : cases) {
        auto result = run(c.tool, c.arguments);
        ASSERT_FALSE(result.ok()) << c.tool;
        EXPECT_EQ(result.error().code(), OstrelError::Code::unavailable) << c.tool;
        EXPECT_EQ(result.error().text(), c.names) << c.tool;
    }
}

TEST_F(MindToolsTest, SuiteContextSource) {
    agents.list = {agent(AgentKind::claude, true, true), agent(AgentKind::codex, true, true, "engine"),
                   agent(AgentKind::cursor, true, false)};
    nowPlaying.track = NowPlayingItem{.title = "Song", .artist = "Band", .album = {}};
    nowPlaying.isPlaying = true;

    SuiteContextSource source(hub);
    EXPECT_EQ(source.name(), "pelmora.suite");
    auto deltas = source.refresh();
    ASSERT_EQ(deltas.size(), 3u);
    auto replace = [](const ContextDelta& delta) { return std::get<ContextDelta::Replace>(delta.change); };
    const auto first = replace(deltas[0]);
    EXPECT_EQ(first.kind, ContextNode::Kind::agent);
    EXPECT_EQ(first.source, "pelmora.suite");
    ASSERT_EQ(first.nodes.size(), 2u);
    EXPECT_EQ(first.nodes[0].id, "agent:claude");
    EXPECT_EQ(first.nodes[0].title, agentShortName(AgentKind::claude));
    EXPECT_EQ(JSONValue(first.nodes[0].attributes).text(), R"({"project":null,"working":true})");
    EXPECT_EQ(JSONValue(first.nodes[1].attributes).text(), R"({"project":"engine","working":true})");
    EXPECT_EQ(first.nodes[0].weight, 0.6);
    EXPECT_TRUE(first.nodes[0].untrusted) << "names and projects come from outside";
    EXPECT_EQ(replace(deltas[1]).kind, ContextNode::Kind::calendar);
    EXPECT_TRUE(replace(deltas[1]).nodes.empty());
    const auto media = replace(deltas[2]);
    EXPECT_EQ(media.kind, ContextNode::Kind::media);
    ASSERT_EQ(media.nodes.size(), 1u);
    EXPECT_EQ(media.nodes[0].id, "media:now");
    EXPECT_EQ(media.nodes[0].title, "Song");
    EXPECT_EQ(JSONValue(media.nodes[0].attributes).text(), R"({"artist":"Band"})");
    EXPECT_TRUE(media.nodes[0].untrusted);

    nowPlaying.isPlaying = false;
    agents.list.clear();
    auto later = source.refresh();
    EXPECT_TRUE(replace(later[0]).nodes.empty());
    EXPECT_TRUE(replace(later[2]).nodes.empty()) << "a paused track is not shown";
}

} // namespace
} // namespace pelmora::testing
