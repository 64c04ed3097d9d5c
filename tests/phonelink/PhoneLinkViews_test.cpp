// SPDX-License-Identifier: MIT
// The phone link's card and pairing window, offscreen on the manual clock.
#include "CardInput.h"
#include "../spine/CurrentLanguage.h"
#include "../spine/TimeSettings.h"

#include "phonelink/CloudCard.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/PairView.h"

#include "actions/QRCode.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/ToggleRow.h"
#include "spine/Say.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace pelmora;
using Kind = PairModel::Phase::Kind;

QString labelText(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

std::vector<std::string> allTexts(QWidget* root) {
    std::vector<std::string> out;
    for (QLabel* l : root->findChildren<QLabel*>())
        out.push_back(l->text().toStdString());
    return out;
}

bool shows(QWidget* root, std::string_view text) {
    for (const std::string& t : allTexts(root))
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

CloudCard::State signedIn(base::WallTime now) {
    CloudCard::State s;
    s.email = "anna@example.org";
    s.device = "mac-1";
    s.showsMobile = true;
    const auto at = [now](int ago) {
        return std::chrono::duration_cast<std::chrono::seconds>((now - std::chrono::seconds(ago)).time_since_epoch()).count();
    };
    s.devices = {{"mac-1", "Studio", "mac", {}, at(5), true},
                 {"phone-1", "<b>Anna</b> %@", "iphone", {}, at(60), {}},
                 {"web-1", "Browser", "web", {}, {}, {}},
                 {"x-1", "Odd", "IPAD", {}, {}, {}}};
    s.hasPhone = true;
    return s;
}

TEST(CloudCardFaces, TheFaceFollowsCredentialsThenTheLink) {
    ManualRunLoop loop;
    struct Case {
        bool signedIn;
        CloudService::LinkState link;
        CloudCard::Face face;
    };
    const std::vector<Case> cases = {
        {false, CloudService::LinkState::idle(), CloudCard::Face::invitation},
        {false, CloudService::LinkState::failed("no"), CloudCard::Face::failure},
        {false, CloudService::LinkState::waiting("AB-12"), CloudCard::Face::waiting},
        {true, CloudService::LinkState::waiting("AB-12"), CloudCard::Face::signedIn},
        {true, CloudService::LinkState::failed("no"), CloudCard::Face::signedIn},
    };
    for (const Case& c : cases) {
        CloudCard::State s = c.signedIn ? signedIn(loop.now()) : CloudCard::State{};
        s.link = c.link;
        CloudCard card(loop, [s] { return s; }, {});
        EXPECT_EQ(card.face(), c.face);
        EXPECT_EQ(card.findChild<QObject*>("signIn") != nullptr,
                  c.face == CloudCard::Face::invitation || c.face == CloudCard::Face::failure);
    }
}

// Signed out, the perks are what signing in would give: a heading that says so stands above
// them, so "In sync with your account" is never read as the card's state.
TEST(CloudCardFaces, SignedOutThePerksStandUnderAHeadingOfWhatSigningInGives) {
    ManualRunLoop loop;
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr})
        for (const auto& link : {CloudService::LinkState::idle(), CloudService::LinkState::failed("no")}) {
            test::CurrentLanguage current(language);
            CloudCard::State s;
            s.link = link;
            CloudCard card(loop, [s] { return s; }, {});
            card.setFixedWidth(420);
            card.setAttribute(Qt::WA_DontShowOnScreen);
            card.show();
            QCoreApplication::processEvents();
            auto* heading = card.findChild<QLabel*>("perksHeading");
            ASSERT_NE(heading, nullptr) << int(language);
            EXPECT_EQ(heading->text().toStdString(), std::string(CloudPhrases::perksHeading.text(language)));
            const QLabel* sync = nullptr;
            for (const QLabel* l : card.findChildren<QLabel*>())
                if (QString(l->text()).replace('\n', ' ').toStdString() == CloudPhrases::perkSync.text(language))
                    sync = l;
            ASSERT_NE(sync, nullptr) << int(language);
            EXPECT_EQ(sync->parentWidget()->parentWidget()->parentWidget(), heading->parentWidget());
            EXPECT_LT(heading->mapTo(&card, QPoint(0, 0)).y(), sync->mapTo(&card, QPoint(0, 0)).y());
        }
}

