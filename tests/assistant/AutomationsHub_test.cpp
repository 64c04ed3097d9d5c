// SPDX-License-Identifier: MIT
// The automations engine as the program makes it: by the hub when it starts, before the assistant,
// whose tools then reach it; finished agents reach it through the hub's handler.
#include "HubFixture.h"
#include "assistant/MindHost.h"
#include "automations/AutomationEngine.h"
#include "automations/AutomationFile.h"
#include "island/ShelfStore.h"
#include "panel/Suite.h"

#include <OstrelRuntime/SecureRuntime.h>

#include <QMimeData>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class AutomationsHubTest : public test::HubFixture {
protected:
    AutomationsHubTest() {
        std::string pattern = (fs::temp_directory_path() / "autohub-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        static const bool installed = [] {
            // As the program installs them: the automations before the assistant.
            AutomationEngine::install();
            MindHost::install();
            return true;
        }();
        (void)installed;
    }
    ~AutomationsHubTest() override {
        model.reset();
        ::unsetenv("PELMORA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(AutomationsHubTest, TheHubMakesTheEngineAndItsAgentsAndTheAssistantReachIt) {
    Automation stored;
    stored.name = "after the agent";
    stored.trigger.kind = AutomationTrigger::Kind::agentFinished;
    AutomationStep notice;
    notice.kind = AutomationStep::Kind::notice;
    notice.text = "{agent} done";
    stored.steps = {notice};
    const std::vector<Automation> list{stored};
    ASSERT_TRUE(AutomationFile(AutomationFile::standardLocation()).write(list));

    EXPECT_EQ(AutomationEngine::shared(), nullptr);
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    AutomationEngine* engine = AutomationEngine::shared();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->started());
    ASSERT_EQ(engine->items().size(), 1u);

    // A long run that finished goes on from the hub's handler to the automations.
    AgentFinish finish;
    finish.kind = AgentKind::claude;
    finish.duration = 3600;
    hub.agents().onFinish(finish);
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok);
    EXPECT_EQ(engine->items()[0].runs, 1);

    // The assistant's list tool answers from the same engine.
    MindHost* host = MindHost::shared();
    ASSERT_NE(host, nullptr);
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    std::atomic<bool> done = false;
    std::optional<std::string> summary;
    std::thread call([&] {
        auto result = host->engine()->runtime()->execute(
            ostrel::ToolCall{"c1", "automations.list", ostrel::JSONObject{}},
            ostrel::Origin{ostrel::Origin::Agent::person(), std::nullopt, false, std::nullopt});
        if (result.ok())
            summary = result->summary;
        done = true;
    });
    while (!done) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    call.join();
    EXPECT_EQ(summary, "1 automations");

    hub.shutdown();
    model.reset();
    EXPECT_EQ(AutomationEngine::shared(), nullptr);
}

// What the automations put on the hub's shelf.
struct ShelfRecorder final : ShelfStore {
    std::vector<QUrl> urls;
    std::vector<std::string> texts;
    std::vector<ShelfItem> none;
    const std::vector<ShelfItem>& items() const override { return none; }
    void add(const std::vector<QUrl>& added) override { urls.insert(urls.end(), added.begin(), added.end()); }
    void add(const std::string& text) override { texts.push_back(text); }
    void add(const QImage&) override {}
    bool accept(const QMimeData&) override { return false; }
    void open(const ShelfItem&) override {}
    void copy(const ShelfItem&) override {}
    void reveal(const std::optional<std::vector<ShelfItem>>&) override {}
    void airDrop(const std::optional<std::vector<ShelfItem>>&) override {}
    void clear() override {}
    void remove(const QUuid&) override {}
    QMimeData* provider(const ShelfItem&) override { return new QMimeData; }
};

TEST_F(AutomationsHubTest, TheShelfStepPutsTheEventsFilesOrTextOnTheHubsShelf) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    AutomationEngine* engine = AutomationEngine::shared();
    ASSERT_NE(engine, nullptr);
    Automation shelve;
    shelve.name = "shelve";
    AutomationStep step;
    step.kind = AutomationStep::Kind::shelf;
    shelve.steps = {step};

    // Without a shelf in the hub the step has nowhere to put things, and the run still ends well.
    ShelfStore* before = hub.shelf();
    hub.setShelf(nullptr);
    AutomationEvent withText;
    withText.text = "the agent's task";
    engine->run(shelve, withText);
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok);

    ShelfRecorder shelf;
    hub.setShelf(&shelf);
    AutomationEvent withFiles;
    withFiles.files = {root / "a report.pdf", root / "b.png"};
    engine->run(shelve, withFiles);
    loop.runPending();
    engine->run(shelve, withText);
    loop.runPending();
    EXPECT_EQ(shelf.urls, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString((root / "a report.pdf").string())),
                                             QUrl::fromLocalFile(QString::fromStdString((root / "b.png").string()))}));
    EXPECT_EQ(shelf.texts, std::vector<std::string>{"the agent's task"});
    hub.setShelf(before);
    hub.shutdown();
}

TEST_F(AutomationsHubTest, TheSoundStepsReachTheOutputsTheHubOffers) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    AutomationEngine* engine = AutomationEngine::shared();
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> told;
    hub.soundOutputs = FeatureHub::SoundOutputs{
        [] { return std::vector<std::string>{"Built-in Speakers", "USB Headset"}; },
        [] { return std::optional<std::string>("Built-in Speakers"); },
        [&](const std::string& name) { told.push_back("select " + name); },
        [&](double volume) { told.push_back("volume " + std::to_string(volume)); },
        [&] { told.push_back("reload"); }};
    Automation sound;
    sound.name = "headset";
    AutomationStep to;
    to.kind = AutomationStep::Kind::switchOutput;
    to.text = "headset";
    AutomationStep volume;
    volume.kind = AutomationStep::Kind::setVolume;
    volume.number = 30;
    sound.steps = {to, volume};
    engine->run(sound);
    for (int i = 0; i < 20 && engine->history().empty(); ++i)
        loop.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok);
    EXPECT_EQ(told, (std::vector<std::string>{"select USB Headset", "volume 0.300000"}));
    hub.soundOutputs.reset();
    hub.shutdown();
}

TEST_F(AutomationsHubTest, PicturesMakeNoEngine) {
    makeModel(true).start();
    loop.runPending();
    EXPECT_EQ(AutomationEngine::shared(), nullptr);
}

} // namespace
} // namespace pelmora
