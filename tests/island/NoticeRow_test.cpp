// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "agents/AgentHook.h"
#include "agents/AgentHookNote.h"
#include "island/IslandMascotSlot.h"
#include "island/IslandRoot.h"
#include "island/NoticeRow.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "island/PandaPhrases.h"

#include "host/ManualRunLoop.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

using pelmora::HUDRow;
using pelmora::IslandHUD;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::LevelPill;
using pelmora::ManualRunLoop;
using pelmora::NoticeBody;
using pelmora::NoticeRow;
using pelmora::Palette;

namespace {

void clickRow(QWidget& w, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

QImage picture(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The row is drawn over the island's black; no window background of its own.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Log {
    std::vector<std::string> calls;
    std::function<void()> note(std::string what) {
        return [this, what] { calls.push_back(what); };
    }
};

IslandNotice make(Log& log, bool action, bool actionTitle, bool second, bool secondTitle) {
    IslandNotice n("checkmark.seal.fill", QColor(90, 200, 120), "Copied");
    if (action)
        n.action = log.note("action");
    if (actionTitle)
        n.actionTitle = "Open";
    if (second)
        n.second = log.note("second");
    if (secondTitle)
        n.secondTitle = "Later";
    return n;
}

TEST(NoticeRowTest, ButtonsAndTaps) {
    ManualRunLoop loop;
    struct Row {
        const char* name;
        bool action, actionTitle, second, secondTitle;
        bool buttons, secondShown;
        std::vector<std::string> bodyTap; // what a tap on the title does
    };
    const Row rows[] = {
        {"plain", false, false, false, false, false, false, {"dismiss"}},
        {"one button", true, true, false, false, true, false, {"dismiss"}},
        {"title without action", false, true, true, true, false, false, {}},
        {"action without title", true, false, true, true, false, false, {}},
        {"second title without second", true, true, false, true, true, false, {}},
        {"two buttons", true, true, true, true, true, true, {}},
    };
    for (const Row& row : rows) {
        Log log;
        NoticeRow view(make(log, row.action, row.actionTitle, row.second, row.secondTitle), log.note("dismiss"), loop);
        view.resize(420, 54);
        loop.advance(NoticeRow::buttonsWait);
        EXPECT_EQ(view.height(), 54) << row.name;
        EXPECT_EQ(view.showsButtons(), row.buttons) << row.name;
        EXPECT_EQ(!view.secondButton().isEmpty(), row.secondShown) << row.name;
        clickRow(view, {80, 27});
        EXPECT_EQ(log.calls, row.bodyTap) << row.name;
        if (row.buttons) {
            log.calls.clear();
            EXPECT_EQ(view.mainButton().height(), 26) << row.name;
            EXPECT_EQ(view.mainButton().right(), 420 - 16) << row.name;
            clickRow(view, view.mainButton().center());
            EXPECT_EQ(log.calls, (std::vector<std::string>{"action", "dismiss"})) << row.name;
        }
        if (row.secondShown) {
            log.calls.clear();
            EXPECT_LT(view.secondButton().right(), view.mainButton().left()) << "the second stands left";
            clickRow(view, view.secondButton().center());
            EXPECT_EQ(log.calls, (std::vector<std::string>{"second", "dismiss"}));
        }
    }
}

// The peek grows from the notch with a spring, and its row with it: a press on a button while it
// grows is answered by the button pressed, though by the release it has moved from under the
// pointer.
TEST(NoticeRowTest, APressIsAnsweredByWhatItLandedOnWhileTheRowGrows) {
    struct Row {
        const char* name;
        bool onButton;   // pressed on "+1 min", else on the title
        QPointF slide;   // how far the pointer moved before the release
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"button, pointer still", true, {0, 0}, {"action", "dismiss"}},
        {"title, pointer still", false, {0, 0}, {"dismiss"}},
        {"button, slid off onto the title", true, {-200, 0}, {}},
    };
    for (const Row& row : rows) {
        ManualRunLoop loop;
        Log log;
        QWidget island;
        island.resize(720, 120);
        IslandNotice notice("timer", QColor(255, 160, 60), "Time is up");
        notice.actionTitle = "+1 min";
        notice.action = log.note("action");
        NoticeRow view(notice, log.note("dismiss"), loop, &island);
        loop.advance(NoticeRow::buttonsWait);
        // Part of the way from the notch's width to the peek's.
        view.setGeometry(230, 24, 260, 54);
        const QPointF at = row.onButton ? view.mainButton().center() : QPointF(80, 27);
        const QPointF global = view.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        view.setGeometry(160, 24, 400, 54);
        const QPointF released = global + row.slide;
        ASSERT_TRUE(!row.onButton || !view.mainButton().contains(view.mapFromGlobal(global)))
            << "the button moved from under the pointer";
        QMouseEvent release(QEvent::MouseButtonRelease, view.mapFromGlobal(released), released, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
        EXPECT_EQ(log.calls, row.calls) << row.name;
    }
}

TEST(NoticeRowTest, LevelNoticeShowsTheBarAndNoButtons) {
    ManualRunLoop loop;
    Log log;
    IslandNotice n = make(log, true, true, false, false);
    n.level = 0.5;
    NoticeRow view(n, log.note("dismiss"), loop);
    view.resize(420, 54);
    EXPECT_FALSE(view.showsButtons());
    EXPECT_EQ(view.levelRect().width(), 110);
    EXPECT_EQ(view.levelRect().right(), 420 - 16);
    const QImage image = picture(view);
    // Half of the bar in the tint, the rest the track.
    const int y = int(view.levelRect().center().y());

    EXPECT_GT(image.pixelColor(int(view.levelRect().left()) + 20, y).green(), 150);
    EXPECT_LT(image.pixelColor(int(view.levelRect().right()) - 10, y).green(), 60);
}

TEST(NoticeRowTest, BadgeAndTextLayout) {
    ManualRunLoop loop;
    Log log;
    IslandNotice n = make(log, false, false, false, false);
    n.title = std::string(300, 'W');
    n.detail = std::string(300, 'd');
    IslandNotice one = n;
    one.title = "Timer done";
    one.detail = "25:00";
    NoticeRow single(one, nullptr, loop);
    single.resize(420, 54);
    EXPECT_EQ(NoticeRow::heightFor(one, 420), 54) << "a line each: the peek's row";
    EXPECT_EQ(single.badgeRect(), QRectF(16, 10, 34, 34));
    EXPECT_NEAR(single.textWidth(), 420 - 16 - 34 - 12 - 8 - 16, 0.5);
    EXPECT_GT(picture(single).pixelColor(33, 27).green(), 30) << "the tinted circle";

    // Texts past any room take their most lines, two and three, the last shortened; the row
    // grows to hold them and its badge stays in the middle of its line.
    NoticeRow plain(n, nullptr, loop);
    const int tall = int(NoticeRow::heightFor(n, 420));
    plain.resize(420, tall);
    EXPECT_GT(tall, 54 + 40);
    EXPECT_EQ(plain.headHeight(), tall);
    EXPECT_EQ(plain.badgeRect(), QRectF(16, (tall - 34) / 2.0, 34, 34));
    const QStringList lines = plain.shownText();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(lines[4].endsWith(QChar(0x2026))) << lines[4].toStdString();
    const QImage image = picture(plain);
    EXPECT_GT(image.pixelColor(33, tall / 2).green(), 30) << "the tinted circle";

    n.mascot = pelmora::PandaMood::done;
    NoticeRow withMascot(n, nullptr, loop);
    withMascot.resize(420, 54);
    EXPECT_EQ(withMascot.badgeRect().width(), 52);

    IslandNotice empty = make(log, false, false, false, false);
    empty.title.clear();
    NoticeRow blank(empty, nullptr, loop);
    blank.resize(420, 54);
    picture(blank); // draws without a title
}

TEST(NoticeRowTest, MascotSlotIsFilledByTheMascotView) {
    ManualRunLoop loop;
    int made = 0;
    pelmora::IslandMascotSlot::maker() = [&made](pelmora::PandaMood, double size, const QColor&, QWidget* parent) {
        ++made;
        auto* w = new QWidget(parent);
        w->resize(int(size), int(size));
        return w;
    };
    Log log;
    IslandNotice n = make(log, false, false, false, false);
    n.mascot = pelmora::PandaMood::done;
    NoticeRow view(n, nullptr, loop);
    view.resize(420, 54);
    pelmora::IslandMascotSlot::maker() = nullptr;
    EXPECT_EQ(made, 1);
}

// A request's command shows whole: a notice with a body (for one, "ls -la" then a second line).
IslandNotice request(Log& log, std::string body) {
    IslandNotice n = make(log, true, true, true, true);
    n.body = std::move(body);
    return n;
}

// Laid out as on screen: a widget that was never shown has its resize events still pending.
void showRowOffscreen(QWidget& w) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
}

void wheel(QWidget& w, int delta) {
    const QPointF at(20, 20);
    QWheelEvent event(at, w.mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &event);
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "\n" : "") + std::string("echo ") + std::to_string(i);
    return text;
}

