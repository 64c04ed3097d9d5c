// SPDX-License-Identifier: MIT
// The engine's running applications on a real X server with a window manager: real clients
// with their window classes, matched to desktop entries written for the test.
#include "X11Session.h"

#include "host/DesktopEntries.h"
#include "host/X11Display.h"
#include "host/X11Workspace.h"

#include <OstrelContext/ContextSource.h>
#include <OstrelMac/MacContextSources.h>
#include <OstrelMac/MacSystemTools.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace pelmora;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;
using App = ostrel::Workspace::Application;
using Change = ostrel::Workspace::Change;

namespace {

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        data = std::filesystem::temp_directory_path() / ("pelmora-workspace-" + std::to_string(::getpid()));
        std::filesystem::remove_all(data);
        entry("org.example.Notes", "Name=Notes\nName[fr]=Bloc-notes\nIcon=org.example.Notes\nExec=notes %U\n"
                                   "StartupWMClass=NotesWindow\n");
        entry("scratchpad", "Name=Scratch Pad\nExec=/usr/bin/scratchpad\n");
        entry("ghost", "Name=Ghost\nHidden=true\n");
        entry("kde/paint", "Name=Paint\nStartupWMClass=PaintClass\n");
        display = X11Display::open(session->display());
        ASSERT_TRUE(display->connected());
    }
    void TearDown() override {
        workspace.reset();
        clients.clear();
        display.reset();
        session.reset();
        std::filesystem::remove_all(data);
    }

    void entry(const std::string& id, const std::string& keys) {
        const auto file = data / "applications" / (id + ".desktop");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << keys;
    }
    std::shared_ptr<X11Workspace> make() {
        return X11Workspace::make(display, DesktopEntries({data}, "fr_FR.UTF-8"));
    }
    // A real client with a window of that class, mapped; its window number is kept.
    TestProcess* client(const std::string& title, const std::string& windowClass, const std::string& type = "normal") {
        auto p = TestProcess::start({PELMORA_X11_TEST_CLIENT, title, type, windowClass}, session->env());
        if (!p)
            return nullptr;
        auto line = p->readLine(10s);
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        windows[p->pid()] = line->substr(6);
        clients.push_back(std::move(p));
        return clients.back().get();
    }
    std::function<void()> pump() {
        return [this] { display->dispatchPending(); };
    }
    std::optional<App> find(pid_t pid) {
        for (const App& app : workspace->runningApplications())
            if (app.pid == pid)
                return app;
        return std::nullopt;
    }

    std::unique_ptr<X11Session> session;
    std::filesystem::path data;
    std::shared_ptr<X11Display> display;
    std::shared_ptr<X11Workspace> workspace;
    std::vector<std::unique_ptr<TestProcess>> clients;
    std::map<pid_t, std::string> windows;
};

TEST_F(X11WorkspaceTest, TheSessionsClientsAreItsApplicationsNamedByTheirDesktopEntries) {
    struct Expected {
        const char* title;
        const char* windowClass;
        const char* type;
        std::optional<std::string> name;
        std::optional<std::string> bundleID;
        bool regular;
    };
    const std::vector<Expected> expected{
        {"notes", "notes.NotesWindow", "normal", "Bloc-notes", "org.example.Notes", true},
        {"scratch", "scratchpad.Scratchpad", "normal", "Scratch Pad", "scratchpad", true},
        {"paint", "paint.PaintClass", "normal", "Paint", "kde-paint", true},
        {"ghost", "ghost.Ghost", "normal", "Ghost", std::nullopt, true},
        {"stranger", "stranger.Stranger", "normal", "Stranger", std::nullopt, true},
        {"tool", "tool.Tool", "skiptaskbar", "Tool", std::nullopt, false},
    };
    std::vector<pid_t> pids;
    for (const Expected& e : expected) {
        TestProcess* p = client(e.title, e.windowClass, e.type);
        ASSERT_TRUE(p) << e.title;
        pids.push_back(p->pid());
    }
    workspace = make();
    ASSERT_TRUE(eventually([&] { return workspace->runningApplications().size() >= expected.size(); }, 5s, pump()));
    std::vector<App> apps;
    for (const App& app : workspace->runningApplications())
        if (std::find(pids.begin(), pids.end(), app.pid) != pids.end())
            apps.push_back(app);
    ASSERT_EQ(apps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(apps[i].pid, pids[i]) << "in the order the windows were mapped";
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].bundleID, expected[i].bundleID);
        EXPECT_EQ(apps[i].regular, expected[i].regular);
    }

    // The engine's tool lists the regular ones, with the one in front.
    ASSERT_EQ(session->xdotool({"windowactivate", "--sync", windows[pids[1]]}), 0);
    ASSERT_TRUE(eventually([&] { return find(pids[1]).value_or(App{}).active; }, 5s, pump()));
    auto output = ostrel::MacSystemTools::apps(workspace)->run(ostrel::JSONObject{}, ostrel::ToolContext{});
    ASSERT_TRUE(output.ok());
    const ostrel::JSONArray* list = (*output).value["apps"].asArray();
    ASSERT_TRUE(list);
    bool sawScratch = false, sawTool = false;
    for (const auto& item : *list) {
        const std::string name = item["name"].stringOr("");
        sawTool = sawTool || name == "Tool";
        if (name == "Scratch Pad") {
            sawScratch = true;
            EXPECT_EQ(item["bundleID"], ostrel::JSONValue("scratchpad"));
            EXPECT_EQ(item["active"], ostrel::JSONValue(true));
        } else {
            EXPECT_EQ(item["active"], ostrel::JSONValue(false)) << name;
        }
    }
    EXPECT_TRUE(sawScratch);
    EXPECT_FALSE(sawTool) << "kept out of the task bar: not a regular application";
}

