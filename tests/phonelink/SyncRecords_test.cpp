// SPDX-License-Identifier: MIT
#include "phonelink/SyncRecords.h"

#include "phonelink/CloudCoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ostrel::JSONValue;

const base::WallTime t0 = base::WallTime{1'700'000'000s} + 250ms;

template <class R> R reread(const R& record) {
    auto back = R::fromJSON(*CloudCoding::decode(CloudCoding::encode(record.toJSON())));
    EXPECT_TRUE(back) << (back ? "" : back.error().description());
    return back ? *back : R{};
}

template <class R> std::string written(const R& record) { return CloudCoding::encode(record.toJSON()); }

template <class R> bool reads(std::string_view json) {
    auto value = CloudCoding::decode(json);
    return value && static_cast<bool>(R::fromJSON(*value));
}

MacStatus fullStatus() {
    return MacStatus{"Studio", MacStatus::Battery{81.5, true, true, 12, 40}, 12.25, 0.5, "normal",
                     47.5, true, 3600, "1.2", t0, std::vector<double>{1.5, 2.0}, std::vector<MacStatus::App>{{"Xcode", 30.1, "aWNvbg=="}},
                     MacStatus::Disk{1e9, 5e11}, std::vector<double>{1200, 1300}, "Finder", 4.5, false, false, "fr"};
}

AgentsReport fullAgents() {
    AgentsReport::Agent agent{"claude", true, 2, t0, t0 + 1s, "pelmora", "opus", "tests", "max",
                              "terminal", 12345, 1.75, 3, 10, 4, 1, 2,
                              {AgentsReport::Agent::Limit{300, std::nullopt, 0.42, 99, t0 + 5h},
                               AgentsReport::Agent::Limit{}},
                              false, std::nullopt, true, "May I?"};
    return AgentsReport{{agent, AgentsReport::Agent{.kind = "codex"}},
                        {AgentsReport::Finish{"F-1", "claude", "p", "t", 61.5, t0, false, true}},
                        t0,
                        AgentsReport::Launch{true, {"claude"}, {"/home/me/p"}},
                        std::vector<AgentsReport::Ask>{{"a1", "claude", "s", "p", "Bash", "run ls", "ls",
                                                        std::nullopt, std::nullopt, "d", t0}},
                        "all"};
}

TEST(SyncRecords, EveryRecordReadsBackEqualWithEveryFieldSet) {
    EXPECT_EQ(reread(fullStatus()), fullStatus());
    const ClipEntry clip{"6F1E0C1A-0000-4000-8000-000000000001", "link", "https://x", t0, "Safari", true};
    EXPECT_EQ(reread(clip), clip);
    const InboxMessage inbox{"i1", "hello ✓", t0, "Phone"};
    EXPECT_EQ(reread(inbox), inbox);
    const AgentResult result{"r3", "claude", "s1", "p", "/home/me/p", "fix it", "done",
                             {{"a.cpp", 3, 1, "M"}, {"b.png", 0, 0, "A"}}, "diff --git …", true, 12.5, t0};
    EXPECT_EQ(reread(result), result);
    EXPECT_EQ(reread(fullAgents()), fullAgents());
    const MediaNow media{"Song", "Artist", "Album", "Music", true, 200, 10, 1, t0, "art", 0.35, false, "Speakers"};
    EXPECT_EQ(reread(media), media);
    const CoverReport cover{"Artist\x1FSong", "aW1n"};
    EXPECT_EQ(reread(cover), cover);
    const LyricsReport lyrics{"Artist\x1FSong", {{1.5, "la"}, {3, "di"}}, std::nullopt};
    EXPECT_EQ(reread(lyrics), lyrics);
    const WorkReport work{"2026-12-17", 3600, 1800, 600, 4200, {{"Code", 1800, "editor", "aWNv"}, {"Mail", 60, "other", std::nullopt}}, t0};
    EXPECT_EQ(reread(work), work);
    const LiveReport live{{{"T-1", "Tea", 180, t0 + 60s, std::nullopt}, {"T-2", "Eggs", 300, std::nullopt, 42}},
                          {{"d1", "a.iso", 1e6, 2e6, 30}, {"d2", "b.zip", 10, std::nullopt, std::nullopt}},
                          t0};
    EXPECT_EQ(reread(live), live);
    const RemoteCommand command{"c1", "agent.answer", t0, "Phone", 0.5, "words", "claude", "/p", "a1", "deny", "s0"};
    EXPECT_EQ(reread(command), command);
    const BeamItem beam{"b1", BeamItem::Kind::image, "https://a.example/x", "words", "Title", "dGh1bWI=",
                        "aW1hZ2U=", "Phone", BeamItem::Side::top, true, t0, true};
    EXPECT_EQ(reread(beam), beam);
    const BeamTouch touch{"b1", BeamItem::Side::left, true, t0};
    EXPECT_EQ(reread(touch), touch);
    const PushNews news{"done", "claude", "r1", "p", "task", std::nullopt, "msg", std::nullopt, 0, 0, 0,
                        "s", "/p", std::nullopt, true, t0};
    EXPECT_EQ(reread(news), news);
}

TEST(SyncRecords, AbsentOptionalsWriteNoKeyAndSortedKeys) {
    const std::pair<std::string, std::string> cases[] = {
        {written(MacStatus{.name = "M", .awake = true, .version = "1", .updated = t0}),
         R"({"awake":true,"name":"M","updated":1700000000.25,"version":"1"})"},
        {written(MacStatus{.name = "M", .version = "1", .updated = t0, .apps = std::vector<MacStatus::App>{}}),
         R"({"apps":[],"awake":false,"name":"M","updated":1700000000.25,"version":"1"})"},
        {written(ClipEntry{"i", "text", "x", t0, std::nullopt, false}),
         R"({"date":1700000000.25,"id":"i","kind":"text","pinned":false,"text":"x"})"},
        {written(AgentResult{.id = "r0", .kind = "claude", .message = "m", .date = t0}),
         R"({"cut":false,"date":1700000000.25,"duration":0,"files":[],"id":"r0","kind":"claude","message":"m"})"},
        {written(AgentsReport{.updated = t0}), R"({"agents":[],"recent":[],"updated":1700000000.25})"},
        {written(AgentsReport::Agent::Limit{}), "{}"},
        {written(AgentsReport::Launch{}), R"({"allowed":false,"kinds":[],"projects":[]})"},
        {written(MediaNow{.title = "S", .stamp = t0}),
         R"({"artist":"","duration":0,"elapsed":0,"playing":false,"rate":0,"stamp":1700000000.25,"title":"S"})"},
        {written(LyricsReport{.track = "k"}), R"({"lines":[],"track":"k"})"},
        {written(WorkReport::App{"Mail", 5, "other", std::nullopt}), R"({"category":"other","name":"Mail","seconds":5})"},
        {written(LiveReport::Download{"d", "n", 5, std::nullopt, std::nullopt}), R"({"bytes":5,"id":"d","name":"n"})"},
        {written(RemoteCommand{.id = "c", .action = "mac.ping", .date = t0, .from = "P"}),
         R"({"action":"mac.ping","date":1700000000.25,"from":"P","id":"c"})"},
        {written(PushNews{.kind = "limit", .agent = "codex", .project = "p", .until = t0, .date = t0}),
         R"({"agent":"codex","date":1700000000.25,"kind":"limit","project":"p","until":1700000000.25})"},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);
}

TEST(SyncRecords, NullReadsAsAbsentAndUnknownKeysAreIgnored) {
    auto status = MacStatus::fromJSON(*CloudCoding::decode(
        R"({"awake":false,"name":"M","updated":1,"version":"1","battery":null,"extra":[1],"locked":null})"));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->battery);
    EXPECT_FALSE(status->locked);
    auto battery = MacStatus::Battery::fromJSON(
        *CloudCoding::decode(R"({"percent":5,"charging":false,"onAdapter":false,"minutesToFull":null})"));
    ASSERT_TRUE(battery);
    EXPECT_FALSE(battery->minutesToFull);
    auto clip = ClipEntry::fromJSON(
        *CloudCoding::decode(R"({"id":"i","kind":"text","text":"x","date":1700000000.25,"pinned":false,"app":null})"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, (ClipEntry{"i", "text", "x", t0, std::nullopt, false}));
    auto agents = AgentsReport::fromJSON(*CloudCoding::decode(R"({"agents":[],"recent":[],"updated":1,"asks":null})"));
    ASSERT_TRUE(agents);
    EXPECT_FALSE(agents->asks);
    agents = AgentsReport::fromJSON(*CloudCoding::decode(R"({"agents":[],"recent":[],"updated":1,"asks":[]})"));
    ASSERT_TRUE(agents);
    ASSERT_TRUE(agents->asks);
    EXPECT_TRUE(agents->asks->empty());
    auto command = RemoteCommand::fromJSON(
        *CloudCoding::decode(R"({"id":"c","action":"media.seek","date":1,"from":"P","value":null,"pid":3})"));
    ASSERT_TRUE(command);
    EXPECT_FALSE(command->value);
}

TEST(SyncRecords, MissingNullOrMistypedRequiredKeysFailTheWholeRecord) {
    const std::pair<std::function<bool(std::string_view)>, std::string_view> cases[] = {
        {reads<MacStatus>, R"({"name":"M","updated":1,"version":"1"})"},
        {reads<MacStatus>, R"({"awake":1,"name":"M","updated":1,"version":"1"})"},
        {reads<MacStatus>, R"({"awake":true,"name":null,"updated":1,"version":"1"})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":"1","version":"1"})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":1,"version":"1","history":[1,"2"]})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":1,"version":"1","battery":{"percent":1,"charging":true}})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":1,"version":"1","apps":[{"name":"A"}]})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":1,"version":"1","disk":{"free":1}})"},
        {reads<MacStatus>, R"({"awake":true,"name":"M","updated":1,"version":"1","battery":{"percent":1,"charging":true,"onAdapter":true,"minutesToFull":2.5}})"},
        {reads<MacStatus>, R"([1])"},
        {reads<ClipEntry>, R"({"id":"i","kind":"text","text":"x","date":1})"},
        {reads<ClipEntry>, R"({"id":"i","kind":"text","text":"x","date":1,"pinned":"true"})"},
        {reads<InboxMessage>, R"({"id":"i","text":"x","date":1})"},
        {reads<AgentResult>, R"({"id":"r0","kind":"c","message":"m","files":[],"duration":0,"date":1})"},
        {reads<AgentResult>, R"({"id":"r0","kind":"c","message":"m","files":[{"path":"a","added":3.5,"removed":0,"status":"M"}],"cut":false,"duration":0,"date":1})"},
        {reads<AgentsReport>, R"({"agents":[{"kind":"claude","working":true,"runs":1,"tokens":1,"sessions":1,"added":0,"removed":0,"filesCreated":0,"filesEdited":0,"limits":[]}],"recent":[],"updated":1})"},
        {reads<AgentsReport>, R"({"agents":[],"recent":[],"updated":1,"launch":{"allowed":true,"kinds":[]}})"},
        {reads<AgentsReport>, R"({"agents":[],"recent":[],"updated":1,"launch":{"allowed":true,"kinds":[1],"projects":[]}})"},
        {reads<AgentsReport>, R"({"agents":[],"recent":[],"updated":1,"asks":{}})"},
        {reads<MediaNow>, R"({"artist":"","duration":0,"elapsed":0,"playing":false,"rate":0,"title":"S"})"},
        {reads<LyricsReport>, R"({"track":"k","lines":[{"time":1}]})"},
        {reads<WorkReport>, R"({"day":"d","active":1,"editors":0,"assistants":0,"characters":1.5,"apps":[],"updated":1})"},
        {reads<LiveReport>, R"({"downloads":[],"updated":1})"},
        {reads<RemoteCommand>, R"({"id":"c","action":"media.toggle","date":1})"},
        {reads<RemoteCommand>, R"({"id":"c","action":"media.seek","date":1,"from":"P","value":"3"})"},
        {reads<BeamItem>, R"({"id":"b","date":1})"},
        {reads<BeamItem>, R"({"id":"b","kind":"link","from":"P","date":1})"},
        {reads<BeamTouch>, R"({"id":"b"})"},
        {reads<BeamTouch>, R"({"id":"b","date":1})"},
        {reads<PushNews>, R"({"kind":"done","agent":"claude"})"},
    };
    for (const auto& [read, json] : cases)
        EXPECT_FALSE(read(json)) << json;
    EXPECT_TRUE(reads<LiveReport>(R"({"timers":[],"downloads":[],"updated":1})"));
    EXPECT_TRUE(reads<AgentsReport::Agent::Limit>("{}"));
}

