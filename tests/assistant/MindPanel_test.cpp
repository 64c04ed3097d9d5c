// SPDX-License-Identifier: MIT
#include "assistant/MindPanel.h"

#include "assistant/MindPhrases.h"
#include "assistant/MindRender.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryHotKeys.h"
#include "platform/HotKeyCenter.h"

#include "CurrentLanguage.h"
#include "ScriptBackend.h"
#include "assistant/ConsentCard.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/TextFit.h"

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/JSONSchema.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class MindPanelTest : public ::testing::Test {
protected:
    MindPanelTest() {
        std::string pattern = (fs::temp_directory_path() / "mindpanel-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        fs::create_directories(paths.home / "Downloads");
        fs::create_directories(paths.home / "Desktop");
    }
    ~MindPanelTest() override { fs::remove_all(root); }

    std::unique_ptr<MindHost> make(std::shared_ptr<ostrel::ModelBackend> backend) {
        auto host = std::make_unique<MindHost>(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr,
                                                               [backend] { return backend; }, [] { return true; }});
        host->start();
        loop.runPending();
        return host;
    }
    // The answer arrives from the engine's threads; the loop takes each event as it is posted.
    void settle(MindHost& host) {
        for (int i = 0; i < 5000 && host.busy(); ++i) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop.runPending();
    }

    fs::path root;
    Paths paths;
    ManualRunLoop loop;
    MemoryDefaults defaults;
};

