// SPDX-License-Identifier: MIT
#include "NoticeHelpers.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <variant>

using namespace std::chrono_literals;
using namespace islandtest;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::ManualRunLoop;
using Mode = IslandModel::Mode;

namespace {

struct Post {
    N notice;
};
struct Replace {
    N notice;
    std::string key;
};
struct Withdraw {
    std::string key;
};
struct Dismiss {};
using Op = std::variant<Post, Replace, Withdraw, Dismiss>;

struct Row {
    const char* name;
    bool expanded; // the island is expanded before the first operation
    std::vector<Op> ops;
    std::string shown;
    std::vector<std::string> queue;
    Mode mode;
    std::vector<std::string> dismissed;
};


const std::vector<Row> kRows = {
    {"first notice is shown", false, {Post{plain("A")}}, "A", {}, Mode::peek, {}},
    {"second waits", false, {Post{plain("A")}, Post{plain("B")}}, "A", {"B"}, Mode::peek, {}},
    {"same title and detail as the shown one is dropped", false,
     {Post{detailed("A", "x")}, Post{N{.title = "A", .urgent = true, .level = 0.9, .detail = "x"}}},
     "A", {}, Mode::peek, {}},
    {"another detail waits", false, {Post{detailed("A", "x")}, Post{detailed("A", "y")}}, "A", {"A"},
     Mode::peek, {}},
    {"absent and present detail differ", false, {Post{plain("A")}, Post{detailed("A", "x")}}, "A",
     {"A"}, Mode::peek, {}},
    {"only the shown notice is compared", false,
     {Post{plain("A")}, Post{plain("B")}, Post{plain("B")}}, "A", {"B", "B"}, Mode::peek, {}},
    {"a keyed notice replaces the shown one silently", false,
     {Post{keyed("A", "k")}, Post{plain("B")}, Post{keyed("A2", "k")}}, "A2", {"B"}, Mode::peek, {}},
    {"a keyed notice replaces a waiting one in its place", false,
     {Post{plain("A")}, Post{keyed("B", "k")}, Post{plain("C")}, Post{keyed("B2", "k")}}, "A",
     {"B2", "C"}, Mode::peek, {}},
    {"a keyed notice is never a duplicate", false, {Post{keyed("A", "k1")}, Post{keyed("A", "k2")}},
     "A", {"A"}, Mode::peek, {}},
    {"urgent pre-empts a plain notice, which waits in front", false,
     {Post{plain("A")}, Post{plain("B")}, Post{urgent("U")}}, "U", {"A", "B"}, Mode::peek, {}},
    {"urgent behind an urgent one goes to the front", false,
     {Post{urgent("U1")}, Post{plain("B")}, Post{urgent("U2")}}, "U1", {"U2", "B"}, Mode::peek, {}},
    {"a level notice replaces a plain one", false, {Post{plain("A")}, Post{plain("B")}, Post{level("L")}},
     "L", {"B"}, Mode::peek, {"A"}},
    {"a level notice waits behind buttons", false, {Post{buttons("A")}, Post{level("L")}}, "A", {"L"},
     Mode::peek, {}},
    {"a level notice waits behind an urgent one", false, {Post{urgent("U")}, Post{level("L")}}, "U",
     {"L"}, Mode::peek, {}},
    {"a fourth plain notice pushes out the oldest", false,
     {Post{plain("A")}, Post{plain("B")}, Post{plain("C")}, Post{plain("D")}, Post{plain("E")}}, "A",
     {"C", "D", "E"}, Mode::peek, {"B"}},
    {"buttoned notices stay; a plain fifth goes at once", false,
     {Post{plain("A")}, Post{buttons("B")}, Post{buttons("C")}, Post{buttons("D")}, Post{buttons("E")},
      Post{plain("F")}},
     "A", {"B", "C", "D", "E"}, Mode::peek, {"F"}},
    {"a put-back notice may raise the plain count; the next post trims one", false,
     {Post{plain("A")}, Post{plain("B")}, Post{plain("C")}, Post{plain("D")}, Post{urgent("U")},
      Post{plain("E")}},
     "U", {"B", "C", "D", "E"}, Mode::peek, {"A"}},
    {"replacing a key that the shown notice has", false,
     {Post{keyed("A", "k")}, Replace{plain("X"), "k"}}, "X", {}, Mode::peek, {}},
    {"replacing a key that a waiting notice has", false,
     {Post{plain("A")}, Post{keyed("B", "k")}, Post{plain("C")}, Replace{plain("X"), "k"}}, "A",
     {"X", "C"}, Mode::peek, {}},
    {"replacing an unknown key posts", false, {Post{plain("A")}, Replace{plain("X"), "zz"}}, "A",
     {"X"}, Mode::peek, {}},
    {"withdraw removes every waiting notice of the key silently", false,
     {Post{plain("A")}, Post{keyed("B", "k2")}, Post{keyed("C", "k1")}, Replace{keyed("X", "k2"), "k1"},
      Withdraw{"k2"}},
     "A", {}, Mode::peek, {}},
    {"withdraw of the shown key ends it and shows the next", false,
     {Post{keyed("A", "k")}, Post{plain("B")}, Withdraw{"k"}}, "B", {}, Mode::peek, {"A"}},
    {"withdraw of an unknown key changes nothing", false, {Post{keyed("A", "k")}, Withdraw{"nope"}},
     "A", {}, Mode::peek, {}},
    {"dismissing the last notice collapses", false, {Post{plain("A")}, Dismiss{}}, "-", {},
     Mode::collapsed, {"A"}},
    {"dismissing shows the next waiting", false, {Post{plain("A")}, Post{plain("B")}, Dismiss{}}, "B",
     {}, Mode::peek, {"A"}},
    {"a plain notice leaves the expanded island expanded", true, {Post{plain("A")}}, "A", {},
     Mode::expanded, {}},
    {"an urgent notice turns the expanded island into a peek", true, {Post{urgent("U")}}, "U", {},
     Mode::peek, {}},
    {"the end of the last notice keeps the island expanded", true, {Post{plain("A")}, Dismiss{}}, "-",
     {}, Mode::expanded, {"A"}},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class PostRules : public testing::TestWithParam<Row> {};

TEST_P(PostRules, ShownQueueModeAndDismissals) {
    const Row& row = GetParam();
    ManualRunLoop loop;
    IslandModel model(loop);
    std::vector<std::string> log;
    if (row.expanded)
        model.expand();
    for (const Op& op : row.ops) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, Post>)
                    model.post(make(o.notice, log));
                else if constexpr (std::is_same_v<T, Replace>)
                    model.post(make(o.notice, log), o.key);
                else if constexpr (std::is_same_v<T, Withdraw>)
                    model.withdraw(o.key);
                else
                    model.dismissNotice();
            },
            op);
    }
    EXPECT_EQ(shown(model), row.shown);
    EXPECT_EQ(titles(model.queue()), row.queue);
    EXPECT_EQ(model.mode(), row.mode);
    EXPECT_EQ(log, row.dismissed);
}