TEST(CloudCardFaces, SignedOutControlsCallTheService) {
    ManualRunLoop loop;
    std::vector<std::string> calls;
    CloudCard::Actions a;
    a.signIn = [&] { calls.push_back("signIn"); };
    a.openLink = [&](const std::string& code) { calls.push_back("open " + code); };
    a.cancelLink = [&] { calls.push_back("cancel"); };
    CloudCard::State s;
    s.link = CloudService::LinkState::waiting("KQ7-4MX");
    CloudCard waiting(loop, [s] { return s; }, a);
    EXPECT_EQ(labelText(&waiting, "linkCode"), "KQ7-4MX");
    EXPECT_TRUE(waiting.findChild<QLabel*>("linkCode")->textInteractionFlags() & Qt::TextSelectableByMouse);
    waiting.findChild<QToolButton*>("openAgain")->click();
    waiting.findChild<QToolButton*>("cancel")->click();
    CloudCard::State f;
    f.link = CloudService::LinkState::failed(std::string(400, 'x') + " <i>end</i>");
    CloudCard failed(loop, [f] { return f; }, a);
    failed.findChild<QAbstractButton*>("signIn")->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"open KQ7-4MX", "cancel", "signIn"}));
    // Cut at three lines, shown as plain text.
    auto* failure = failed.findChild<QLabel*>("failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    EXPECT_LE(failure->text().count('\n'), 2);
}

