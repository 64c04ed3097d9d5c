// SPDX-License-Identifier: MIT
#include "assistant/MindPanel.h"

#include "assistant/MindPhrases.h"
#include "host/ManualRunLoop.h"

#include "ScriptBackend.h"
#include "assistant/ConsentCard.h"
#include "platform/kit/PillButton.h"

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/JSONSchema.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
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
    EXPECT_FALSE(view.composer()->isEnabled());
    // A second request while one runs is refused.
    EXPECT_FALSE(host->ask("again"));
    settle(*host);
    ASSERT_FALSE(host->busy());
    EXPECT_EQ(view.texts(), (QStringList{"What is the answer?", "Forty-two."}));
    EXPECT_TRUE(view.composer()->isEnabled());

    // Ctrl+N starts a new chat: the empty state again.
    QTest::keyClick(view.composer(), Qt::Key_N, Qt::ControlModifier);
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

TEST_F(MindPanelTest, PicturesAreWritten) {
    ASSERT_TRUE(MindPanel::dump(root));
    EXPECT_GT(fs::file_size(root / "assistant-empty.png"), 1000u);
    EXPECT_GT(fs::file_size(root / "assistant-conversation.png"), 1000u);
}

} // namespace
} // namespace pelmora
