// SPDX-License-Identifier: MIT
#include "assistant/MindPanel.h"

#include "assistant/MindPhrases.h"
#include "host/ManualRunLoop.h"

#include <OstrelMind/ModelBackend.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// A model that answers every chat with the given text pieces, or waits until stopped.
class PiecesBackend final : public ostrel::ModelBackend {
public:
    explicit PiecesBackend(std::vector<std::string> pieces, bool hang = false)
        : m_pieces(std::move(pieces)), m_hang(hang) {
        ostrel::ModelProfile profile;
        profile.id = "test:pieces";
        profile.backend = m_id;
        profile.model = "pieces";
        profile.title = "Pieces";
        profile.locality = ostrel::ModelProfile::Locality::local;
        profile.contextTokens = 32768;
        profile.maxOutputTokens = 4096;
        profile.tools = true;
        profile.json = true;
        profile.quality = 0.8;
        profile.tokensPerSecond = 50;
        profile.memoryGB = 1;
        m_profile = profile;
    }
    const std::string& id() const override { return m_id; }
    std::vector<ostrel::ModelProfile> models() const override { return {m_profile}; }
    ostrel::EventStream<ostrel::ChatEvent> chat(const ostrel::ChatRequest&, const std::string&,
                                                std::stop_token linked) const override {
        auto [stream, sink] = ostrel::EventStream<ostrel::ChatEvent>::make(linked);
        for (const auto& piece : m_pieces)
            sink.push(ostrel::ChatEvent::text(piece));
        if (m_hang) {
            auto held = std::make_shared<ostrel::EventSink<ostrel::ChatEvent>>(std::move(sink));
            std::thread([held, linked] {
                while (!linked.stop_requested() && !held->stopRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                held->finish(ostrel::OstrelError::cancelled());
            }).detach();
        } else {
            sink.push(ostrel::ChatEvent::finished("stop"));
            sink.finish();
        }
        return std::move(stream);
    }
    std::set<std::string> loaded() const override { return {}; }

private:
    std::string m_id = "test";
    ostrel::ModelProfile m_profile;
    std::vector<std::string> m_pieces;
    bool m_hang;
};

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
    auto host = make(std::make_shared<PiecesBackend>(std::vector<std::string>{"Forty", "-two."}));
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
    auto host = make(std::make_shared<PiecesBackend>(std::vector<std::string>{"Thinking"}, true));
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    MindPanel panel(loop, *host);
    ASSERT_TRUE(host->ask("Take your time"));
    EXPECT_TRUE(panel.view().stopButton()->isVisibleTo(&panel.view()));
    QTest::keyClick(panel.view().composer(), Qt::Key_Escape);
    EXPECT_FALSE(host->busy());
    loop.runPending();
    const auto& items = host->conversation().items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().kind, MindConversation::Item::Kind::error);
    EXPECT_EQ(items.back().text, MindPhrases::stopped.text());
    // The engine's context refresh hops to the main loop; let the cancelled work wind down
    // before the engine is stopped on this thread.
    for (int i = 0; i < 300; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing is asked of a stopped host.
    host->stop();
    EXPECT_FALSE(host->ask("after"));
}

TEST_F(MindPanelTest, PicturesAreWritten) {
    ASSERT_TRUE(MindPanel::dump(root));
    EXPECT_GT(fs::file_size(root / "assistant-empty.png"), 1000u);
    EXPECT_GT(fs::file_size(root / "assistant-conversation.png"), 1000u);
}

} // namespace
} // namespace pelmora