TEST_F(MindPanelTest, ATypedRequestStreamsItsAnswerIntoTheWindow) {
    auto host = make(test::ScriptBackend::saying({"Forty", "-two."}));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    MindPanel panel(loop, *host);
    MindView& view = panel.view();
    EXPECT_TRUE(view.texts().contains(QString::fromUtf8(MindPhrases::hello.text().data())));

    // Blank text is not sent.
    QTest::keyClicks(view.composer(), "   ");
    QTest::keyClick(view.composer(), Qt::Key_Return);
    EXPECT_FALSE(host->busy());
    view.composer()->clear();

    QTest::keyClicks(view.composer(), "What is the answer?");
    QTest::keyClick(view.composer(), Qt::Key_Return);
    ASSERT_TRUE(host->busy());
    EXPECT_TRUE(view.composer()->text().isEmpty());
    EXPECT_TRUE(view.stopButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.sendButton()->isVisibleTo(&view));
    // The header's new chat waits for the answer; its undo never does.
    EXPECT_FALSE(view.newChatButton()->isEnabled());
    EXPECT_TRUE(view.undoButton()->isEnabled());
    EXPECT_EQ(view.newChatButton()->toolTip(), qs(MindPhrases::newChat.text()));
    EXPECT_EQ(view.undoButton()->toolTip(), qs(MindPhrases::undoLast.text()));
    // A second request while one runs is refused.
    EXPECT_FALSE(host->ask("again"));
    settle(*host);
    ASSERT_FALSE(host->busy());
    EXPECT_EQ(view.texts(), (QStringList{"What is the answer?", "Forty-two."}));
    EXPECT_TRUE(view.composer()->isEnabled());

    EXPECT_TRUE(view.newChatButton()->isEnabled());

    // The header's undo asks the engine to undo its last change; with none, the chat says so.
    view.undoButton()->click();
    for (int i = 0; i < 5000 && host->conversation().items().size() < 3; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(host->conversation().items().size(), 3u);

    // Ctrl+N, and the header's new chat, start a new chat: the empty state again.
    QTest::keyClick(view.composer(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(host->conversation().items().empty());
    host->conversation().note("A note");
    host->conversationChanged();
    ASSERT_FALSE(host->conversation().items().empty());
    view.newChatButton()->click();
    EXPECT_TRUE(host->conversation().items().empty());
    host->stop();
}

TEST_F(MindPanelTest, EscapeStopsARunningRequestAndStopKeepsNoLateEvents) {
    auto host = make(test::ScriptBackend::saying({"Thinking"}, true));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    MindPanel panel(loop, *host);
    ASSERT_TRUE(host->ask("Take your time"));
    EXPECT_TRUE(panel.view().stopButton()->isVisibleTo(&panel.view()));
    QTest::keyClick(panel.view().composer(), Qt::Key_Escape);
    EXPECT_FALSE(host->busy());
    loop.runPending();
    const auto& items = host->conversation().items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().kind, MindConversation::Item::Kind::note);
    EXPECT_EQ(items.back().text, MindPhrases::stopped.text());
    // Nothing is asked of a stopped host.
    host->stop();
    EXPECT_FALSE(host->ask("after"));
}

TEST_F(MindPanelTest, AWaitingQuestionIsACardThatCtrlReturnAllows) {
    auto host = make(test::ScriptBackend::saying({"unused"}));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    std::atomic<int> runs{0};
    ostrel::ToolSpec spec{ostrel::ToolName("test.write"), "Rename the file", "Renames.",
                          ostrel::JSONSchema::object({}, {}), std::nullopt, {ostrel::Effect::write},
                          ostrel::Risk::reversible, std::chrono::seconds(5), false};
    ASSERT_TRUE(host->engine()->registerTool(ostrel::FunctionTool::make(
        spec, [&](const ostrel::JSONValue&, const ostrel::ToolContext&) -> ostrel::Result<ostrel::ToolOutput> {
            ++runs;
            return ostrel::ToolOutput{ostrel::JSONObject{}, std::string("Renamed"), std::nullopt, false};
        })));
    MindPanel panel(loop, *host);
    host->perform(ostrel::ToolName("test.write"), ostrel::JSONObject{}, "Rename a.txt", false, false);
    for (int i = 0; i < 5000 && host->waitingQuestions() == 0; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ConsentCard* card = panel.view().waitingCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->texts().contains("Rename a.txt"));
    QTest::keyClick(&panel.view(), Qt::Key_Return, Qt::ControlModifier);
    settle(*host);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(panel.view().waitingCard(), nullptr) << "answered: the buttons are gone";
    host->stop();
}

TEST_F(MindPanelTest, PicturesAreWrittenAtTheirSizesReplacingOldOnes) {
    std::ofstream(root / "panels-assistant.png") << "old";
    TextFit::clearReported();
    ASSERT_TRUE(MindRender::dump(root));
    for (const char* name : {"panels-assistant.png", "panels-assistant-health.png", "panels-assistant-consent.png",
                             "panels-assistant-photos.png"}) {
        const QImage image(QString::fromStdString((root / name).string()));
        EXPECT_EQ(image.size(), QSize(1160, 1280)) << name;
        // The backdrop's colour inside, clear corners outside the rounding.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
        const QColor inside = image.pixelColor(60, 1200);
        EXPECT_NEAR(inside.redF(), 0.11, 0.01) << name;
        EXPECT_NEAR(inside.greenF(), 0.105, 0.01) << name;
    }
    // The settings card at the panel's width, as tall as it is with its wrapped texts: its
    // bottom edge ends above the picture's, on the backdrop, and none of its texts is cut.
    for (const char* name : {"panels-assistant-settings.png", "panels-assistant-photo-search-missing.png",
                             "panels-assistant-photo-search-downloading.png", "panels-assistant-photo-search-failed.png",
                             "panels-assistant-photo-search-ready.png"}) {
        const QImage image(QString::fromStdString((root / name).string()));
        EXPECT_EQ(image.width(), 800) << name;
        EXPECT_GT(image.height(), 1600) << name;
        const QColor below = image.pixelColor(400, image.height() - 10);
        EXPECT_NEAR(below.redF(), 0.11, 0.01) << name;
        EXPECT_NEAR(below.greenF(), 0.105, 0.01) << name;
        for (const std::string& cut : TextFit::reported())
            EXPECT_EQ(cut.find(std::filesystem::path(name).stem().string() + ":"), std::string::npos) << cut;
    }
    // Nothing can be written into a missing folder: said on stderr, false, no crash.
    EXPECT_FALSE(MindRender::dump(root / "missing"));
}

TEST_F(MindPanelTest, StepsPlansFailuresAndPhotosAreDrawnWithTheirMarks) {
    test::CurrentLanguage english(Language::en);
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    host.preview({});
    MindConversation conversation;
    conversation.begin(ostrel::MindRequest("Tidy up", ostrel::MindRequest::Mode::assist));
    ostrel::ToolCall call;
    call.id = "c1";
    call.tool = ostrel::ToolName("test.look");
    conversation.apply({ostrel::MindEvent::ToolStarted{call, "Look around"}});
    conversation.apply({ostrel::MindEvent::ToolFinished{call, std::string("Saw 3 files")}});
    ostrel::ToolCall refused = call;
    refused.id = "c2";
    conversation.apply({ostrel::MindEvent::ToolStarted{refused, "Move them"}});
    conversation.apply({ostrel::MindEvent::ToolFailed{refused, ostrel::OstrelError::declined("no")}});
    conversation.found({{"file", "/home/me/Pictures/owl.heic", "", std::nullopt}});
    conversation.fail(ostrel::OstrelError::backend("down", false));
    conversation.end();
    MindView view;
    view.show(conversation, host, false);
    const QStringList texts = view.texts();
    EXPECT_TRUE(texts.contains("✓ Look around")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Saw 3 files"));
    EXPECT_TRUE(texts.contains("⊘ Move them"));
    const auto tiles = view.findChildren<QWidget*>(QStringLiteral("photoTile"));
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->toolTip(), "owl.heic") << "a hit without a name goes by its file name";
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("⚠ "); }));
}