INSTANTIATE_TEST_SUITE_P(IslandNotices, PostRules, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

struct Notices : testing::Test {
    ManualRunLoop loop;
    IslandModel model{loop};
    std::vector<std::string> log;
    int modeChanges = 0;
    Notices() {
        model.onModeChange = [this] { ++modeChanges; };
    }
};

TEST_F(Notices, DuplicateKeepsTheShownLevel) {
    model.post(make(N{.title = "Volume", .level = 0.3}, log));
    model.post(make(N{.title = "Volume", .level = 0.8}, log));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->level, 0.3);
}

TEST_F(Notices, NoticeEndsAfterItsDurationAndTheNextGetsItsOwn) {
    model.post(make(N{.title = "A", .duration = 2}, log));
    model.post(make(N{.title = "B", .duration = 5}, log));
    loop.advance(1999ms);
    EXPECT_EQ(shown(model), "A");
    loop.advance(1ms);
    EXPECT_EQ(shown(model), "B");
    loop.advance(4999ms);
    EXPECT_EQ(shown(model), "B");
    loop.advance(1ms);
    EXPECT_EQ(shown(model), "-");
    EXPECT_EQ(model.mode(), Mode::collapsed);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(model.noticeTimerActive());
}

TEST_F(Notices, PutBackNoticeGetsItsFullDurationAgain) {
    model.post(make(N{.title = "A", .duration = 3}, log));
    loop.advance(2s);
    model.post(make(N{.title = "U", .urgent = true, .duration = 1}, log));
    loop.advance(1s);
    EXPECT_EQ(shown(model), "A");
    loop.advance(2900ms);
    EXPECT_EQ(shown(model), "A");
    loop.advance(100ms);
    EXPECT_EQ(shown(model), "-");
    EXPECT_EQ(log, (std::vector<std::string>{"U", "A"}));
}

TEST_F(Notices, KeyedReplacementOfTheShownRestartsItsTimer) {
    model.post(make(N{.title = "A", .key = "k", .duration = 3}, log));
    loop.advance(2s);
    model.post(make(N{.title = "A2", .key = "k", .duration = 3}, log));
    loop.advance(2s);
    EXPECT_EQ(shown(model), "A2");
    loop.advance(1s);
    EXPECT_EQ(shown(model), "-");
    EXPECT_EQ(log, (std::vector<std::string>{"A2"}));
}

