// SPDX-License-Identifier: MIT
// The bridge server over the panel's model in memory, on virtual time, taking the hosts' calls
// from a bus in memory that names each caller.
#include "browser/Bridge.h"
#include "browser/BridgeServer.h"
#include "browser/DownloadWatcher.h"

#include "island/ShelfStore.h"
#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryPermissions.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <random>

using namespace pelmora;
using namespace pelmora::browser;
namespace fs = std::filesystem;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

class RecordingShelf final : public ShelfStore {
public:
    const std::vector<ShelfItem>& items() const override { return m_items; }
    void add(const std::vector<QUrl>& urls) override {
        for (const QUrl& url : urls)
            files.push_back(url.toLocalFile().toStdString());
    }
    void add(const std::string& text) override { texts.push_back(text); }
    void add(const QImage&) override {}
    bool accept(const QMimeData&) override { return false; }
    void open(const ShelfItem&) override {}
    void copy(const ShelfItem&) override {}
    void reveal(const std::optional<std::vector<ShelfItem>>&) override {}
    void airDrop(const std::optional<std::vector<ShelfItem>>&) override {}
    void clear() override {}
    void remove(const QUuid&) override {}
    QMimeData* provider(const ShelfItem&) override { return nullptr; }

    std::vector<std::string> files;
    std::vector<std::string> texts;

private:
    std::vector<ShelfItem> m_items;
};

constexpr long kHost = 4100;
constexpr long kOtherHost = 4200;
constexpr long kStranger = 999;

