// SPDX-License-Identifier: MIT
// The program's assistant host, made by the hub when it starts, on virtual time.
#include "HubFixture.h"
#include "assistant/MindHost.h"
#include "clipboard/ClipboardSuite.h"
#include "island/ClipboardFeed.h"
#include "panel/Suite.h"
#include "platform/PlatformHosts.h"

#include <OstrelContext/ContextGraph.h>

#include <filesystem>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class MindHostHubTest : public test::HubFixture {
protected:
    MindHostHubTest() {
        std::string pattern = (fs::temp_directory_path() / "mindhub-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        static const bool installed = [] {
            // As the program installs them: the clipboard first, which the assistant reads.
            ClipboardSuite::install();
            MindHost::install();
            return true;
        }();
        (void)installed;
    }
    ~MindHostHubTest() override {
        model.reset();
        ::unsetenv("PELMORA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(MindHostHubTest, TheHubMakesTheHostFollowsTheLanguageAndStopsItAtShutdown) {
    EXPECT_EQ(MindHost::shared(), nullptr);
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    MindHost* host = MindHost::shared();
    ASSERT_NE(host, nullptr);
    const auto steps = hub.shutdownStepNames();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "assistant"), steps.end());
    EXPECT_TRUE(host->storage().string().starts_with(root.string()));

    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    EXPECT_TRUE(host->toolNames().contains("pelmora.feature"));

    // The feature tool writes the hub's own settings.
    auto result = host->engine()->runtime()->preview(
        ostrel::ToolCall{"c1", "pelmora.feature", ostrel::JSONObject{{"id", "islandPanda"}, {"on", false}}},
        ostrel::Origin{ostrel::Origin::Agent::person(), std::nullopt, false, std::nullopt});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->summary, "islandPanda: off");

    hub.setLanguage(Language::uk);
    loop.runPending();
    EXPECT_EQ(host->mindConfiguration().language, "Ukrainian");

    hub.shutdown();
    EXPECT_EQ(host->phase().kind, MindHost::Phase::Kind::off);
    EXPECT_FALSE(host->engine());
    model.reset();
    EXPECT_EQ(MindHost::shared(), nullptr);
}

TEST_F(MindHostHubTest, TheEngineSeesTheApplicationsOfTheDesktop) {
    auto workspace = std::make_shared<ostrel::MemoryWorkspace>();
    workspace->setApplications({{4242, "Files", "org.gnome.Nautilus", true, false, true}});
    PlatformHosts hosts;
    hosts.workspace = workspace;
    ScopedPlatformHosts desktop(hosts);
    AppModel& app = makeModel();
    app.start();
    MindHost* host = MindHost::shared();
    ASSERT_NE(host, nullptr);
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    const auto apps = host->engine()->context()->nodes(ostrel::ContextNode::Kind::app);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].id, "app:org.gnome.Nautilus");
    EXPECT_EQ(apps[0].title, "Files");
    EXPECT_EQ(workspace->observerCount(), 1u) << "the context follows its changes";
    app.hub().shutdown();
}

TEST_F(MindHostHubTest, TheClipboardHistoryLivesBesideTheHubAndFollowsItsSettings) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    ClipboardSuite* clipboard = ClipboardSuite::shared();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(hub.clipboard(), &clipboard->history());
    const auto steps = hub.applyStepNames();
    const auto at = std::find(steps.begin(), steps.end(), "clipboard");
    ASSERT_NE(at, steps.end());
    EXPECT_GT(at - steps.begin(), std::find(steps.begin(), steps.end(), "hooks") - steps.begin());
    const auto stops = hub.shutdownStepNames();
    EXPECT_NE(std::find(stops.begin(), stops.end(), "clipboard"), stops.end());
    EXPECT_TRUE(clipboard->history().folder().string().starts_with(root.string()));
    EXPECT_TRUE(clipboard->history().running());
    // The suite's own action reaches the panel through the hub.
    ASSERT_TRUE(hub.openClipboard);
    int opened = 0;
    clipboard->panel.open = [&] { ++opened; };
    hub.openClipboard();
    EXPECT_EQ(opened, 1);

    hub.settings.clipboardLimit = 20;
    hub.settings.clipboard = false;
    loop.runPending();
    EXPECT_FALSE(clipboard->history().running());
    EXPECT_EQ(clipboard->history().limit, 50);

    ClipItem item;
    item.id = ClipItem::newID();
    item.text = "copied earlier";
    item.signature = "t:1:1";
    clipboard->history().preview({item});
    ASSERT_EQ(hub.clipboard()->newest(5).size(), 1u);
    EXPECT_EQ(hub.clipboard()->fullText(item.id), "copied earlier");

    hub.shutdown();
    model.reset();
    EXPECT_EQ(ClipboardSuite::shared(), nullptr);
}

} // namespace
} // namespace pelmora