TEST_F(Notices, KeyedReplacementOfAWaitingNoticeLeavesTheShownTimer) {
    model.post(make(N{.title = "A", .duration = 3}, log));
    model.post(make(keyed("B", "k"), log));
    loop.advance(2s);
    model.post(make(keyed("B2", "k"), log));
    loop.advance(1s);
    EXPECT_EQ(shown(model), "B2");
}

TEST_F(Notices, PointerHoldsANoticeAndLeavingGivesItAFixedTime) {
    struct Case {
        bool urgent;
        std::chrono::milliseconds after;
    };
    for (const Case c : {Case{false, 2500ms}, Case{true, 60000ms}}) {
        ManualRunLoop l;
        IslandModel m(l);
        m.post(make(N{.title = "A", .urgent = c.urgent, .buttons = true, .duration = 10}, log));
        EXPECT_TRUE(m.noticeHasButtons());
        l.advance(1s);
        m.holdNotice(true);
        EXPECT_FALSE(m.noticeTimerActive());
        l.advance(1h);
        EXPECT_EQ(shown(m), "A");
        m.holdNotice(false);
        l.advance(c.after - 1ms);
        EXPECT_EQ(shown(m), "A") << c.urgent;
        l.advance(1ms);
        EXPECT_EQ(shown(m), "-") << c.urgent;
    }
    model.holdNotice(false); // nothing shown: nothing happens
    EXPECT_FALSE(model.noticeTimerActive());
}

TEST_F(Notices, NoticeHasButtonsOnlyInAPeekWithoutHudOrVoice) {
    model.post(make(buttons("A"), log));
    EXPECT_TRUE(model.noticeHasButtons());
    model.show(pelmora::IslandHUD{"speaker.wave.2.fill", "Speakers", 0.4, false});
    EXPECT_FALSE(model.noticeHasButtons());
    model.endHUD();
    model.expand();
    EXPECT_FALSE(model.noticeHasButtons());
    model.collapse();
    model.show(pelmora::IslandVoice{pelmora::IslandVoice::Phase::listening, "hi"});
    EXPECT_FALSE(model.noticeHasButtons());
}

TEST_F(Notices, HasLooksAtShownAndWaiting) {
    model.post(make(keyed("A", "a"), log));
    model.post(make(keyed("B", "b"), log));
    EXPECT_TRUE(model.has("a"));
    EXPECT_TRUE(model.has("b"));
    EXPECT_FALSE(model.has("c"));
    EXPECT_FALSE(model.has(""));
    model.withdraw("b");
    model.withdraw("a");
    EXPECT_FALSE(model.has("a"));
    EXPECT_FALSE(model.has("b"));
    model.post(make(keyed("A3", "a"), log));
    EXPECT_TRUE(model.has("a"));
}

TEST_F(Notices, DismissWithAHudShownStaysInPeek) {
    model.post(make(plain("A"), log));
    model.show(pelmora::IslandHUD{"s", "t", 0.5, false});
    model.dismissNotice();
    EXPECT_EQ(model.mode(), Mode::peek);
}

TEST_F(Notices, ModeChangeIsReportedForEveryNoticeShownAndEnded) {
    model.post(make(plain("A"), log));
    model.post(make(plain("B"), log)); // waits: no mode change
    EXPECT_EQ(modeChanges, 1);
    model.dismissNotice();
    model.dismissNotice();
    EXPECT_EQ(modeChanges, 3);
}

// A `dismissed` that acts on the island while its own notice is still the shown one.
TEST_F(Notices, DismissedThatPostsUrgentDoesNotBringItsNoticeBack) {
    auto a = make(plain("A"), log);
    a.dismissed = [this] { model.post(make(urgent("U"), log)); };
    model.post(std::move(a));
    model.post(make(plain("B"), log));
    model.dismissNotice();
    EXPECT_EQ(shown(model), "U");
    EXPECT_EQ(titles(model.queue()), (std::vector<std::string>{"B"}));
    loop.advance(3400ms);
    EXPECT_EQ(shown(model), "B");
    loop.advance(3400ms);
    EXPECT_EQ(shown(model), "-");
}

TEST_F(Notices, DismissedThatPostsPlainShowsTheQueueInOrder) {
    auto a = make(plain("A"), log);
    a.dismissed = [this] { model.post(make(plain("C"), log)); };
    model.post(std::move(a));
    model.post(make(plain("B"), log));
    model.dismissNotice();
    EXPECT_EQ(shown(model), "B");
    EXPECT_EQ(titles(model.queue()), (std::vector<std::string>{"C"}));
}