TEST(NoticeBodyTest, EveryVerticalWhiteSpaceBreaksTheLineAndNothingIsInvisible) {
    struct Case {
        std::string text;
        QStringList lines;
    };
    const Case cases[] = {
        {"ls -la\nrm -rf ~/Documents", {"ls -la", "rm -rf ~/Documents"}},
        {"echo hi\r; rm -rf ~", {"echo hi", "; rm -rf ~"}},
        {"a\r\nb", {"a", "b"}},
        {"a\vb\fc", {"a", "b", "c"}},
        {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b", ""}},
        {"x\ty", {"x    y"}},
        {"echo \x1b[2Khi\x7f", {"echo \u241b[2Khi\u2421"}},
        {"ls \u202Etxt.exe\u200B", {"ls [U+202E]txt.exe[U+200B]"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoticeBody::shownLines(c.text), c.lines) << c.text;
}

TEST(NoticeRowTest, ACommandShowsWholeBeforeItsActionIsOffered) {
    ManualRunLoop loop;
    pelmora::test::CurrentLanguage english{pelmora::Language::en};
    {
        // Two lines fit: both in sight, Allow offered at once.
        Log log;
        const IslandNotice n = request(log, "ls -la\nrm -rf ~/Documents");
        NoticeRow view(n, log.note("dismiss"), loop);
        const double h = NoticeRow::heightFor(n, 460);
        EXPECT_GT(h, 54 + 2 * pelmora::lineHeight(pelmora::KitFont::monospaced(11.5)));
        view.resize(460, int(h));
        showRowOffscreen(view);
        loop.advance(NoticeRow::buttonsWait);
        ASSERT_NE(view.body(), nullptr);
        EXPECT_EQ(view.body()->linesInSight(), (QStringList{"ls -la", "rm -rf ~/Documents"}));
        EXPECT_TRUE(view.body()->moreRect().isEmpty());
        EXPECT_TRUE(view.offersAction());
        EXPECT_EQ(view.mainButton().center().y(), 27) << "the buttons stay on the notice's line";
        clickRow(view, view.mainButton().center());
        EXPECT_EQ(log.calls, (std::vector<std::string>{"action", "dismiss"}));
    }
    {
        // Thirty lines: six in sight, "+24 more lines", no Allow until the last has been seen.
        Log log;
        const IslandNotice n = request(log, numberedLines(30));
        NoticeRow view(n, log.note("dismiss"), loop);
        view.resize(460, int(NoticeRow::heightFor(n, 460)));
        showRowOffscreen(view);
        loop.advance(NoticeRow::buttonsWait);
        NoticeBody& body = *view.body();
        EXPECT_EQ(body.lineCount(), 30);
        EXPECT_EQ(body.linesInSight().front(), "echo 1");
        EXPECT_EQ(body.linesBelow(), 24);
        EXPECT_EQ(pelmora::PandaPhrases::moreLines(24), "+24 more lines");
        EXPECT_FALSE(body.moreRect().isEmpty());
        EXPECT_LE(body.moreRect().bottom(), body.height());
        EXPECT_FALSE(view.offersAction());
        clickRow(view, view.mainButton().center());
        clickRow(view, {80, 27});
        EXPECT_TRUE(log.calls.empty()) << "Allow is not offered and the row stays";

        wheel(body, -120);
        EXPECT_EQ(body.firstLine(), 3);
        clickRow(body, body.moreRect().center());
        EXPECT_EQ(body.firstLine(), 9);
        EXPECT_EQ(body.linesInSight().front(), "echo 10");
        wheel(body, 120);
        EXPECT_EQ(body.firstLine(), 6);
        EXPECT_FALSE(view.offersAction());
        body.scrollTo(1000);
        EXPECT_EQ(body.firstLine(), 24);
        EXPECT_EQ(body.linesInSight().back(), "echo 30");
        EXPECT_TRUE(body.moreRect().isEmpty());
        EXPECT_TRUE(view.offersAction());
        // Once seen, scrolling back keeps the offer.
        body.scrollTo(0);
        EXPECT_TRUE(view.offersAction());
        clickRow(view, view.mainButton().center());
        EXPECT_EQ(log.calls, (std::vector<std::string>{"action", "dismiss"}));
    }
    {
        // One long line wraps; nothing of it is cut.
        Log log;
        const std::string line = "echo " + std::string(300, 'a') + " && rm -rf ~/Documents";
        const IslandNotice n = request(log, line);
        NoticeRow view(n, log.note("dismiss"), loop);
        view.resize(460, int(NoticeRow::heightFor(n, 460)));
        showRowOffscreen(view);
        NoticeBody& body = *view.body();
        EXPECT_GT(body.lineCount(), 1);
        QStringList all;
        for (int first = 0; first < body.lineCount(); first += NoticeBody::visibleLines) {
            body.scrollTo(first);
            const QStringList pieces = body.linesInSight();
            for (int k = 0; k < pieces.size(); ++k)
                if (body.firstLine() + k == all.size())
                    all << pieces[k];
        }
        EXPECT_EQ(all.join(QString()).toStdString(), line);
        EXPECT_TRUE(view.offersAction());
    }
}

TEST(NoticeBodyTest, MoreLinesInFourLanguages) {
    struct Case {
        pelmora::Language language;
        std::int64_t count;
        std::string text;
    };
    const Case cases[] = {
        {pelmora::Language::en, 1, "+1 more line"},   {pelmora::Language::en, 24, "+24 more lines"},
        {pelmora::Language::ru, 1, "ещё 1 строка"},   {pelmora::Language::ru, 3, "ещё 3 строки"},
        {pelmora::Language::ru, 12, "ещё 12 строк"},  {pelmora::Language::uk, 21, "ще 21 рядок"},
        {pelmora::Language::uk, 4, "ще 4 рядки"},     {pelmora::Language::uk, 5, "ще 5 рядків"},
        {pelmora::Language::fr, 1, "1 ligne de plus"}, {pelmora::Language::fr, 2, "2 lignes de plus"},
    };
    for (const Case& c : cases) {
        pelmora::test::CurrentLanguage language{c.language};
        EXPECT_EQ(pelmora::PandaPhrases::moreLines(c.count), c.text);
    }
}

TEST(LevelPillTest, FillClampsAndKeepsADot) {
    struct Row {
        double value;
        double fill;
    };
    for (const Row& row : {Row{-0.2, 6}, Row{0, 6}, Row{0.5, 50}, Row{1.3, 100}, Row{std::nan(""), 6}})
        EXPECT_EQ(LevelPill::fillWidth(row.value, 100), row.fill) << row.value;
}

TEST(HUDRowTest, MutedAndNot) {
    pelmora::test::CurrentLanguage english{pelmora::Language::en};
    HUDRow loud(IslandHUD{"speaker.wave.2.fill", "Speakers", 0.43, false});
    loud.resize(420, 54);
    EXPECT_EQ(loud.amount(), "43%");
    HUDRow muted(IslandHUD{"speaker.slash.fill", "Speakers", 0.43, true});
    muted.resize(420, 54);
    EXPECT_EQ(muted.amount(), "—");
    const QImage a = picture(loud), b = picture(muted);
    EXPECT_GT(a.pixelColor(33 - 13, 27).red(), b.pixelColor(33 - 13, 27).red()) << "a dimmer circle when muted";
    EXPECT_GT(b.pixelColor(33 - 13, 27).red(), 0);
}

class PeekRows : public pelmora::test::HubFixture {
protected:
    PeekRows() { makeModel(); }
};

TEST_F(PeekRows, RootShowsTheRowThatApplies) {
    IslandModel& island = model->hub().island();
    island.setNotch({200, 32});
    pelmora::IslandRoot root(model->hub(), island);
    root.resize(720, 300);
    EXPECT_EQ(root.peekRow(), nullptr);
    IslandNotice first("info.circle.fill", Qt::white, "One");
    island.post(first);
    auto* row = dynamic_cast<NoticeRow*>(root.peekRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->notice().title, "One");
    island.show(IslandHUD{"speaker.wave.2.fill", "Speakers", 0.4, false});
    EXPECT_NE(dynamic_cast<HUDRow*>(root.peekRow()), nullptr) << "the level wins over the notice";
    island.endHUD();
    ASSERT_NE(dynamic_cast<NoticeRow*>(root.peekRow()), nullptr);
    root.settle();
    EXPECT_EQ(root.peekRow()->geometry(), QRect(160, 32, 400, 54)) << "below the notch, inside the ears";
    island.dismissNotice();
    EXPECT_EQ(root.peekRow(), nullptr);
}

TEST_F(PeekRows, ABashRequestShowsItsWholeCommandAndAllowsOnlyWhatWasSeen) {
    pelmora::test::CurrentLanguage english{pelmora::Language::en};
    model->start();
    IslandModel& island = model->hub().island();
    island.setNotch({200, 32});
    pelmora::IslandRoot root(model->hub(), island);
    root.resize(720, 300);
    std::vector<std::optional<pelmora::AppBus::Fields>> answers;
    const auto ask = [&](const std::string& command) {
        bus.deliverCall(std::string(pelmora::AgentHookNote::permission),
                        {{"tool", "Bash"}, {"command", command}, {"summary", "first line only"}, {"project", "proj"},
                         {"session", "S1"}, {"cwd", "/w/proj"}},
                        [&](const std::optional<pelmora::AppBus::Fields>& a) { answers.push_back(a); });
        root.settle();
        loop.advance(NoticeRow::buttonsWait);
        return dynamic_cast<NoticeRow*>(root.peekRow());
    };

    NoticeRow* row = ask("ls -la\nrm -rf ~/Documents");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->body(), nullptr);
    EXPECT_EQ(row->body()->linesInSight(), (QStringList{"ls -la", "rm -rf ~/Documents"}));
    EXPECT_EQ(row->geometry().height(), int(NoticeRow::heightFor(row->notice(), row->width())));
    EXPECT_EQ(root.islandRect().height(), 32 + row->height()) << "the peek grows to hold the command";
    EXPECT_TRUE(row->offersAction());
    clickRow(*row, row->mainButton().center());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (pelmora::AppBus::Fields{{"decision", "allow"}}));

    row = ask("echo hi\r; rm -rf ~\n" + numberedLines(20));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->body()->linesInSight().mid(0, 2), (QStringList{"echo hi", "; rm -rf ~"}));
    EXPECT_FALSE(row->offersAction());
    clickRow(*row, row->mainButton().center());
    EXPECT_EQ(answers.size(), 1u) << "no Allow for what was not seen";
    clickRow(*row, row->secondButton().center());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]->at("decision"), "deny");

    // A command the hook had to cut cannot be shown whole: it can only be refused here.
    row = ask(std::string(pelmora::AgentHook::kCommandLimit, 'x'));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->notice().actionTitle, std::string(pelmora::PandaPhrases::deny.text()));
    EXPECT_FALSE(row->notice().secondTitle);
    ASSERT_GT(row->body()->linesBelow(), 0);
    EXPECT_TRUE(row->offersAction()) << "a refusal is never held back by what was not seen";
    // It says it was cut, where the text ends and beside the title.
    row->body()->scrollTo(row->body()->lineCount());
    EXPECT_TRUE(row->body()->linesInSight().back().endsWith(QString::fromUtf8("x\u2026")))
        << row->body()->linesInSight().back().toStdString();
    EXPECT_NE(row->notice().detail.value_or("").find(pelmora::PandaPhrases::commandCut.text()), std::string::npos)
        << row->notice().detail.value_or("");
    clickRow(*row, row->mainButton().center());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2]->at("decision"), "deny");
}