TEST(CloudCardFaces, ThisComputerAndOtherServersSignInWithEmailAndPassword) {
    ManualRunLoop loop;
    using Relay = CloudService::Relay;
    CloudCard::State s;
    s.relay = Relay::thisComputer;
    s.localState = LocalCloudServer::State::starting();
    std::vector<Relay> chosen;
    std::vector<std::string> signIns;
    CloudCard::Actions a;
    a.chooseRelay = [&](Relay relay) { chosen.push_back(relay); };
    a.signInWithPassword = [&](const std::string& email, const std::string& password, const std::string& address) {
        signIns.push_back(email + "|" + password + "|" + address);
    };
    CloudCard card(loop, [&s] { return s; }, a);
    card.resize(420, 900);
    card.show();
    EXPECT_EQ(card.face(), CloudCard::Face::password);
    EXPECT_FALSE(shows(&card, CloudPhrases::detail.text()));
    EXPECT_TRUE(shows(&card, CloudPhrases::localHow.text()));
    EXPECT_NE(card.findChild<QWidget*>("localStarting"), nullptr);
    EXPECT_EQ(card.findChild<GlassField*>("address"), nullptr);
    EXPECT_EQ(card.findChild<QObject*>("signIn"), nullptr);
    auto* relay = card.findChild<GlassSegmented*>("relay");
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->selection(), "thisComputer");

    // What is typed outlives a redraw; the password is not shown.
    test::typeInto(card.findChild<GlassField*>("email"), "ann@example.org");
    test::typeInto(card.findChild<GlassField*>("password"), "correct horse");
    EXPECT_EQ(card.findChild<GlassField*>("password")->editor()->echoMode(), QLineEdit::Password);
    s.localState = LocalCloudServer::State::failed("The port is taken");
    card.refresh();
    EXPECT_EQ(labelText(&card, "localFailure"), "The port is taken");
    EXPECT_EQ(card.findChild<QWidget*>("localStarting"), nullptr);
    EXPECT_EQ(card.findChild<GlassField*>("email")->text(), "ann@example.org");
    card.findChild<QAbstractButton*>("passwordSignIn")->click();
    EXPECT_EQ(signIns, std::vector<std::string>{"ann@example.org|correct horse|"});

    // While it works the button waits; a failure is shown as plain text.
    s.password = CloudService::PasswordState::working();
    card.refresh();
    EXPECT_NE(card.findChild<QLabel*>("signingIn"), nullptr);
    EXPECT_FALSE(card.findChild<QAbstractButton*>("passwordSignIn")->isEnabled());
    s.password = CloudService::PasswordState::failed("<b>No</b>");
    card.refresh();
    EXPECT_EQ(labelText(&card, "failure"), "<b>No</b>");
    EXPECT_EQ(card.findChild<QLabel*>("failure")->textFormat(), Qt::PlainText);
    // A sign-in refused because the server did not start says what the line above it says: once.
    s.password = CloudService::PasswordState::failed("The port is taken");
    card.refresh();
    EXPECT_EQ(labelText(&card, "localFailure"), "The port is taken");
    EXPECT_EQ(card.findChild<QLabel*>("failure"), nullptr);

    // Another server: the address field starts with the stored address; the choice goes to the service.
    s.relay = Relay::other;
    s.remoteAddress = "https://relay.example.org";
    s.password = {};
    card.refresh();
    EXPECT_TRUE(shows(&card, CloudPhrases::otherHow.text()));
    auto* address = card.findChild<GlassField*>("address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), "https://relay.example.org");
    test::pressKey(card.findChild<GlassField*>("password"), Qt::Key_Return);
    EXPECT_EQ(signIns.back(), "ann@example.org|correct horse|https://relay.example.org");
    test::typeInto(address, ":8443");
    card.findChild<QAbstractButton*>("passwordSignIn")->click();
    EXPECT_EQ(signIns.back(), "ann@example.org|correct horse|https://relay.example.org:8443");
    test::pickSegment(card.findChild<GlassSegmented*>("relay"), 0);
    test::pickSegment(card.findChild<GlassSegmented*>("relay"), 2);
    EXPECT_EQ(chosen, std::vector<Relay>{Relay::ostrelCloud});

    // Signed in: the password is forgotten by the card.
    s.email = "ann@example.org";
    card.refresh();
    s.email.reset();
    card.refresh();
    EXPECT_EQ(card.findChild<GlassField*>("password")->text(), "");
    EXPECT_EQ(card.findChild<GlassField*>("email")->text(), "ann@example.org");
}

TEST(CloudCardFaces, ASessionOnAServerOfYourOwnNamesItAndOffersNoCloudPage) {
    ManualRunLoop loop;
    struct Case {
        std::string server;
        bool onCloud;
        bool onThisComputer;
        std::string perks;
    };
    const std::vector<Case> cases = {
        // A packaged build, updated by its package manager: no new versions are promised.
        {"https://ostrel.example", true, false, std::string(CloudPhrases::perkSync.text())},
        {"http://127.0.0.1:8790", false, true, std::string(CloudPhrases::onThisComputer.text())},
        {"https://relay.example.org", false, false, "https://relay.example.org"},
    };
    for (const Case& c : cases) {
        CloudCard::State s = signedIn(loop.now());
        s.showsMobile = false;
        s.server = c.server;
        s.onCloud = c.onCloud;
        s.onThisComputer = c.onThisComputer;
        CloudCard card(loop, [s] { return s; }, {});
        EXPECT_EQ(labelText(&card, "perks").toStdString(), c.perks) << c.server;
        EXPECT_EQ(card.findChild<QObject*>("manage") != nullptr, c.onCloud) << c.server;
        EXPECT_EQ(card.findChild<QObject*>("relay"), nullptr);
    }
}