TEST(SyncRecords, EqualityTellsEveryFieldApart) {
    auto a = fullStatus();
    auto b = a;
    b.updated += 1ms;
    EXPECT_NE(a, b);
    b = a;
    b.locked.reset();
    EXPECT_NE(a, b);
    ClipEntry clip{"i", "text", "Word", t0, std::nullopt, false};
    auto other = clip;
    other.text = "word";
    EXPECT_NE(clip, other);
    other = clip;
    other.pinned = true;
    EXPECT_NE(clip, other);
    // Texts compare as Unicode: composed and decomposed forms of one letter are equal.
    other = clip;
    other.text = "caf\u00E9";
    auto decomposed = clip;
    decomposed.text = "cafe\u0301";
    EXPECT_EQ(other, decomposed);
    decomposed.text = "cafe";
    EXPECT_NE(other, decomposed);
    EXPECT_FALSE(CloudText::equivalent("\xFF", "\xFE"));
    auto report = fullAgents();
    auto swapped = report;
    std::swap(swapped.agents[0], swapped.agents[1]);
    EXPECT_NE(report, swapped);
    AgentResult::File f1{"a", 1, 0, "M"}, f2{"a", 2, 0, "M"};
    EXPECT_EQ(f1.id(), f2.id());
    EXPECT_NE(f1, f2);
    MacStatus nan{.name = "M", .cpu = std::nan("")};
    EXPECT_NE(nan, nan);
}