// The starters show their whole titles in every language: «Розібрати «Завантаження»» with its
// closing quote.
TEST_F(MindPanelTest, TheStartersShowTheirWholeTitlesInEveryLanguage) {
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    host.preview({});
    for (Language language : kAllLanguages) {
        test::CurrentLanguage current(language);
        SCOPED_TRACE(int(language));
        MindView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show(MindConversation{}, host, false);
        view.resize(MindView::kWidth, MindView::kHeight);
        view.QWidget::show();
        QCoreApplication::processEvents();
        int quicks = 0;
        for (const QPushButton* button : view.findChildren<QPushButton*>())
            quicks += button->objectName().startsWith("quick:") ? 1 : 0;
        EXPECT_GE(quicks, 3);
        for (const TextFit::Cut& cut : TextFit::cuts(&view))
            ADD_FAILURE() << cut.describe();
    }
}

TEST_F(MindPanelTest, TheChatFollowsTheNewestAnswerUnlessThePersonScrolledBack) {
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    host.preview({});
    MindConversation conversation;
    for (int i = 0; i < 30; ++i)
        conversation.note("Answer number " + std::to_string(i));
    MindView view;
    view.resize(MindView::kWidth, MindView::kHeight);
    view.show(conversation, host, false);
    view.QWidget::show();
    auto* list = view.findChild<QScrollArea*>(QStringLiteral("messages"));
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    const auto laidOut = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    laidOut();
    ASSERT_GT(bar->maximum(), 0) << "thirty answers overflow the window";
    // Opened on a long chat, and each time an answer comes, the newest one is in view.
    EXPECT_EQ(bar->value(), bar->maximum()) << "opened";
    conversation.note("The newest answer");
    view.show(conversation, host, false);
    laidOut();
    EXPECT_EQ(bar->value(), bar->maximum()) << "after a new answer";
    // The same chat drawn again while the person reads further up stays where they are.
    bar->setValue(10);
    view.show(conversation, host, false);
    laidOut();
    EXPECT_EQ(bar->value(), 10) << "drawn again while scrolled back";
    // A new answer brings the newest one into view again.
    conversation.note("One more answer");
    view.show(conversation, host, false);
    laidOut();
    EXPECT_EQ(bar->value(), bar->maximum()) << "after a new answer while scrolled back";
}