TEST(CloudCardDevices, RowsSymbolsSeenAndRemove) {
    ManualRunLoop loop;
    std::vector<std::string> removed;
    CloudCard::Actions a;
    a.remove = [&](const CloudDevice& d) { removed.push_back(d.id); };
    const CloudCard::State s = signedIn(loop.now());
    CloudCard card(loop, [s] { return s; }, a);
    auto* own = card.findChild<QWidget*>("device:mac-1");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->findChild<QLabel*>("thisDevice"), nullptr);
    EXPECT_EQ(own->findChild<QToolButton*>("remove"), nullptr);
    EXPECT_EQ(own->findChild<QLabel*>("seen"), nullptr);
    auto* phone = card.findChild<QWidget*>("device:phone-1");
    EXPECT_EQ(labelText(phone, "name"), "<b>Anna</b> %@");
    EXPECT_TRUE(labelText(phone, "seen").startsWith(QString::fromUtf8(CloudPhrases::seen.text().data())));
    EXPECT_EQ(card.findChild<QWidget*>("device:web-1")->findChild<QLabel*>("seen"), nullptr);
    EXPECT_NE(card.findChild<QWidget*>("device:x-1")->findChild<QLabel*>("symbol:iphone.gen3"), nullptr);
    phone->findChild<QToolButton*>("remove")->click();
    card.findChild<QWidget*>("device:web-1")->findChild<QToolButton*>("remove")->click();
    EXPECT_EQ(removed, (std::vector<std::string>{"phone-1", "web-1"}));

    const std::vector<std::pair<std::string, std::string>> symbols = {
        {"mac", "laptopcomputer"}, {"web", "globe"},        {"ipad", "ipad"}, {"other", "puzzlepiece.extension"},
        {"iphone", "iphone.gen3"}, {"Mac", "iphone.gen3"}, {"", "iphone.gen3"}};
    for (const auto& [kind, symbol] : symbols)
        EXPECT_EQ(CloudCard::symbol(kind), symbol) << kind;
}

TEST(CloudCardDevices, RowsUseTheCardsWholeWidth) {
    ManualRunLoop loop;
    const CloudCard::State s = signedIn(loop.now());
    CloudCard card(loop, [s] { return s; }, {});
    card.setFixedWidth(420);
    card.resize(420, 2000);
    card.show();
    QApplication::processEvents();
    // Inside the card's 16-point margin on both sides: the rows end where the card's inside ends.
    for (const char* name : {"device:phone-1", "switch:clipboard"}) {
        auto* row = card.findChild<QWidget*>(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->mapTo(&card, QPoint(row->width(), 0)).x(), 420 - 16) << name;
    }
}

TEST(CloudCardFaces, SignedInElsewhereTheCardSpeaksOfThatServerNotOfTheCloud) {
    ManualRunLoop loop;
    struct Case {
        bool onCloud;
        bool onThisComputer;
        const Phrase& detail;
        const Phrase& hint;
    };
    const Case cases[] = {
        {true, false, CloudPhrases::detail, CloudPhrases::mobileGet},
        {false, true, CloudPhrases::detailLocal, CloudPhrases::mobileGetLocal},
        {false, false, CloudPhrases::detailOther, CloudPhrases::mobileGetOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail.text());
        CloudCard::State s = signedIn(loop.now());
        s.hasPhone = false;
        s.onCloud = c.onCloud;
        s.onThisComputer = c.onThisComputer;
        CloudCard card(loop, [s] { return s; }, {});
        EXPECT_EQ(labelText(&card, "detail").toStdString(), c.detail.text());
        EXPECT_EQ(labelText(&card, "mobileGet").toStdString(), c.hint.text());
        EXPECT_EQ(shows(&card, "Ostrel Cloud"), c.onCloud);
        EXPECT_EQ(shows(&card, CloudPhrases::site()), c.onCloud);
    }
}