TEST(SyncRecords, AgentIsWaitingOnlyWhenWaitingIsTrue) {
    AgentsReport::Agent agent;
    EXPECT_FALSE(agent.isWaiting());
    agent.waiting = false;
    EXPECT_FALSE(agent.isWaiting());
    agent.waiting = true;
    EXPECT_TRUE(agent.isWaiting());
}

TEST(SyncRecords, MediaPositionAdvancesWhilePlayingWithinTheDuration) {
    struct Case {
        bool playing;
        double rate, elapsed, duration;
        std::chrono::seconds after;
        double expected;
    };
    const Case cases[] = {
        {true, 1, 10, 200, 5s, 15},   {true, 2, 10, 200, 5s, 20},   {true, -1, 10, 200, 5s, 10},
        {true, 0, 10, 200, 5s, 10},   {false, 1, 10, 200, 5s, 10},  {false, 1, 10, 200, -50s, 10},
        {true, 1, 10, 200, -20s, 0},  {true, 1, 10, 12, 5s, 12},    {true, 1, 10, 0, 5s, 15},
        {false, 1, 250, 200, 5s, 200}, {false, 1, 250, 0, 5s, 250}, {false, 1, -3, 200, 5s, 0},
    };
    for (const auto& c : cases) {
        const MediaNow media{.title = "S", .playing = c.playing, .duration = c.duration,
                             .elapsed = c.elapsed, .rate = c.rate, .stamp = t0};
        EXPECT_DOUBLE_EQ(media.position(t0 + c.after), c.expected)
            << c.playing << " " << c.rate << " " << c.elapsed << " " << c.duration;
    }
}

TEST(SyncRecords, CommandsSixtySecondsOldOrDatedAheadHaveExpired) {
    const RemoteCommand command{.id = "c", .action = "mac.ping", .date = t0, .from = "P"};
    EXPECT_FALSE(command.expired(t0));
    EXPECT_FALSE(command.expired(t0 + 59s + 999ms));
    EXPECT_TRUE(command.expired(t0 + 60s));
    EXPECT_TRUE(command.expired(t0 + 1h));
    // Never runnable later: a date ahead of now counts as too old, not as fresh.
    EXPECT_TRUE(command.expired(t0 - 1ms));
    EXPECT_TRUE(command.expired(t0 - 1h));
}

} // namespace
} // namespace pelmora
