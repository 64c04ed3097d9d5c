// SPDX-License-Identifier: MIT
#pragma once

// The application's tools registered with the real secure runtime over a temporary home, with
// doubles of the features that carry exactly the fields the tools read, and a main loop of its
// own thread so every call makes its hop.

#include "RuntimeHarness.h"
#include "assistant/MindTools.h"
#include "host/DefaultsStore.h"
#include "host/ThreadRunLoop.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pelmora::testing {

using namespace ostrel;
using namespace ostrel::testing;

struct ShelfDouble final : ShelfPort {
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    void add(const std::vector<std::string>& more) override { paths.insert(paths.end(), more.begin(), more.end()); }
    void add(const std::string& text) override { texts.push_back(text); }
};

struct ClipboardDouble final : ClipboardPort {
    std::vector<ClipboardPort::Item> list;
    std::vector<ClipboardPort::Item> items() const override { return list; }
};

struct PasteboardDouble final : PasteboardPort {
    std::vector<std::string> set;
    bool setText(const std::string& text) override {
        set.push_back(text);
        return true;
    }
};

struct AgentsDouble final : AgentsPort {
    std::vector<AgentStatus> list;
    std::vector<AgentStatus> agents() const override { return list; }
};

struct CalendarDouble final : CalendarPort {
    std::vector<CalendarEvent> list;
    std::vector<CalendarEvent> events() const override { return list; }
    bool readable = true;
    bool usable() const override { return readable; }
};

struct NowPlayingDouble final : NowPlayingPort {
    std::optional<NowPlayingItem> track;
    bool isPlaying = false;
    std::optional<NowPlayingItem> item() const override { return track; }
    bool playing() const override { return isPlaying; }
};

struct AutomationsDouble final : AutomationsPort {
    std::vector<Automation> list;
    std::vector<QUuid> ran;
    std::vector<Automation> items() const override { return list; }
    Automation add(const Automation& automation) override {
        Automation copy = automation;
        copy.id = QUuid::createUuid();
        copy.lastRun.reset();
        copy.runs = 0;
        list.insert(list.begin(), copy);
        return copy;
    }
    void remove(const QUuid& id) override {
        std::erase_if(list, [&](const Automation& a) { return a.id == id; });
    }
    void setEnabled(const QUuid& id, bool enabled) override {
        for (auto& a : list)
            if (a.id == id)
                a.enabled = enabled;
    }
    void run(const Automation& automation) override { ran.push_back(automation.id); }
};

struct PhotosDouble final : PhotosPort {
    void find(const PhotoQuery& query, std::function<void(PhotoSearch::Found)> answer) override {
        asked.push_back(query);
        answer(next);
    }
    void show(const std::vector<PhotoHit>& hits) override { shown.push_back(hits); }
    PhotoSearch::Found next;
    std::vector<PhotoQuery> asked;
    std::vector<std::vector<PhotoHit>> shown;
};

class MindToolsTest : public RuntimeTest {
protected:
    MindToolsTest() {
        SettingsDefaults::setStore(&store);
        settings = std::make_unique<SuiteSettings>();
        settings->onChange = [this] { ++changes; };
        auto made = std::make_shared<MindHub>();
        made->main = &mainLoop;
        made->settings = settings.get();
        made->notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        made->pasteboard = &pasteboard;
        made->shelf = &shelf;
        made->clipboard = &clipboard;
        made->agents = &agents;
        made->calendar = &calendar;
        made->nowPlaying = &nowPlaying;
        made->automations = &automationsDouble;
        made->photos = &photos;
        made->home = URL::fileURL(home.string());
        made->now = [this] { return clock.now(); };
        hub = made;
        auto registered = registry->registerTools(MindTools::all(hub));
        EXPECT_TRUE(registered.ok());
    }
    ~MindToolsTest() override {
        EXPECT_TRUE(Deadline::waitForStragglers(std::chrono::seconds(10)));
        SettingsDefaults::setStore(nullptr);
    }

    Result<ToolOutput> run(const char* tool, JSONValue arguments, std::stop_token stop = {}) {
        return runtime->execute(call(tool, std::move(arguments)), person(), stop);
    }
    Result<ToolPreview> preview(const char* tool, JSONValue arguments) {
        return runtime->preview(call(tool, std::move(arguments)), person());
    }

    MemoryDefaults store;
    std::unique_ptr<SuiteSettings> settings;
    int changes = 0;
    ThreadRunLoop mainLoop{"main"};
    std::vector<IslandNotice> notices;
    PasteboardDouble pasteboard;
    ShelfDouble shelf;
    ClipboardDouble clipboard;
    AgentsDouble agents;
    CalendarDouble calendar;
    NowPlayingDouble nowPlaying;
    AutomationsDouble automationsDouble;
    PhotosDouble photos;
    std::shared_ptr<const MindHub> hub;
};

template <typename T> std::string problem(const Result<T>& result) {
    return result ? std::string("ok") : result.error().description();
}

} // namespace pelmora::testing