TEST_F(X11WorkspaceTest, LaunchesQuitsTheFrontAndHidingReachTheObserversAndTheContext) {
    TestProcess* first = client("first", "first.First");
    TestProcess* second = client("second", "second.Second");
    ASSERT_TRUE(first && second);
    workspace = make();
    std::mutex mutex;
    std::vector<Change> heard;
    const auto token = workspace->addObserver([&](Change change) {
        std::lock_guard lock(mutex);
        heard.push_back(change);
    });
    const auto has = [&](Change change) {
        std::lock_guard lock(mutex);
        return std::find(heard.begin(), heard.end(), change) != heard.end();
    };
    // The context source sees the workspace through the same observers.
    std::mutex deliveredMutex;
    std::vector<std::string> titles;
    ostrel::MacAppsSource source(workspace);
    source.start(ostrel::ContextSink{[&](const std::vector<ostrel::ContextDelta>& deltas) {
        std::lock_guard lock(deliveredMutex);
        titles.clear();
        for (const auto& delta : deltas)
            if (const auto* replace = std::get_if<ostrel::ContextDelta::Replace>(&delta.change))
                for (const auto& node : replace->nodes) {
                    const ostrel::JSONValue* front = node.attributes.find("frontmost");
                    titles.push_back(node.title + (front && *front == ostrel::JSONValue(true) ? "*" : ""));
                }
    }});
    const auto sees = [&](const std::string& title) {
        std::lock_guard lock(deliveredMutex);
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    };

    ASSERT_EQ(session->xdotool({"windowactivate", "--sync", windows[first->pid()]}), 0);
    const auto front = [&](pid_t pid) { return find(pid).value_or(App{}).active; };
    EXPECT_TRUE(eventually([&] { return has(Change::activated) && front(first->pid()); }, 5s, pump()));
    EXPECT_FALSE(front(second->pid()));
    EXPECT_TRUE(eventually([&] { return sees("First*"); }, 5s, pump()));

    ASSERT_EQ(session->xdotool({"windowminimize", "--sync", windows[second->pid()]}), 0);
    EXPECT_TRUE(eventually([&] { return find(second->pid()).value_or(App{}).hidden; }, 5s, pump()));
    EXPECT_FALSE(find(first->pid()).value_or(App{}).hidden);

    TestProcess* third = client("third", "third.Third");
    ASSERT_TRUE(third);
    EXPECT_TRUE(eventually([&] { return has(Change::launched) && find(third->pid()); }, 5s, pump()));
    EXPECT_TRUE(eventually([&] { return sees("Third") || sees("Third*"); }, 5s, pump()));

    const pid_t gone = third->pid();
    clients.back()->stop();
    EXPECT_TRUE(eventually([&] { return has(Change::terminated) && !find(gone); }, 5s, pump()));
    EXPECT_TRUE(eventually([&] { return !sees("Third") && !sees("Third*"); }, 5s, pump()));

    source.stop();
    workspace->removeObserver(token);
    const std::size_t before = heard.size();
    ASSERT_TRUE(client("fourth", "fourth.Fourth"));
    eventually([&] { return false; }, 300ms, pump());
    EXPECT_EQ(heard.size(), before) << "a removed observer hears nothing";
    EXPECT_TRUE(find(clients.back()->pid())) << "the list still follows the session";
}

} // namespace
