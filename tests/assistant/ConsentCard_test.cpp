// SPDX-License-Identifier: MIT
#include "assistant/ConsentCard.h"

#include "CurrentLanguage.h"
#include "assistant/MindPhrases.h"
#include "platform/kit/PillButton.h"

#include <OstrelRuntime/SecureRuntime.h>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Item = MindConversation::Item;
using Status = Item::Status;
using ostrel::Change;
using ostrel::ConfirmationDecision;

std::vector<Change> changes(int count) {
    std::vector<Change> out;
    for (int i = 0; i < count; ++i)
        out.push_back({Change::Kind::delete_, "/home/me/f" + std::to_string(i) + ".txt", std::nullopt});
    return out;
}

ostrel::ConfirmationRequest::Item call(const char* tool, const char* title, std::string summary,
                                       std::vector<Change> list, std::int64_t omitted = 0,
                                       std::vector<std::string> warnings = {}) {
    return {ostrel::ToolName(tool), title, ostrel::Risk::reversible,
            ostrel::ToolPreview{std::move(summary), std::move(list), omitted, std::move(warnings)}};
}

Item consent(std::vector<ostrel::ConfirmationRequest::Item> calls, Status status = Status::running,
             bool tainted = false) {
    ostrel::ConfirmationRequest request;
    request.id = "q1";
    request.title = "Clean up";
    request.items = std::move(calls);
    request.tainted = tainted;
    Item item;
    item.id = "q1";
    item.kind = Item::Kind::consent;
    item.text = "Clean up";
    item.status = status;
    item.request = request;
    return item;
}

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString dot(const Change& change) { return QStringLiteral("· ") + q(MindPhrases::change(change)); }

TEST(ConsentCardTest, ShowsEachCallsPreview) {
    test::CurrentLanguage english(Language::en);
    const auto ten = changes(10);
    struct Case {
        const char* name;
        Item item;
        QStringList texts;
        bool buttons;
    };
    Item bare;
    bare.id = "q0";
    bare.kind = Item::Kind::consent;
    bare.text = "Something";
    bare.status = Status::declined;
    Item expired = consent({call("files.trash", "Move to Trash", "Trashes 1 file", {})}, Status::declined);
    expired.detail = std::string(MindPhrases::expired.text());

    QStringList many{"Clean up", "Trashes 10 files"};
    for (int i = 0; i < 8; ++i)
        many << dot(ten[static_cast<std::size_t>(i)]);
    many << q(MindPhrases::andMore(5));

    const std::vector<Case> cases = {
        {"no request: header and outcome", bare, {"Something", q(MindPhrases::denied.text())}, false},
        {"one call, no title; ten changes and three omitted",
         consent({call("files.trash", "Move to Trash", "Trashes 10 files", ten, 3)}), many, true},
        {"eight changes: no more line",
         consent({call("files.trash", "Move to Trash", "Trashes", changes(8))}),
         [&] {
             QStringList t{"Clean up", "Trashes"};
             for (const auto& c : changes(8))
                 t << dot(c);
             return t;
         }(),
         true},
        {"no changes, two omitted", consent({call("files.trash", "Move to Trash", "Trashes some", {}, 2)}),
         {"Clean up", "Trashes some", q(MindPhrases::andMore(2))}, true},
        {"two calls with their titles and a warning",
         consent({call("files.trash", "Move to Trash", "Trashes", {}),
                  call("custom.tool", "Custom", "Does it", {}, 0, {"Cannot be undone"})}),
         {"Clean up", q(MindPhrases::tool("files.trash", "Move to Trash")), "Trashes", "Custom", "Does it",
          "Cannot be undone"},
         true},
        {"tainted", consent({call("files.trash", "Move to Trash", "Trashes", {})}, Status::running, true),
         {"Clean up", q(MindPhrases::tainted.text()), "Trashes"}, true},
        {"allowed", consent({call("files.trash", "Move to Trash", "Trashes", {})}, Status::done),
         {"Clean up", "Trashes", q(MindPhrases::allowed.text())}, false},
        {"expired shows its detail", expired, {"Clean up", "Trashes 1 file", q(MindPhrases::expired.text())}, false},
    };
    for (const auto& c : cases) {
        ConsentCard card(c.item, nullptr);
        EXPECT_EQ(card.texts(), c.texts) << c.name;
        EXPECT_EQ(card.allowButton() != nullptr, c.buttons) << c.name;
        EXPECT_EQ(card.denyButton() != nullptr, c.buttons) << c.name;
    }
}

TEST(ConsentCardTest, OtherLanguagesShowTheChangesInsteadOfTheSummary) {
    test::CurrentLanguage russian(Language::ru);
    const auto two = changes(2);
    ConsentCard withChanges(consent({call("files.trash", "Move to Trash", "Trashes 2 files", two)}), nullptr);
    EXPECT_EQ(withChanges.texts(), (QStringList{"Clean up", dot(two[0]), dot(two[1])}));
    ConsentCard without(consent({call("files.trash", "Move to Trash", "Trashes nothing", {})}), nullptr);
    EXPECT_EQ(without.texts(), (QStringList{"Clean up", "Trashes nothing"}));
}

TEST(ConsentCardTest, APlanStepAskedAgainSaysSoInThePersonsLanguage) {
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        test::CurrentLanguage current(language);
        ConsentCard card(consent({call("files.move", "Move files", "Move files", {}, 0,
                                       {ostrel::SecureRuntime::askedAgainWarning, "Cannot be undone"})}),
                         nullptr);
        EXPECT_EQ(card.texts(), (QStringList{"Clean up", "Move files", q(MindPhrases::askedAgain.text()), "Cannot be undone"}));
    }
}

TEST(ConsentCardTest, ButtonsAndTheShortcutAnswer) {
    std::vector<std::pair<std::string, ConfirmationDecision>> answers;
    auto record = [&](const std::string& id, ConfirmationDecision decision) { answers.emplace_back(id, decision); };
    ConsentCard card(consent({call("files.trash", "Move to Trash", "Trashes", {})}), record);
    card.resize(520, card.sizeHint().height());
    QTest::mouseClick(card.denyButton(), Qt::LeftButton);
    QTest::mouseClick(card.allowButton(), Qt::LeftButton);
    QTest::keyClick(&card, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, ConfirmationDecision>>{
                           {"q1", ConfirmationDecision::declined},
                           {"q1", ConfirmationDecision::approved},
                           {"q1", ConfirmationDecision::approved}}));
    ConsentCard answered(consent({call("files.trash", "Move to Trash", "Trashes", {})}, Status::done), record);
    QTest::keyClick(&answered, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(answers.size(), 3u) << "no shortcut once answered";
}

TEST(ConsentCardTest, ALongChangeKeepsItsStartAndEnd) {
    const std::string deep = "/home/me/" + std::string(300, 'x') + "-the-end.txt";
    ConsentCard card(consent({call("files.trash", "Move to Trash", "Trashes", {{Change::Kind::delete_, deep, std::nullopt}})}),
                     nullptr);
    card.resize(300, 200);
    card.show();
    QTest::qWait(0);
    QLabel* line = nullptr;
    for (auto* label : card.findChildren<QLabel*>(QStringLiteral("consentText")))
        if (label->text().startsWith(QStringLiteral("· ")))
            line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().contains(QChar(0x2026))) << line->text().toStdString();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("txt"))) << line->text().toStdString();
}

} // namespace
} // namespace pelmora