TEST(CloudCardDevices, HintWithoutAPhoneAndPerksWithThePhoneOff) {
    ManualRunLoop loop;
    CloudCard::State s = signedIn(loop.now());
    s.hasPhone = false;
    {
        CloudCard card(loop, [s] { return s; }, {});
        EXPECT_NE(card.findChild<QLabel*>("mobileGet"), nullptr);
        EXPECT_NE(card.findChild<QLabel*>("activity"), nullptr);
    }
    s.showsMobile = false;
    CloudCard card(loop, [s] { return s; }, {});
    EXPECT_EQ(card.findChild<QLabel*>("mobileGet"), nullptr);
    EXPECT_EQ(card.findChild<QLabel*>("activity"), nullptr);
    EXPECT_NE(card.findChild<QLabel*>("perks"), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>("switch:clipboard"), nullptr);
    EXPECT_EQ(card.findChild<QObject*>("pair"), nullptr);
}

TEST(CloudCardPhone, EachSwitchStoresItsSetting) {
    ManualRunLoop loop;
    CloudCard::State s = signedIn(loop.now());
    std::vector<std::pair<CloudCard::Switch, bool>> set;
    int pairs = 0;
    CloudCard::Actions a;
    a.setBool = [&](CloudCard::Switch w, bool v) {
        set.emplace_back(w, v);
        if (w == CloudCard::Switch::clipboard) s.syncClipboard = v;
        if (w == CloudCard::Switch::beam) s.beamNear = v;
    };
    a.setAnswers = [&](std::optional<std::string> v) { s.agentAnswers = std::move(v); };
    a.pair = [&] { ++pairs; };
    CloudCard card(loop, [&s] { return s; }, a);
    auto press = [&](const char* name) {
        auto* row = card.findChild<ToggleRow*>(QString("switch:") + name);
        ASSERT_NE(row, nullptr) << name;
        row->glassSwitch()->click();
        card.refresh();
    };
    auto on = [&](const char* name) -> std::optional<bool> {
        auto* row = card.findChild<ToggleRow*>(QString("switch:") + name);
        if (!row || row->isHidden())
            return std::nullopt;
        return row->glassSwitch()->isChecked();
    };
    for (const char* name : {"clipboard", "status", "agents", "tasks", "media", "beam"})
        press(name);
    EXPECT_EQ(set.size(), 6u);
    EXPECT_EQ(set.front(), std::make_pair(CloudCard::Switch::clipboard, true));
    EXPECT_EQ(set.back(), std::make_pair(CloudCard::Switch::beam, true));
    press("clipboard");
    EXPECT_EQ(set.back(), std::make_pair(CloudCard::Switch::clipboard, false));

    // The answers rows: absent → words → all → words → absent.
    EXPECT_EQ(on("leave"), std::nullopt);
    press("answers");
    EXPECT_EQ(s.agentAnswers, "words");
    EXPECT_EQ(on("leave"), false);
    press("leave");
    EXPECT_EQ(s.agentAnswers, "all");
    press("leave");
    EXPECT_EQ(s.agentAnswers, "words");
    press("leave");
    press("answers");
    EXPECT_EQ(s.agentAnswers, std::nullopt);
    EXPECT_EQ(on("leave"), std::nullopt);
    // An unknown stored value: answers on, leave off, pressing leave gives "all".
    EXPECT_EQ(CloudCard::answersAfterLeave(std::string("sometimes")), "all");
    EXPECT_EQ(CloudCard::answersAfterAnswers(std::string("sometimes")), std::nullopt);

    card.findChild<QAbstractButton*>("pair")->click();
    EXPECT_EQ(pairs, 1);
}