// A click meant for one request never answers the next one that takes its place: the buttons
// take clicks only once the request has been in its place for a moment.
TEST_F(PeekRows, AClickAnswersOnlyTheRequestThatWasInItsPlace) {
    pelmora::test::CurrentLanguage english{pelmora::Language::en};
    model->start();
    IslandModel& island = model->hub().island();
    island.setNotch({200, 32});
    pelmora::IslandRoot root(model->hub(), island);
    root.resize(720, 300);
    std::map<std::string, std::vector<std::string>> answers;
    const auto ask = [&](const std::string& session, const std::string& command) {
        bus.deliverCall(std::string(pelmora::AgentHookNote::permission),
                        {{"tool", "Bash"}, {"command", command}, {"summary", command}, {"project", "proj"},
                         {"session", session}, {"cwd", "/w/proj"}},
                        [&answers, session](const std::optional<pelmora::AppBus::Fields>& a) {
                            answers[session].push_back(a ? a->at("decision") : "none");
                        });
    };
    ask("S1", "make test");
    root.settle();
    const auto* first = dynamic_cast<NoticeRow*>(root.peekRow());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->notice().body, "make test");
    loop.advance(NoticeRow::buttonsWait);
    ask("S2", "rm -rf build");

    // The first request ends without a click; the second slides into its place.
    island.dismissNotice();
    root.settle();
    auto* second = dynamic_cast<NoticeRow*>(root.peekRow());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->notice().body, "rm -rf build");
    loop.advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(second->buttonsReady());
    for (const QRectF& button : {second->mainButton(), second->secondButton()})
        clickRow(*second, button.center());
    EXPECT_FALSE(answers.contains("S2")) << "a click aimed at the request before";
    EXPECT_EQ(root.peekRow(), second);

    loop.advance(NoticeRow::buttonsWait - std::chrono::milliseconds(150));
    EXPECT_TRUE(second->buttonsReady());
    // The level over it for a moment: the same request back in its place is not held back again.
    island.show(IslandHUD{"speaker.wave.2.fill", "Speakers", 0.4, false});
    island.endHUD();
    auto* again = dynamic_cast<NoticeRow*>(root.peekRow());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->notice().body, "rm -rf build");
    EXPECT_TRUE(again->buttonsReady());
    clickRow(*again, again->mainButton().center());
    EXPECT_EQ(answers["S2"], std::vector<std::string>{"allow"});
}