class BridgeServerTest : public ::testing::Test {
protected:
    BridgeServerTest() {
        std::random_device random;
        root = fs::temp_directory_path() / ("pelmora-bridge-" + std::to_string(random()));
        fs::create_directories(root / "Pictures" / "PELMORA");
        fs::create_directories(root / "Shelf");
        SettingsDefaults::setStore(&store);
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", nullptr, {}, &permissions};
        hosts.audio = &audio;
        model = std::make_unique<AppModel>(std::move(hosts), false);
        BridgeServer::Model wiring = model->bridgeModel(bus);
        wiring.ourProgram = [](long pid) { return pid != kStranger; };
        wiring.alive = [this](long pid) { return !ended.contains(pid); };
        wiring.shelf = [this]() -> ShelfStore* { return &shelf; };
        wiring.downloads = [this]() -> browser::DownloadWatcher* { return &downloads; };
        wiring.adopt = [this](const fs::path& file) { adopted.push_back(file.string()); };
        wiring.toggleLid = [this] { ++lidToggles; };
        wiring.picturesFolder = root / "Pictures" / "PELMORA";
        wiring.shelfFolder = root / "Shelf";
        server = std::make_unique<BridgeServer>(std::move(wiring));
        server->start();
    }
    ~BridgeServerTest() override {
        server.reset();
        model.reset();
        SettingsDefaults::setStore(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The answer's fields; none when the call was refused. `answered` false: not yet answered.
    std::optional<AppBus::Fields> call(std::string_view name, const AppBus::Fields& fields,
                                       std::optional<long> caller = kHost, bool* answered = nullptr) {
        auto out = std::make_shared<std::optional<std::optional<AppBus::Fields>>>();
        bus.deliverCall(std::string(name), fields, [out](const std::optional<AppBus::Fields>& a) { *out = a; }, caller);
        if (answered)
            *answered = out->has_value();
        return out->value_or(std::nullopt);
    }
    // The answer object of one request.
    std::optional<JSONObject> request(const std::string& body, std::optional<long> caller = kHost,
                                      const std::string& browser = "Chromium") {
        auto answer = call(BridgeNote::request, {{"pid", "1"}, {"id", "1"}, {"body", body}, {"browser", browser}}, caller);
        if (!answer)
            return std::nullopt;
        return BridgeJSON::decode(answer->at("body"));
    }

    fs::path root;
    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryPermissions permissions;
    MemoryAudioHost audio{loop};
    MemoryAppBus bus;
    RecordingShelf shelf;
    browser::DownloadWatcher downloads{browser::DownloadWatcher::Hosts{loop}};
    std::set<long> ended;
    std::vector<std::string> adopted;
    int lidToggles = 0;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BridgeServer> server;
};

} // namespace

TEST_F(BridgeServerTest, EveryRequestIsAnsweredWithTheStateAndMarksTheLink) {
    EXPECT_FALSE(model->browserLink().live());
    EXPECT_FALSE(model->browserLink().installed());
    for (const char* body : {R"({"type":"hello"})", R"({"type":"state"})", R"({"type":"whatever"})", "[1]", "",
                             R"({"no":"type"})"}) {
        const auto answer = request(body);
        ASSERT_TRUE(answer) << body;
        const JSONValue whole(*answer);
        EXPECT_EQ(whole["ok"].asBool(), true);
        const JSONValue& state = whole["state"];
        EXPECT_EQ(state["app"]["running"].asBool(), true);
        EXPECT_EQ(state["app"]["version"].stringOr(""), "1.2");
        EXPECT_EQ(state["app"]["language"].stringOr(""), "en");
        for (const char* member : {"on", "busy", "confirm", "known"})
            EXPECT_TRUE(state["lid"][member].isBool()) << member;
        EXPECT_TRUE(state["idle"]["on"].isBool());
        EXPECT_TRUE(state["audio"]["hasVolume"].isBool());
        EXPECT_TRUE(state["battery"]["percent"].isNumber());
        EXPECT_TRUE(state["memory"].isNumber());
    }
    EXPECT_TRUE(model->browserLink().live());
    EXPECT_EQ(model->browserLink().browser(), "Chromium");
    EXPECT_TRUE(server->pushing());
    // The host is the process the bus names, not the one the call claims to be.
    EXPECT_EQ(server->hosts().size(), 1u);
    EXPECT_TRUE(server->hosts().contains(std::to_string(kHost)));
}

TEST_F(BridgeServerTest, TheBatteryIsOnTheAdapterOnlyWhereAPowerSupplyIsReported) {
    struct Case {
        const char* machine;
        bool reported, present, onAdapter;
        bool adapter;
    };
    for (const Case& c : {Case{"no power supply at all", false, false, true, false},
                          Case{"mains, no battery", true, false, true, true},
                          Case{"laptop plugged in", true, true, true, true},
                          Case{"laptop on battery", true, true, false, false}}) {
        SystemSnapshot snapshot;
        snapshot.battery.reported = c.reported;
        snapshot.battery.present = c.present;
        snapshot.battery.onAdapter = c.onAdapter;
        snapshot.battery.percent = c.present ? 60 : 0;
        model->power().update(snapshot);
        const auto answer = request(R"({"type":"state"})");
        ASSERT_TRUE(answer) << c.machine;
        const JSONValue whole(*answer);
        const JSONValue& battery = whole["state"]["battery"];
        EXPECT_EQ(battery["adapter"].asBool(), c.adapter) << c.machine;
        EXPECT_EQ(battery["present"].asBool(), c.present) << c.machine;
    }
}

TEST_F(BridgeServerTest, CallsFromAnotherProgramOrAnUnknownCallerAreRefusedUnread) {
    for (std::optional<long> caller : {std::optional<long>(kStranger), std::optional<long>()}) {
        EXPECT_FALSE(request(R"({"type":"set","key":"lid","value":true})", caller));
        bool answered = false;
        EXPECT_FALSE(call(BridgeNote::push, {{"pid", "1"}, {"after", ""}}, caller, &answered));
        EXPECT_TRUE(answered);
        const fs::path file = root / "Shelf" / "x.txt";
        std::ofstream(file) << "x";
        EXPECT_FALSE(call(BridgeNote::shelf, {{"path", file.string()}}, caller));
    }
    EXPECT_EQ(lidToggles, 0);
    EXPECT_TRUE(shelf.files.empty());
    EXPECT_TRUE(server->hosts().empty());
    EXPECT_FALSE(model->browserLink().live());
    // A request that names no host is not taken either.
    EXPECT_FALSE(call(BridgeNote::request, {{"body", R"({"type":"hello"})"}}));
}

TEST_F(BridgeServerTest, CommandsApplyOnlyWithTheRightTypesAndState) {
    // (message, lid toggles expected after it)
    const std::vector<std::pair<std::string, int>> cases = {
        {R"({"type":"set","key":"lid","value":true})", 1},
        {R"({"type":"set","key":"lid","value":false})", 1}, // already off
        {R"({"type":"set","key":"lid","value":"yes"})", 1},
        {R"({"type":"set","key":"nope","value":true})", 1},
        {R"({"type":"set","value":true})", 1},
    };
    for (const auto& [message, toggles] : cases) {
        EXPECT_TRUE(request(message)) << message;
        EXPECT_EQ(lidToggles, toggles) << message;
    }
    int opened = 0;
    server->onOpen = [&] { ++opened; };
    request(R"({"type":"open"})");
    EXPECT_EQ(opened, 1);

    request(R"({"type":"shelfAdd","text":""})");
    request(R"({"type":"shelfAdd","text":7})");
    request(R"({"type":"shelfAdd","text":")" + std::string(BridgeServer::kShelfTextLimit + 1, 'a') + "\"}");
    const std::string longest(BridgeServer::kShelfTextLimit, 'b');
    request(R"({"type":"shelfAdd","text":")" + longest + "\"}");
    request(R"({"type":"shelfAdd","text":"https://example.org/a"})");
    EXPECT_EQ(shelf.texts, (std::vector<std::string>{longest, "https://example.org/a"}));
}