TEST(CloudCardText, TimesAndActivityInTheLanguagesLocale) {
    const base::WallTime now{std::chrono::seconds(1'800'000'000)};
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const base::WallTime sameDay = now - std::chrono::seconds(local.time().msecsSinceStartOfDay() / 2000);
    const base::WallTime dayBefore = now - std::chrono::hours(30);
    // The time of day counts hours as every clock of the program does: under the C locale, to 23.
    {
        const test::TimeSettings american("en_US.UTF-8");
        EXPECT_NE(CloudCard::time(sameDay, now, Language::en).find('M'), std::string::npos)
            << CloudCard::time(sameDay, now, Language::en);
    }
    const test::TimeSettings plain("C.UTF-8");
    const std::string today = CloudCard::time(sameDay, now, Language::en);
    EXPECT_EQ(today, Say::time(sameDay, Language::en));
    EXPECT_EQ(today.find('M'), std::string::npos) << today;
    const std::string before = CloudCard::time(dayBefore, now, Language::en);
    EXPECT_GT(before.size(), today.size());
    EXPECT_NE(CloudCard::time(dayBefore, now, Language::ru), before);

    using A = CloudService::Activity;
    const std::string syncing(CloudPhrases::syncing.text(Language::fr));
    EXPECT_EQ(CloudCard::activityLine(A::idle(), now, Language::fr), std::make_pair(syncing, false));
    EXPECT_EQ(CloudCard::activityLine(A::working(), now, Language::fr), std::make_pair(syncing, false));
    EXPECT_EQ(CloudCard::activityLine(A::failed("relay <down>"), now, Language::en), std::make_pair(std::string("relay <down>"), true));
    EXPECT_EQ(CloudCard::activityLine(A::offline(), now, Language::en).second, true);
    EXPECT_EQ(CloudCard::activityLine(A::synced(sameDay), now, Language::en).first,
              std::string(CloudPhrases::synced.text(Language::en)) + " \u00b7 " + today);
}

PairModel::Phase showingPhase(base::WallTime expires) {
    PairModel::Phase p;
    p.kind = Kind::showing;
    p.link = PairLink::current({"https://relay.example"}, "p-1", Bytes(32, 1), Bytes(32, 2), std::string("Studio"));
    p.expires = expires;
    return p;
}

TEST(PairViewPhases, TheQRCodeDecodesToTheLink) {
    ManualRunLoop loop;
    PairView view(loop, {});
    const PairModel::Phase p = showingPhase(loop.now() + std::chrono::seconds(300));
    view.show(p, false, false);
    ASSERT_TRUE(view.codeImage());
    QTemporaryDir dir;
    const QString file = dir.filePath("qr.png");
    ASSERT_TRUE(view.codeImage()->save(file));
    std::FILE* pipe = ::popen(("zbarimg --quiet --raw " + file.toStdString() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    EXPECT_EQ(out, p.link.url());
}

TEST(PairViewPhases, CountdownTicksOnTheClockAndStopsAtZero) {
    ManualRunLoop loop;
    PairView view(loop, {});
    view.show(showingPhase(loop.now() + std::chrono::seconds(62)), false, true);
    EXPECT_EQ(view.countdownText().toStdString(), CloudPhrases::pairExpires(Say::clock(62)));
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(view.countdownText().toStdString(), CloudPhrases::pairExpires(Say::clock(59)));
    loop.advance(std::chrono::seconds(70));
    EXPECT_EQ(view.countdownText().toStdString(), CloudPhrases::pairExpires(Say::clock(0)));
    EXPECT_EQ(PairView::countdown(3725), CloudPhrases::pairExpires(Say::clock(3725)));
    EXPECT_TRUE(shows(&view, CloudPhrases::pairSteps.text()));
}

TEST(PairViewPhases, ButtonsOfEachPhaseCallTheModel) {
    ManualRunLoop loop;
    std::vector<std::string> calls;
    PairView::Actions a;
    a.copy = [&](const PairLink& l) { calls.push_back("copy " + l.code); };
    a.allow = [&](const CloudService::PairRequest& r) { calls.push_back("allow " + r.code); };
    a.deny = [&](const CloudService::PairRequest& r) { calls.push_back("deny " + r.code); };
    a.again = [&] { calls.push_back("again"); };
    PairView view(loop, a);

    view.show(showingPhase(loop.now() + std::chrono::seconds(60)), false, false);
    ASSERT_EQ(view.buttons().size(), 1u);
    view.buttons()[0]->click();
    view.show(view.phase(), true, false);
    EXPECT_EQ(view.buttons()[0]->shownTitle().toStdString(), CloudPhrases::copied.text());

    PairModel::Phase confirm;
    confirm.kind = Kind::confirm;
    confirm.request = CloudService::PairRequest{"d", "<i>Phone</i> %@", "123 456", {}, {}};
    view.show(confirm, true, false);
    ASSERT_NE(view.codeLabel(), nullptr);
    EXPECT_EQ(view.codeLabel()->objectName(), "pair-code");
    EXPECT_EQ(view.codeLabel()->text(), "123 456");
    EXPECT_EQ(view.codeImage(), std::nullopt);
    EXPECT_TRUE(shows(&view, CloudPhrases::confirmDetail(std::string("<i>Phone</i> %@"))));
    ASSERT_EQ(view.buttons().size(), 2u);
    EXPECT_FALSE(view.buttons()[0]->isProminent());
    EXPECT_TRUE(view.buttons()[1]->isProminent());
    view.buttons()[0]->click();
    view.buttons()[1]->click();

    PairModel::Phase failed;
    failed.kind = Kind::failed;
    failed.text = "went wrong";
    view.show(failed, true, false);
    EXPECT_FALSE(view.buttons().at(0)->isProminent());
    view.buttons()[0]->click();
    PairModel::Phase expired;
    expired.kind = Kind::expired;
    view.show(expired, true, false);
    EXPECT_TRUE(view.buttons().at(0)->isProminent());
    EXPECT_EQ(view.countdownText(), QString());

    EXPECT_EQ(calls, (std::vector<std::string>{"copy p-1", "deny 123 456", "allow 123 456", "again"}));
}

TEST(PairViewPhases, TooLongALinkShowsNoImageButTheRestWorks) {
    ManualRunLoop loop;
    PairView view(loop, {});
    PairModel::Phase p = showingPhase(loop.now() + std::chrono::seconds(60));
    p.link.code = std::string(QRCode::maxBytes + 10, 'a');
    view.show(p, false, false);
    EXPECT_EQ(view.codeImage(), std::nullopt);
    EXPECT_EQ(view.buttons().size(), 1u);
    EXPECT_FALSE(view.countdownText().isEmpty());
}

TEST(PairViewPictures, EveryPhaseAndFaceIsWritten) {
    ManualRunLoop loop;
    QTemporaryDir dir;
    ASSERT_TRUE(PairView::dump(loop, dir.path().toStdString()));
    ASSERT_TRUE(CloudCard::dump(loop, dir.path().toStdString()));
    for (const char* name : {"pair-loading", "pair-showing", "pair-confirm", "pair-done", "pair-failed", "pair-expired",
                             "phone-link-invitation", "phone-link-waiting", "phone-link-signed-in", "phone-link-this-computer",
                             "phone-link-other-server"}) {
        QImage picture(dir.filePath(QString(name) + ".png"));
        EXPECT_FALSE(picture.isNull()) << name;
    }
    // The card's pictures lay the panel's ground within its rounded outline only: the corners
    // are clear, the middle of each edge and the inside are the card.
    for (const char* name : {"phone-link-invitation", "phone-link-waiting", "phone-link-signed-in"}) {
        const QImage picture(dir.filePath(QString(name) + ".png"));
        ASSERT_FALSE(picture.isNull()) << name;
        const int w = picture.width(), h = picture.height();
        for (const QPoint corner : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)})
            EXPECT_EQ(qAlpha(picture.pixel(corner)), 0) << name << " " << corner.x() << "," << corner.y();
        for (const QPoint edge : {QPoint(w / 2, 1), QPoint(1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2)})
            EXPECT_EQ(qAlpha(picture.pixel(edge)), 255) << name << " " << edge.x() << "," << edge.y();
    }
}

// The account card promises the cloud's new versions only to a build that takes its updates
// from there; a packaged build, updated by the package manager, is promised none.
TEST(CloudCardTexts, UpdatesArePromisedOnlyWhereThisBuildTakesThem) {
    ManualRunLoop loop;
    const auto texts = [&](const CloudCard::State& state) {
        CloudCard card(loop, [state] { return state; }, {});
        card.setFixedWidth(420);
        QStringList all;
        for (const QLabel* label : card.findChildren<QLabel*>())
            all << label->text();
        return all;
    };
    for (const bool here : {false, true}) {
        CloudCard::State invitation;
        invitation.updatesHere = here;
        const QStringList shown = texts(invitation);
        EXPECT_EQ(shown.contains(QString::fromStdString(std::string(CloudPhrases::perkUpdates.text()))), here) << here;
        EXPECT_EQ(shown.contains(QString::fromStdString(std::string(CloudPhrases::perkUpdatesDetail.text()))), here) << here;
        CloudCard::State signedIn;
        signedIn.email = "anna@example.org";
        signedIn.device = "mac-1";
        signedIn.updatesHere = here;
        const QStringList account = texts(signedIn);
        EXPECT_EQ(account.contains(QString::fromStdString(std::string(CloudPhrases::signedInPerks.text()))), here) << here;
        EXPECT_EQ(account.contains(QString::fromStdString(std::string(CloudPhrases::perkSync.text()))), !here) << here;
    }
}

// The pictures' sample states read as the program's own texts do: no placeholder left unfilled,
// no markup, no word of another platform in a device's name.
TEST(PairViewPictures, TheSampleCardsSayNothingUnfilled) {
    ManualRunLoop loop;
    int labels = 0;
    for (const auto& [name, state] : CloudCard::pictureStates(loop.now())) {
        CloudCard card(loop, [state = state] { return state; }, {});
        card.setFixedWidth(420);
        card.ensurePolished();
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            ++labels;
            const QString text = label->text();
            EXPECT_FALSE(text.contains("%@") || text.contains("%s") || text.contains("<b>")) << name << ": " << text.toStdString();
        }
        for (const CloudDevice& device : state.devices)
            EXPECT_FALSE(device.name.find('%') != std::string::npos || device.name.find('<') != std::string::npos)
                << name << ": " << device.name;
    }
    EXPECT_GT(labels, 50);
}

// The failed phase's message wraps whole inside the window, and the button below it is whole,
// in English and in Russian, also for a message many lines long.
TEST(PairViewPictures, TheFailureMessageAndItsButtonFitTheWindow) {
    ManualRunLoop loop;
    for (Language language : {Language::en, Language::ru}) {
        pelmora::test::CurrentLanguage current(language);
        const std::string once(CloudPhrases::turnedDown.text());
        for (const std::string& message : std::vector<std::string>{once, once + " " + once + " " + once}) {
            PairView view(loop, {});
            PairModel::Phase failed;
            failed.kind = Kind::failed;
            failed.text = message;
            view.show(failed, false, false);
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.QWidget::show();
            QCoreApplication::processEvents();
            QLabel* shown = nullptr;
            for (QLabel* label : view.findChildren<QLabel*>())
                if (label->text().toStdString() == message)
                    shown = label;
            ASSERT_NE(shown, nullptr);
            const QRect text(shown->mapTo(&view, QPoint(0, 0)), shown->size());
            EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << message;
            EXPECT_TRUE(view.rect().contains(text)) << message;
            ASSERT_EQ(view.buttons().size(), 1u);
            PillButton* again = view.buttons()[0];
            const QRect button(again->mapTo(&view, QPoint(0, 0)), again->size());
            EXPECT_GE(again->height(), again->sizeHint().height());
            EXPECT_TRUE(view.rect().contains(button)) << message;
            EXPECT_TRUE(again->parentWidget()->rect().contains(QRect(again->pos(), again->size()))) << message;
            EXPECT_GE(button.top(), text.bottom()) << message;
        }
    }
}

} // namespace