// A notice says all it has to say: a title or a detail longer than its room goes on onto
// another line, in every language, beside its buttons, and the peek grows to hold it.
TEST(NoticeRowTest, ALongTitleOrDetailIsShownWholeOnMoreLines) {
    ManualRunLoop loop;
    struct Case {
        const char* title;
        const char* detail;
        const char* button;
    };
    const Case cases[] = {
        {"KDE Connect isn’t running: nothing sends to phones nearby", nullptr, nullptr},
        {"KDE Connect не запущен: отправлять на телефоны рядом нечем", nullptr, nullptr},
        {"KDE Connect не запущено: надсилати на телефони поруч нічим", nullptr, nullptr},
        {"KDE Connect n’est pas lancé : rien n’envoie aux téléphones à proximité", nullptr, nullptr},
        {"Aucun appareil associé n’est à portée de KDE Connect", nullptr, nullptr},
        {"Installer Visual Studio Code ?", "VSCode-linux-x64-1.96.2-stable.dmg", "Installer"},
        {"Visual Studio Code встановлено", "Не вдалося відмонтувати «VSCode-linux-x64.dmg», тому образ диска лишається на місці.",
         "Відкрити"},
        {"Visual Studio Code est installé", "Impossible de démonter « VSCode-linux-x64.dmg » : l’image disque reste où elle est.",
         "Ouvrir"},
    };
    for (const Case& c : cases) {
        IslandNotice n("shippingbox.fill", Qt::yellow, c.title);
        if (c.detail)
            n.detail = std::string(c.detail);
        if (c.button) {
            n.actionTitle = std::string(c.button);
            n.action = [] {};
        }
        // The peek's row: 420 wide less its ears.
        constexpr int kWidth = 400;
        NoticeRow row(n, nullptr, loop);
        const int height = int(NoticeRow::heightFor(n, kWidth));
        row.resize(kWidth, height);
        const QStringList shown = row.shownText();
        QString all = shown.join(' ');
        EXPECT_FALSE(all.contains(QChar(0x2026))) << c.title << ": " << all.toStdString();
        const QString whole = QString::fromUtf8(c.title) + (c.detail ? QString(" ") + QString::fromUtf8(c.detail) : QString());
        EXPECT_EQ(all.simplified().remove(' '), whole.simplified().remove(' ')) << c.title;
        EXPECT_GE(height, 54);
        EXPECT_LE(row.badgeRect().bottom(), height);
        if (c.button) {
            EXPECT_GE(row.mainButton().left(), row.badgeRect().right() + 12 + row.textWidth()) << c.title;
        }
    }
}

} // namespace