TEST_F(BridgeServerTest, DownloadReportsGoToTheWatcherNamedAfterTheBrowser) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Microsoft Edge", "Edge"}, {"", "Chrome"}, {"Brave Browser", "Brave"}, {"Firefox", "Firefox"},
        {"Google Chrome", "Chrome"},
    };
    int n = 0;
    for (const auto& [browser, shown] : cases) {
        const std::string id = "d" + std::to_string(++n);
        const auto answer = request(R"({"type":"download","download":{"id":")" + id +
                                        R"(","state":"in_progress","name":"f.zip","received":10,"total":100}})",
                                    kHost, browser);
        ASSERT_TRUE(answer);
        EXPECT_EQ(ostrel::JSONValue(*answer).serialized(), R"({"ok":true})");
        bool found = false;
        for (const auto& active : downloads.active())
            if (active.id.find(id) != std::string::npos) {
                found = true;
                EXPECT_EQ(active.source, shown) << browser;
            }
        EXPECT_TRUE(found) << browser;
    }
}

TEST_F(BridgeServerTest, TheSignatureLeavesOutMovingFiguresAndRoundsTheCharge) {
    auto with = [](double percent, double cpu, double memory) {
        return JSONObject{{"battery", JSONValue(JSONObject{{"percent", JSONValue(percent)}})},
                          {"cpu", JSONValue(cpu)},
                          {"memory", JSONValue(memory)},
                          {"temperature", JSONValue(cpu)}};
    };
    EXPECT_EQ(BridgeServer::signature(with(41.4, 3, 10)), BridgeServer::signature(with(40.6, 90, 80)));
    EXPECT_NE(BridgeServer::signature(with(41.4, 3, 10)), BridgeServer::signature(with(41.6, 3, 10)));
    EXPECT_EQ(BridgeServer::signature(with(41.6, 3, 10)), BridgeServer::signature(with(42.4, 3, 10)));
    EXPECT_EQ(BridgeServer::signature(with(42.5, 3, 10)), BridgeServer::signature(with(43, 3, 10)));
}