TEST_F(Notices, DismissedThatWithdrawsOrDismissesItselfRunsOnce) {
    for (int variant = 0; variant < 2; ++variant) {
        ManualRunLoop l;
        IslandModel m(l);
        int runs = 0;
        auto a = make(keyed("A", "k"), log);
        a.dismissed = [&, variant] {
            ++runs;
            if (variant == 0)
                m.withdraw("k");
            else
                m.dismissNotice();
        };
        m.post(std::move(a));
        m.post(make(plain("B"), log));
        m.post(make(plain("C"), log));
        m.dismissNotice();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(shown(m), "B") << variant;
        EXPECT_EQ(titles(m.queue()), (std::vector<std::string>{"C"})) << variant;
        l.advance(3400ms);
        EXPECT_EQ(shown(m), "C");
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(Notices, DismissedThatReplacesItsNoticeByKeyLeavesTheReplacement) {
    auto a = make(keyed("A", "k"), log);
    a.dismissed = [this] { model.post(make(keyed("A2", "k"), log)); };
    model.post(std::move(a));
    model.post(make(plain("B"), log));
    loop.advance(3400ms);
    EXPECT_EQ(shown(model), "A2");
    EXPECT_EQ(titles(model.queue()), (std::vector<std::string>{"B"}));
    loop.advance(3400ms);
    EXPECT_EQ(shown(model), "B");
}

TEST_F(Notices, LevelReplacementWhoseDismissedPostsUrgentKeepsTheUrgent) {
    auto a = make(plain("A"), log);
    a.dismissed = [this] { model.post(make(urgent("U"), log)); };
    model.post(std::move(a));
    model.post(make(level("L"), log));
    EXPECT_EQ(shown(model), "U");
    EXPECT_EQ(titles(model.queue()), (std::vector<std::string>{"L"}));
}

TEST_F(Notices, PushedOutNoticeThatPostsAgainDoesNotLoseTheQueue) {
    auto b = make(plain("B"), log);
    b.dismissed = [this] { model.post(make(plain("B again"), log)); };
    model.post(make(plain("A"), log));
    model.post(std::move(b));
    model.post(make(plain("C"), log));
    model.post(make(plain("D"), log));
    model.post(make(plain("E"), log));
    EXPECT_EQ(shown(model), "A");
    EXPECT_EQ(titles(model.queue()), (std::vector<std::string>{"D", "E", "B again"}));
    EXPECT_EQ(log, (std::vector<std::string>{"C"}));
}

TEST_F(Notices, FloodOfUrgentAndButtonedNoticesKeepsEveryOneInOrder) {
    model.post(make(plain("P"), log));
    for (int i = 0; i < 200; ++i)
        model.post(make(N{.title = "U" + std::to_string(i), .urgent = true}, log));
    for (int i = 0; i < 200; ++i)
        model.post(make(N{.title = "B" + std::to_string(i), .buttons = true}, log));
    EXPECT_EQ(shown(model), "U0");
    // Urgent notices behind an urgent one go to the front, newest first; the put-back plain
    // notice is the only one a full queue may give up, and it goes with the first buttoned one.
    ASSERT_EQ(model.queue().size(), 399u);
    EXPECT_EQ(model.queue()[0].title, "U199");
    EXPECT_EQ(model.queue()[198].title, "U1");
    EXPECT_EQ(model.queue()[199].title, "B0");
    EXPECT_EQ(model.queue()[398].title, "B199");
    EXPECT_EQ(log, (std::vector<std::string>{"P"}));
    loop.advance(std::chrono::seconds(3400 * 402 / 1000 + 10));
    EXPECT_EQ(shown(model), "-");
    EXPECT_EQ(log.size(), 401u);
}

TEST_F(Notices, TimersDoNothingOnceTheModelIsGone) {
    ManualRunLoop l;
    {
        IslandModel m(l);
        m.post(make(plain("A"), log));
        m.show(pelmora::IslandHUD{"s", "t", 0.5, false});
        m.peek(QUuid::createUuid());
        EXPECT_EQ(l.timerCount(), 3u);
    }
    EXPECT_EQ(l.timerCount(), 0u);
    l.advance(1h);
    EXPECT_TRUE(log.empty());
}

TEST_F(Notices, NonFiniteDurationsNeitherHangNorOverflow) {
    model.post(make(N{.title = "nan", .duration = std::numeric_limits<double>::quiet_NaN()}, log));
    loop.advance(3399ms);
    EXPECT_EQ(shown(model), "nan");
    loop.advance(1ms);
    EXPECT_EQ(shown(model), "-");
    model.post(make(N{.title = "inf", .duration = std::numeric_limits<double>::infinity()}, log));
    loop.advance(std::chrono::hours(23));
    EXPECT_EQ(shown(model), "inf");
    model.post(make(N{.title = "neg", .duration = -5}, log));
    model.dismissNotice();
    EXPECT_EQ(shown(model), "neg");
    loop.advance(0ms);
    EXPECT_EQ(shown(model), "-");
}

} // namespace