// The chat as it would be drawn between two streamed words: the newest lines of the answer, never
// an empty list.
TEST_F(MindPanelTest, TheChatIsNeverBlankWhileASecondLongAnswerStreams) {
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    host.preview({});
    MindConversation conversation;
    const auto stream = [&](const std::string& request, int words, const std::function<void()>& between) {
        conversation.begin(ostrel::MindRequest(request, ostrel::MindRequest::Mode::assist));
        for (int i = 0; i < words; ++i) {
            conversation.apply({ostrel::MindEvent::Text{(i % 8 == 7 ? "line\n\n" : "word ") + std::to_string(i) + " "}});
            between();
        }
        conversation.end();
    };
    MindView view;
    view.resize(MindView::kWidth, MindView::kHeight);
    view.show(conversation, host, false);
    view.QWidget::show();
    const auto laidOut = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    stream("First", 120, [] {});
    view.show(conversation, host, false);
    laidOut();
    auto* list = view.findChild<QScrollArea*>(QStringLiteral("messages"));
    ASSERT_TRUE(list);
    // Bright pixels in the chat's part of the window: the ink of the texts on the dark ground.
    const auto inked = [&] {
        const QImage shot = view.grab().toImage();
        const QRect chat(list->viewport()->mapTo(&view, QPoint(0, 0)), list->viewport()->size());
        int count = 0;
        for (int y = chat.top(); y <= chat.bottom(); ++y)
            for (int x = chat.left(); x <= chat.right(); ++x)
                count += qGray(shot.pixel(x, y)) > 128;
        return count;
    };
    ASSERT_GT(inked(), 500) << "the first answer shows";
    int words = 0, blank = 0;
    stream("Second", 120, [&] {
        view.show(conversation, host, false);
        ++words;
        blank += inked() < 500;
    });
    EXPECT_EQ(blank, 0) << "of " << words << " words streamed";
}