TEST_F(BridgeServerTest, PushesAnswerTheStandingQuestionsOnlyWhenTheSignatureChanges) {
    request(R"({"type":"hello"})");
    bool answered = true;
    call(BridgeNote::push, {{"pid", "1"}, {"after", ""}}, kOtherHost, &answered);
    EXPECT_FALSE(answered);
    std::optional<AppBus::Fields> pushed;
    bus.deliverCall(std::string(BridgeNote::push), {{"after", ""}},
                    [&](const std::optional<AppBus::Fields>& a) { pushed = a; }, kHost);
    loop.advance(std::chrono::milliseconds(1300));
    EXPECT_FALSE(pushed); // nothing changed since the answer

    model->setLanguage(Language::fr);
    loop.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->at("seq"), "1");
    const auto body = BridgeJSON::decode(pushed->at("body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(JSONValue(*body)["state"]["app"]["language"].stringOr(""), "fr");
    EXPECT_FALSE(body->contains("id"));

    // A host that asks again after missing that push gets it at once; one up to date waits.
    EXPECT_TRUE(call(BridgeNote::push, {{"after", "0"}}, kOtherHost));
    call(BridgeNote::push, {{"after", "1"}}, kHost, &answered);
    EXPECT_FALSE(answered);
}

TEST_F(BridgeServerTest, HostsGoAfterGoodbyeTheirProcessEndingOrSilence) {
    request(R"({"type":"hello"})", kHost);
    request(R"({"type":"hello"})", kOtherHost);
    EXPECT_TRUE(call(BridgeNote::bye, {{"pid", "x"}}, kHost));
    EXPECT_TRUE(model->browserLink().live());
    EXPECT_EQ(server->hosts().size(), 1u);

    ended.insert(kOtherHost);
    loop.advance(std::chrono::milliseconds(1200));
    EXPECT_FALSE(model->browserLink().live());
    EXPECT_FALSE(server->pushing());

    request(R"({"type":"hello"})", kHost);
    EXPECT_TRUE(server->pushing());
    loop.advance(std::chrono::seconds(44));
    EXPECT_TRUE(model->browserLink().live());
    loop.advance(std::chrono::seconds(2));
    EXPECT_FALSE(model->browserLink().live());
    EXPECT_FALSE(server->pushing());
}

TEST_F(BridgeServerTest, SavedFilesAreTakenOnlyAsRegularFilesInsideTheirFolder) {
    const fs::path shelfFile = root / "Shelf" / "notes.txt";
    const fs::path picture = root / "Pictures" / "PELMORA" / "shot.png";
    const fs::path outside = root / "outside.txt";
    for (const fs::path& file : {shelfFile, picture, outside})
        std::ofstream(file) << "x";
    fs::create_symlink(outside, root / "Shelf" / "link.txt");
    fs::create_directories(root / "Shelf" / "folder");
    fs::create_directories(root / "Shelf2");
    std::ofstream(root / "Shelf2" / "near.txt") << "x";

    for (const fs::path& path : {shelfFile, root / "Shelf" / "link.txt", root / "Shelf" / "folder", outside,
                                 root / "Shelf" / ".." / "outside.txt", root / "Shelf2" / "near.txt",
                                 root / "Shelf" / "missing.txt"})
        call(BridgeNote::shelf, {{"path", path.string()}});
    call(BridgeNote::shelf, {});
    EXPECT_EQ(shelf.files, std::vector<std::string>{fs::canonical(shelfFile).string()});

    for (const fs::path& path : {picture, shelfFile, root / "Pictures" / "PELMORA" / "none.png"})
        call(BridgeNote::saved, {{"path", path.string()}});
    EXPECT_EQ(adopted, std::vector<std::string>{fs::canonical(picture).string()});
}

TEST(BridgeServerCaller, OnlyAProcessOfThisVeryExecutableCounts) {
    EXPECT_TRUE(BridgeServer::sameProgram(::getpid()));
    const pid_t other = ::fork();
    if (other == 0) {
        ::execl("/bin/sleep", "sleep", "5", nullptr);
        ::_exit(127);
    }
    // Until exec the child still runs this program; wait until it runs the other.
    for (int i = 0; i < 500 && BridgeServer::sameProgram(other); ++i)
        ::usleep(10'000);
    EXPECT_FALSE(BridgeServer::sameProgram(other));
    EXPECT_TRUE(BridgeServer::processExists(other));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_FALSE(BridgeServer::processExists(other));
    EXPECT_FALSE(BridgeServer::sameProgram(0x7ffffff0));
}

TEST_F(BridgeServerTest, TheFrontPageIsTheOneItsConnectedBrowserReportedLast) {
    EXPECT_FALSE(server->page("Chromium"));
    request(R"({"type":"page","url":"https://a.example/1"})", kHost, "Chromium");
    request(R"({"type":"page","url":"https://a.example/2"})", kHost, "Chromium");
    request(R"({"type":"page","url":"https://b.example/"})", kOtherHost, "Google Chrome");
    request(R"({"type":"page","url":7})", kOtherHost, "Google Chrome");
    EXPECT_EQ(server->page("Chromium"), "https://a.example/2");
    EXPECT_EQ(server->page("Google-chrome"), "https://b.example/");
    EXPECT_FALSE(server->page("Opera"));
    EXPECT_FALSE(server->page("Firefox"));
    call(BridgeNote::bye, {}, kHost);
    EXPECT_FALSE(server->page("Chromium"));
    EXPECT_EQ(server->page("Google-chrome"), "https://b.example/");
}

TEST_F(BridgeServerTest, VolumeAndMuteGoToTheDefaultOutputOnly) {
    // Without a default output nothing is written.
    request(R"({"type":"set","key":"mute","value":true})");
    request(R"({"type":"set","key":"volume","value":0.5})");
    EXPECT_TRUE(audio.writes.empty());

    AudioDevice speakers;
    speakers.id = 7;
    speakers.name = "Speakers";
    speakers.volume = 0.2;
    speakers.muted = true;
    audio.plug(AudioScope::output, speakers);
    audio.setDefault(AudioScope::output, 7);
    loop.advance(std::chrono::seconds(1));
    model->audio().reload(true);
    loop.advance(std::chrono::seconds(1));
    audio.writes.clear();

    // (message, writes it makes)
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({"type":"set","key":"volume","value":0})", {"volume output 7 0"}},
        {R"({"type":"set","key":"volume","value":0.5})", {"mute output 7 0", "volume output 7 0.5"}},
        {R"({"type":"set","key":"volume","value":"0.5"})", {}},
        {R"({"type":"set","key":"mute","value":true})", {"mute output 7 1"}},
        {R"({"type":"set","key":"mute","value":1})", {}},
    };
    for (const auto& [message, writes] : cases) {
        audio.writes.clear();
        const auto answer = request(message);
        ASSERT_TRUE(answer);
        EXPECT_EQ(audio.writes, writes) << message;
        loop.advance(std::chrono::seconds(1));
    }
    const auto answer = request(R"({"type":"state"})");
    const JSONValue state = JSONValue(*answer)["state"];
    EXPECT_EQ(state["audio"]["device"].stringOr(""), "Speakers");
    EXPECT_EQ(state["audio"]["hasVolume"].asBool(), true);
    EXPECT_EQ(state["audio"]["muted"].asBool(), true);
    EXPECT_EQ(state["audio"]["volume"].numberOr(-1), 0.5);
}

TEST_F(BridgeServerTest, ATabIsChosenByTheConnectedExtensionsWithinTheTime) {
    const std::vector<std::string> sites = {"meet.google.com", "zoom.us/j/"};
    std::vector<std::optional<bool>> results;
    auto choose = [&] {
        results.emplace_back();
        server->selectTab(sites, [&, slot = results.size() - 1](bool found) {
            EXPECT_FALSE(results[slot]) << "one answer";
            results[slot] = found;
        });
    };
    // A push question held open for a host; its answer lands in `pushed`.
    auto stand = [&](long host, std::optional<AppBus::Fields>& pushed) {
        pushed.reset();
        bus.deliverCall(std::string(BridgeNote::push), {{"after", ""}},
                        [&pushed](const std::optional<AppBus::Fields>& a) { pushed = a; }, host);
    };
    auto selected = [&](long host, std::int64_t ask, const char* found) {
        request(R"({"type":"selected","ask":)" + std::to_string(ask) + R"(,"found":)" + found + "}", host);
    };

    // No extension connected: no at once.
    choose();
    EXPECT_EQ(results.back(), false);

    request(R"({"type":"hello"})", kHost);
    request(R"({"type":"hello"})", kOtherHost);
    std::optional<AppBus::Fields> first, second;
    stand(kHost, first);
    stand(kOtherHost, second);
    choose();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at("body"), R"({"select":{"ask":1,"sites":["meet.google.com","zoom.us/j/"]}})");
    EXPECT_EQ(second->at("body"), first->at("body"));
    EXPECT_FALSE(first->contains("seq")) << "the hosts' place among the state pushes stays";
    // One says it has no such tab, a stranger's and a wrong number's answers count for nothing,
    // and the other's tab is the one.
    selected(kHost, 1, "false");
    selected(kStranger, 1, "true");
    selected(kOtherHost, 2, "true");
    EXPECT_FALSE(results.back());
    selected(kOtherHost, 1, "true");
    EXPECT_EQ(results.back(), true);

    // Neither has the tab. The second host is not waiting yet: its next question gets it at once.
    stand(kHost, first);
    choose();
    ASSERT_TRUE(first);
    stand(kOtherHost, second);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("body"), first->at("body"));
    EXPECT_NE(first->at("body").find(R"("ask":2)"), std::string::npos) << first->at("body");
    selected(kHost, 2, "false");
    EXPECT_FALSE(results.back());
    selected(kOtherHost, 2, "false");
    EXPECT_EQ(results.back(), false);

    // Nobody answers (an extension without the handler, a host that stopped asking): no, once
    // the time is up and not before.
    stand(kHost, first);
    choose();
    loop.advance(BridgeServer::kSelectTime - std::chrono::milliseconds(1));
    EXPECT_FALSE(results.back());
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(results.back(), false);
    selected(kHost, 3, "true");
    EXPECT_EQ(results.back(), false) << "a late answer changes nothing";
    bool answered = true;
    call(BridgeNote::push, {{"after", ""}}, kOtherHost, &answered);
    EXPECT_FALSE(answered) << "nothing of a settled choice is left to deliver";

    // The hosts asked go (goodbye, a process that ended): no at once, without the time-out.
    choose();
    call(BridgeNote::bye, {}, kHost);
    EXPECT_FALSE(results.back());
    ended.insert(kOtherHost);
    loop.advance(BridgeServer::kPushInterval);
    EXPECT_EQ(results.back(), false) << "before the time is up";
}