TEST_F(MindPanelTest, TheUndoQuickRequestTakesBackTheLastChange) {
    test::CurrentLanguage english(Language::en);
    auto host = make(test::ScriptBackend::saying({"unused"}));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    MindPanel panel(loop, *host);
    const auto quicks = panel.view().quicks();
    ASSERT_EQ(quicks.back().first, MindView::Quick::undo);
    auto* undo = static_cast<QPushButton*>(panel.view().control(QStringLiteral("quick:%1").arg(quicks.size() - 1)));
    ASSERT_TRUE(undo);
    undo->click();
    for (int i = 0; i < 5000 && host->conversation().items().empty(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settle(*host);
    ASSERT_FALSE(host->conversation().items().empty());
    EXPECT_EQ(host->conversation().items().back().text, MindPhrases::undone({}));
    host->stop();
}

TEST_F(MindPanelTest, TheSamplesShowTheirTexts) {
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    const ostrel::LocalModel model("tiny", "Tiny 1B", ostrel::URL::fileURL("/dev/null"), 8192, 1, 0.5, 60, true);
    host.preview({model.profile()});
    MindView view;
    MindConversation empty;
    ostrel::Attachment text;
    text.kind = ostrel::Attachment::Kind::text;
    text.title = "Selected text";
    empty.attachments.push_back(text);
    view.show(empty, host, true);
    EXPECT_EQ(view.modelLine(), QString::fromUtf8(MindPhrases::onThisMac.text().data()) + " · Tiny 1B");
    // Once a request was routed, the line keeps its order: where, then which.
    MindConversation routed = empty;
    routed.apply({ostrel::MindEvent::Routed{"local:tiny", "Tiny 1B", true, {"private"}}});
    view.show(routed, host, true);
    EXPECT_EQ(view.modelLine(), QString::fromUtf8(MindPhrases::onThisMac.text().data()) + " · Tiny 1B");
    EXPECT_EQ(view.chips(), QStringList{"Selected text"});
    ASSERT_TRUE(view.control("page"));
    using Quick = MindView::Quick;
    EXPECT_EQ(view.quicks(), (std::vector<std::pair<Quick, bool>>{{Quick::checkMac, true},
                                                                   {Quick::photo, true},
                                                                   {Quick::sortDownloads, true},
                                                                   {Quick::summarize, true},
                                                                   {Quick::undo, true}}));
    // Only files: no summary; not ready: nothing can be pressed and the model line waits.
    empty.attachments.front().kind = ostrel::Attachment::Kind::file;
    MindHost off(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    view.show(empty, off, false);
    EXPECT_EQ(view.quicks().size(), 4u);
    EXPECT_FALSE(view.quicks().front().second);
    EXPECT_EQ(view.modelLine(), QString::fromUtf8(MindPhrases::starting.text().data()));
    EXPECT_FALSE(view.control("page"));

    // Ready with no model: the set-up notice.
    off.preview({});
    view.show(MindConversation{}, off, false);
    EXPECT_TRUE(view.texts().contains(QString::fromUtf8(MindPhrases::noModel.text().data())));

    // An answer in Markdown: styles drawn, raw markup never, links kept.
    MindConversation answered;
    answered.begin(ostrel::MindRequest("Hi", ostrel::MindRequest::Mode::assist));
    answered.apply({ostrel::MindEvent::Text{"**Bold** <i>raw</i> [site](https://example.org)"}});
    answered.end();
    view.show(answered, host, false);
    EXPECT_EQ(view.texts(), (QStringList{"Hi", "Bold <i>raw</i> site"}));
    // A click on a link reaches the opener only for web and mail addresses.
    std::vector<std::string> opened;
    view.onLink = [&](const std::string& url) { opened.push_back(url); };
    QLabel* answer = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->textFormat() == Qt::RichText)
            answer = label;
    ASSERT_TRUE(answer);
    for (const char* link : {"https://example.org", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c"})
        emit answer->linkActivated(QString::fromUtf8(link));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org", "mailto:a@b.c"}));
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST_F(MindPanelTest, TheSwitchesRegisterTheShortcutOnceAndOffStopsEverything) {
    MemoryHotKeys system;
    HotKeyCenter keys(system);
    SuiteSettings settings;
    settings.assistant = true;
    settings.assistantHotkey = true;
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr,
                                  [] { return std::shared_ptr<ostrel::ModelBackend>(); }, [] { return true; }});
    MindPanel panel(loop, host);
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    EXPECT_TRUE(keys.isRegistered("mind.panel"));
    EXPECT_EQ(system.registrations().size(), 1u);

    // The shortcut off: removed, while the window and the engine stay as they were.
    panel.open();
    loop.runPending();
    ASSERT_EQ(host.phase().kind, MindHost::Phase::Kind::ready) << host.phase().text;
    settings.assistantHotkey = false;
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    EXPECT_FALSE(keys.isRegistered("mind.panel"));
    EXPECT_TRUE(panel.isOpen());
    EXPECT_TRUE(host.engine());

    // A refused combination leaves no entry; the next pass tries again.
    settings.assistantHotkey = true;
    system.refuseAll = true;
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    EXPECT_FALSE(keys.isRegistered("mind.panel"));
    system.refuseAll = false;
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    EXPECT_TRUE(keys.isRegistered("mind.panel"));

    // The assistant off: the key goes, the window closes and the engine stops.
    settings.assistant = false;
    MindPanel::applyAssistant(settings, keys, &panel, &host);
    EXPECT_FALSE(keys.isRegistered("mind.panel"));
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(host.engine());
    EXPECT_EQ(host.phase().kind, MindHost::Phase::Kind::off);
    settings.assistant = true;
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

using AKind = ostrel::Attachment::Kind;

TEST_F(MindPanelTest, OpeningCapturesTheSelectionUnlessARequestRuns) {
    auto host = make(test::ScriptBackend::saying({"Thinking"}, true));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    ActionContext next;
    MindPanel::Hooks hooks;
    hooks.readSelection = [&next](std::function<void(ActionContext)> done) { done(next); };
    hooks.frontApplication = [] { return std::optional<std::string>("Google-chrome"); };
    MindPanel panel(loop, *host, hooks);

    next.text = "  spaced words\n";
    next.files = {"/tmp/a.txt", "/tmp/b.pdf", "/tmp/c.png"};
    panel.open();
    EXPECT_TRUE(panel.isOpen());
    EXPECT_EQ(panel.browser(), "Google-chrome");
    const auto& attachments = host->conversation().attachments;
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].kind, AKind::text);
    EXPECT_EQ(attachments[0].text, "  spaced words\n");
    EXPECT_EQ(attachments[1].kind, AKind::file);
    EXPECT_EQ(attachments[1].title, MindPhrases::files(3));
    EXPECT_EQ(attachments[1].text, "/tmp/a.txt\n/tmp/b.pdf\n/tmp/c.png");
    EXPECT_EQ(host->conversation().selectedFiles.size(), 3u);
    EXPECT_EQ(panel.view().chips().size(), 2);
    ASSERT_TRUE(panel.view().control("page"));

    // Removing the files' chip also forgets the files.
    static_cast<QPushButton*>(panel.view().control("chip:1"))->click();
    EXPECT_EQ(host->conversation().attachments.size(), 1u);
    EXPECT_TRUE(host->conversation().selectedFiles.empty());

    // Blank text, or only the clipboard: nothing is attached; a link or picture neither.
    panel.close();
    next = ActionContext(std::string(" \n\t "), std::string("https://example.org"));
    panel.open();
    EXPECT_TRUE(host->conversation().attachments.empty());
    panel.close();
    next = ActionContext(std::string("copied long ago"));
    next.fromClipboard = true;
    panel.open();
    EXPECT_TRUE(host->conversation().attachments.empty());

    // While a request runs its attachments stay as they were.
    panel.close();
    next = ActionContext(std::string("first"));
    panel.open();
    ASSERT_TRUE(host->ask("Go"));
    panel.close();
    next = ActionContext(std::string("second"));
    panel.open();
    ASSERT_EQ(host->conversation().attachments.size(), 1u);
    EXPECT_EQ(host->conversation().attachments[0].text, "first");
    host->cancelRequest();
    host->stop();
}

TEST_F(MindPanelTest, ThePageButtonAttachesOnePageOrSaysWhyNot) {
    MindHost host(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, nullptr, [] { return false; }});
    std::optional<std::string> address = "https://news.example.org/a?b=1";
    int fetched = 0;
    MindPanel::Hooks hooks;
    hooks.frontApplication = [] { return std::optional<std::string>("Brave-browser"); };
    hooks.bridge = [&address](const std::string& browser) {
        return browser == "Brave-browser" ? address : std::nullopt;
    };
    hooks.pageText = [&fetched](const std::string& url) -> base::Result<std::string, ActionError> {
        ++fetched;
        if (url.find("broken") != std::string::npos)
            return base::Failure{ActionError::message("The page could not be read")};
        return std::string("Page text ") + std::to_string(fetched);
    };
    MindPanel panel(loop, host, hooks);
    panel.open();
    // Each page request ends with one change of the conversation, on the loop.
    int changes = 0;
    host.observe([&] { ++changes; });
    int expected = 0;
    auto settle = [&](std::size_t, std::size_t) {
        ++expected;
        for (int i = 0; i < 5000 && changes < expected; ++i) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(changes, expected);
    };
    panel.attachPage();
    settle(0, 1);
    panel.attachPage();
    settle(0, 1);
    const auto& attachments = host.conversation().attachments;
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].kind, AKind::page);
    EXPECT_EQ(attachments[0].title, "news.example.org");
    EXPECT_EQ(attachments[0].text, "Page text 2");
    EXPECT_FALSE(panel.view().control("page")) << "no second page button";

    // A local page, no answer at all, and a page that fails: notes, the attachment stays.
    address = "file:///home/anna/page.html";
    panel.attachPage();
    settle(1, 1);
    address = std::nullopt;
    panel.attachPage();
    settle(2, 1);
    address = "https://broken.example.org";
    panel.attachPage();
    settle(3, 1);
    const auto& items = host.conversation().items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, MindPhrases::noPage.text());
    EXPECT_EQ(items[1].text, MindPhrases::noPage.text());
    EXPECT_EQ(items[2].text, "The page could not be read");
    EXPECT_EQ(fetched, 2 + 1);

    // Supported browsers by exact window class only.
    EXPECT_EQ(BrowserPage::supported(std::string("Chromium")), "Chromium");
    EXPECT_FALSE(BrowserPage::supported(std::string("chromium")));
    EXPECT_FALSE(BrowserPage::supported(std::string("Firefox")));
    EXPECT_FALSE(BrowserPage::supported(std::nullopt));
}

} // namespace
} // namespace pelmora
