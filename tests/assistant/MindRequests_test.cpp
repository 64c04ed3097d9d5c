// SPDX-License-Identifier: MIT
// The host's request road, consent questions, direct tool runs and photo route, with the real
// engine in a temporary home, a scripted model and the island's live activities.
#include "assistant/MindHost.h"

#include "CurrentLanguage.h"
#include "ProviderPeer.h"
#include "ScriptBackend.h"
#include "assistant/CloudModels.h"
#include "assistant/LocalModels.h"
#include "assistant/MindPhotos.h"
#include "assistant/MindPhrases.h"
#include "assistant/SuiteContextSource.h"
#include "host/ManualRunLoop.h"

#include <OstrelCore/FunctionTool.h>
#include <OstrelCore/JSONSchema.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Kind = MindConversation::Item::Kind;
using Status = MindConversation::Item::Status;
using ostrel::ConfirmationDecision;
using ostrel::JSONObject;
using ostrel::JSONValue;
using ostrel::OstrelError;
using test::ScriptBackend;

// A tool that writes (so the person is asked), whose preview lists one change unless the
// arguments say "tidy", and a read-only one. Both count their runs.
struct TestTools {
    std::atomic<int> writes{0};
    std::atomic<int> reads{0};

    std::shared_ptr<ostrel::Tool> write() {
        ostrel::ToolSpec spec{ostrel::ToolName("test.write"), "Rename the file", "Renames.",
                              ostrel::JSONSchema::object({{"tidy", ostrel::JSONSchema::boolean()}}, {}),
                              std::nullopt, {ostrel::Effect::write}, ostrel::Risk::reversible,
                              std::chrono::seconds(5), false};
        return ostrel::FunctionTool::make(
            spec,
            [this](const JSONValue&, const ostrel::ToolContext&) -> ostrel::Result<ostrel::ToolOutput> {
                ++writes;
                return ostrel::ToolOutput{JSONObject{{"ok", true}}, std::string("Renamed a.txt"), std::nullopt, false};
            },
            [](const JSONValue& arguments, const ostrel::ToolContext&) -> ostrel::Result<ostrel::ToolPreview> {
                const JSONValue* tidy = arguments.find("tidy");
                if (tidy && tidy->asBool() == true)
                    return ostrel::ToolPreview{"Nothing to do", {}, 0, {}};
                return ostrel::ToolPreview{
                    "Renames a file", {{ostrel::Change::Kind::rename, "/home/a.txt", std::string("b.txt")}}, 0, {}};
            });
    }
    std::shared_ptr<ostrel::Tool> read() {
        ostrel::ToolSpec spec{ostrel::ToolName("test.read"), "Look", "Looks.", ostrel::JSONSchema::object({}, {}),
                              std::nullopt, {ostrel::Effect::read}, ostrel::Risk::low, std::chrono::seconds(5), false};
        return ostrel::FunctionTool::make(
            spec, [this](const JSONValue&, const ostrel::ToolContext&) -> ostrel::Result<ostrel::ToolOutput> {
                ++reads;
                return ostrel::ToolOutput{JSONObject{}, std::string("Looked"), std::nullopt, false};
            });
    }
};

// The photo search as the route sees it.
struct FakePhotos final : PhotoDesk {
    std::optional<PhotoTerms> answer;
    bool library = false;
    bool missing = false;
    bool criteria = false;
    bool readable = false;
    std::atomic<int> asked{0};
    void askForLibraryIfUndecided() override { ++asked; }
    bool libraryIncluded() const override { return library; }
    bool libraryReadable() const override { return readable; }
    bool modelMissing() const override { return missing; }
    std::optional<PhotoTerms> terms(const std::string&, ostrel::OstrelEngine&, const std::optional<std::string>&,
                                    std::stop_token) override {
        return answer;
    }
    bool hasCriteria(const std::string&) const override { return criteria; }
};

class MindRequestsTest : public ::testing::Test {
protected:
    MindRequestsTest() : live(loop) {
        std::string pattern = (fs::temp_directory_path() / "mindrequests-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        fs::create_directories(paths.home / "Downloads");
        fs::create_directories(paths.home / "Desktop");
    }
    ~MindRequestsTest() override {
        host.reset();
        fs::remove_all(root);
    }

    void make(std::vector<std::shared_ptr<ostrel::ModelBackend>> backends, std::shared_ptr<PhotoDesk> photos = nullptr) {
        auto hub = std::make_shared<MindHub>();
        hub->main = &loop;
        hub->notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hub->home = ostrel::URL::fileURL(paths.home.string());
        MindHost::Hosts hosts{loop, defaults, paths, hub, nullptr, [] { return std::shared_ptr<ostrel::ModelBackend>(); },
                              [] { return true; }};
        hosts.live = &live;
        hosts.panelOpen = [this] { return panelOpen; };
        hosts.openPanel = [this] { ++opened; };
        hosts.photos = std::move(photos);
        host = std::make_unique<MindHost>(std::move(hosts));
        host->start();
        loop.runPending();
        ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
        for (auto& backend : backends)
            host->engine()->addBackend(backend);
        ASSERT_TRUE(host->engine()->registerTool(tools.write()));
        ASSERT_TRUE(host->engine()->registerTool(tools.read()));
        host->refresh();
    }

    // Engine threads hand their work to the loop; run it until the condition holds.
    bool until(const std::function<bool()>& condition) {
        for (int i = 0; i < 10000; ++i) {
            loop.runPending();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool idle() { return until([&] { return !host->busy(); }); }

    std::vector<MindConversation::Item> items() const { return host->conversation().items(); }

    fs::path root;
    Paths paths;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    LiveActivityCenter live;
    TestTools tools;
    std::vector<IslandNotice> notices;
    bool panelOpen = false;
    int opened = 0;
    std::unique_ptr<MindHost> host;
};

TEST(MindHostChoiceTest, ChoosesAModelByModeAndConsent) {
    using Mode = ostrel::RouterPolicy::Mode;
    using Locality = ostrel::ModelProfile::Locality;
    auto profile = [](std::string id, std::string backend, Locality locality) {
        ostrel::ModelProfile p;
        p.id = std::move(id);
        p.backend = std::move(backend);
        p.locality = locality;
        return p;
    };
    const std::string recommended = "local:" + std::string(LocalModels::recommendedID);
    const auto cloud = profile("openai:gpt", "openai", Locality::cloud);
    const auto second = profile("anthropic:claude", "anthropic", Locality::cloud);
    const auto lan = profile("lan:qwen", "lan", Locality::local);
    const auto local = profile(recommended, "local", Locality::local);
    const auto other = profile("local:other", "local", Locality::local);
    struct Case {
        std::vector<ostrel::ModelProfile> models;
        Mode mode;
        bool personal;
        bool toCloud;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {{cloud, second, local}, Mode::balanced, false, false, cloud.id},
        {{cloud, local}, Mode::balanced, true, false, local.id},
        {{cloud}, Mode::balanced, true, false, std::nullopt},
        {{cloud, local}, Mode::balanced, true, true, cloud.id},
        {{lan, local}, Mode::bestQuality, true, false, lan.id},
        {{lan, local}, Mode::localOnly, true, false, lan.id},
        {{cloud, local}, Mode::localOnly, false, true, local.id},
        {{cloud, other}, Mode::localOnly, false, true, std::nullopt},
        {{other, local}, Mode::localFirst, false, false, local.id},
        {{other}, Mode::localFirst, false, false, std::nullopt},
        {{}, Mode::balanced, false, false, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(MindHost::choose(c.models, c.mode, c.personal, c.toCloud), c.chosen) << "case " << i;
    }
    EXPECT_TRUE(MindHost::worthAnotherModel(OstrelError::timeout("x")));
    EXPECT_TRUE(MindHost::worthAnotherModel(OstrelError::backend("x", false)));
    EXPECT_TRUE(MindHost::worthAnotherModel(OstrelError::unavailable("x")));
    EXPECT_FALSE(MindHost::worthAnotherModel(OstrelError::declined("x")));
    EXPECT_FALSE(MindHost::worthAnotherModel(OstrelError::cancelled()));
    EXPECT_FALSE(MindHost::worthAnotherModel(OstrelError::failed("x", true)));
}

TEST_F(MindRequestsTest, AnAnswerReachesTheIslandOnlyWhenTheWindowIsShut) {
    test::CurrentLanguage english(Language::en);
    make({ScriptBackend::saying({"Forty", "-two."})});
    EXPECT_FALSE(host->ask("  \n "));
    EXPECT_FALSE(host->busy());

    ASSERT_TRUE(host->ask("  what is the answer?\n"));
    EXPECT_FALSE(host->ask("again")) << "one request at a time";
    ASSERT_EQ(live.items().size(), 1u);
    EXPECT_EQ(live.items()[0]->title(), "what is the answer?");
    EXPECT_EQ(live.items()[0]->detail(), std::string(MindPhrases::thinking.text()));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(live.items().empty());
    EXPECT_EQ(items().front().text, "what is the answer?");
    EXPECT_EQ(host->conversation().lastAnswer(), "Forty-two.");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Done");
    EXPECT_EQ(notices[0].detail, "Forty-two.");
    EXPECT_EQ(notices[0].duration, 7);
    EXPECT_EQ(notices[0].style, IslandNotice::Style::success);
    EXPECT_EQ(notices[0].actionTitle, "Open");
    EXPECT_EQ(notices[0].mascot, PandaMood::done);
    notices[0].action();
    EXPECT_EQ(opened, 1);

    // With the window open, or quiet: no notice.
    panelOpen = true;
    ASSERT_TRUE(host->ask("once more"));
    ASSERT_TRUE(idle());
    panelOpen = false;
    ASSERT_TRUE(host->ask("and quietly", ostrel::MindRequest::Mode::assist, true));
    ASSERT_TRUE(idle());
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(MindRequestsTest, ANamedModelThatFailsIsAskedOnceMoreWithoutIt) {
    test::CurrentLanguage english(Language::en);
    auto answering = ScriptBackend::saying({"From this Mac."});
    auto failing = std::make_shared<ScriptBackend>("acloud", ostrel::ModelProfile::Locality::cloud,
                                                   [](const ostrel::ChatRequest&) {
                                                       return ScriptBackend::Reply{{}, OstrelError::timeout("slow"), false};
                                                   });
    make({failing, answering});
    ASSERT_TRUE(host->ask("tell me a story"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(failing->calls(), 1);
    EXPECT_EQ(answering->calls(), 1);
    bool fellBack = false;
    for (const auto& item : items())
        fellBack |= item.kind == Kind::note && item.text == MindPhrases::fellBack.text();
    EXPECT_TRUE(fellBack);
    EXPECT_EQ(host->conversation().lastAnswer(), "From this Mac.");
    EXPECT_EQ(items().back().kind, Kind::answer);
}

TEST_F(MindRequestsTest, TheRepeatFailingToo_ShowsTheFailureWithoutAThirdAttempt) {
    test::CurrentLanguage english(Language::en);
    auto down = [](const ostrel::ChatRequest&) {
        return ScriptBackend::Reply{{}, OstrelError::backend("down", false), false};
    };
    auto cloud = std::make_shared<ScriptBackend>("acloud", ostrel::ModelProfile::Locality::cloud, down);
    auto local = std::make_shared<ScriptBackend>("test", ostrel::ModelProfile::Locality::local, down);
    make({cloud, local});
    ASSERT_TRUE(host->ask("tell me a story"));
    ASSERT_TRUE(live.items().size() == 1);
    auto activity = live.items()[0];
    ASSERT_TRUE(idle());
    EXPECT_EQ(cloud->calls() + local->calls(), 2);
    int notes = 0;
    for (const auto& item : items())
        notes += item.kind == Kind::note && item.text == MindPhrases::fellBack.text();
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(items().back().kind, Kind::failure);
    EXPECT_EQ(activity->state(), LiveActivity::State::failed);
    EXPECT_TRUE(notices.empty()) << "a failure tells the island through its activity only";
}

namespace {

ostrel::Attachment personalText() {
    ostrel::Attachment attached;
    attached.kind = ostrel::Attachment::Kind::file;
    attached.title = "notes.txt";
    attached.text = "the person's own notes";
    return attached;
}

} // namespace

// The person's provider served on this computer (an OpenAI-style server on 127.0.0.1) is a model
// of this computer: a request carrying personal data reaches it, with nothing said of the cloud.
TEST_F(MindRequestsTest, AProviderOnThisComputerTakesPersonalRequests) {
    test::CurrentLanguage english(Language::en);
    peer::ProviderPeer server;
    server.script({peer::Reply(
        200, "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
             "{\"content\":\"Read your notes.\"},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n")});
    CloudModels::Settings settings;
    settings.provider = AIService::Provider::custom;
    settings.model = "qwen-here";
    settings.baseURL = server.url("/v1");
    settings.ready = true;
    settings.key = [] { return std::optional<std::string>("k"); };
    auto here = CloudModels::backend(settings);
    ASSERT_TRUE(here);
    make({here});
    const fs::path file = paths.home / "Downloads" / "notes.txt";
    std::ofstream(file) << "the person's own notes";
    host->conversation().selectedFiles = {file};
    host->conversation().attachments = {personalText()};
    ASSERT_TRUE(host->ask("summarize these notes in two lines"));
    ASSERT_TRUE(idle());
    ASSERT_FALSE(server.requests().empty()) << "the request never reached the server on this computer";
    EXPECT_NE(server.requests()[0].body.find("the person's own notes"), std::string::npos);
    EXPECT_EQ(host->conversation().lastAnswer(), "Read your notes.");
    for (const auto& item : items())
        EXPECT_NE(item.kind, Kind::failure) << item.text;
    for (const auto& item : items())
        EXPECT_NE(item.text, MindPhrases::fellBack.text());
}

// A cloud model kept from personal data by the person's own switch (a file attached, or the
// selected files among what the request knows): no "didn't answer", but what was refused and the
// switch that allows it; a model of this computer answers when there is one.
TEST_F(MindRequestsTest, ARefusalByTheRulesNamesTheSwitchThatAllowsIt) {
    test::CurrentLanguage english(Language::en);
    struct Case {
        const char* name;
        bool attached; // else a selected file
        bool withLocal;
    };
    const std::vector<Case> cases{
        {"a file attached, the cloud model alone", true, false},
        {"a file selected, the cloud model alone", false, false},
        {"a file selected, a local model too", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.reset();
        auto cloud = std::make_shared<ScriptBackend>("acloud", ostrel::ModelProfile::Locality::cloud,
                                                     [](const ostrel::ChatRequest&) {
                                                         return ScriptBackend::Reply{{"From the cloud."}, std::nullopt, false};
                                                     });
        auto local = ScriptBackend::saying({"From this computer."});
        std::vector<std::shared_ptr<ostrel::ModelBackend>> backends{cloud};
        if (c.withLocal)
            backends.push_back(local);
        make(backends);
        if (c.attached) {
            host->conversation().attachments = {personalText()};
        } else {
            const fs::path file = paths.home / "Downloads" / "notes.txt";
            std::ofstream(file) << "the person's own notes";
            host->conversation().selectedFiles = {file};
        }
        ASSERT_TRUE(host->ask("summarize these notes in two lines"));
        ASSERT_TRUE(idle());
        EXPECT_EQ(cloud->calls(), 0);
        std::vector<std::string> notes, failures;
        for (const auto& item : items()) {
            if (item.kind == Kind::note)
                notes.push_back(item.text);
            if (item.kind == Kind::failure)
                failures.push_back(item.text);
        }
        for (const auto& note : notes)
            EXPECT_NE(note, MindPhrases::fellBack.text());
        const auto& said = c.withLocal ? notes : failures;
        std::string all;
        for (const auto& item : items())
            all += std::to_string(int(item.kind)) + ":" + item.text + " | ";
        ASSERT_EQ(said.size(), 1u) << all;
        EXPECT_NE(said[0].find(MindPhrases::refusedPersonal.text()), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(MindPhrases::personalToCloud.text()), std::string::npos) << said[0];
        if (c.withLocal) {
            EXPECT_EQ(local->calls(), 1);
            EXPECT_EQ(host->conversation().lastAnswer(), "From this computer.");
            EXPECT_TRUE(failures.empty());
        }
    }
}

TEST_F(MindRequestsTest, RoutesPickAToolAFixedAnswerOrAModelWithoutTools) {
    test::CurrentLanguage english(Language::en);
    auto model = ScriptBackend::saying({"Windows are not a feature."});
    make({model});
    // A greeting: a fixed answer, no model, no activity.
    ASSERT_TRUE(host->ask("hello"));
    EXPECT_FALSE(host->busy());
    EXPECT_EQ(items().size(), 2u);
    EXPECT_EQ(items()[1].kind, Kind::answer);
    EXPECT_EQ(model->calls(), 0);

    // No tool named: the model answers with every tool left out.
    ASSERT_TRUE(host->ask("turn on windows"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(model->calls(), 1);
    EXPECT_TRUE(model->seen()[0].tools.empty());

    // The health check: one tool, no model.
    ASSERT_TRUE(host->ask("check mac"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->calls(), 1);
    const auto all = items();
    const auto step = std::find_if(all.begin(), all.end(), [](const auto& item) { return item.kind == Kind::step; });
    ASSERT_NE(step, all.end());
    EXPECT_EQ(step->status, Status::done);
    EXPECT_EQ(all.back().kind, Kind::answer);

    // Mode answer, or an attachment: the router is not asked; with the attachment no tool is
    // left out.
    ASSERT_TRUE(host->ask("check mac", ostrel::MindRequest::Mode::answer));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->calls(), 2);
    host->conversation().attachments.push_back(
        {ostrel::Attachment::Kind::text, "Selected text", std::string("some text"), std::nullopt, std::nullopt});
    ASSERT_TRUE(host->ask("check mac"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(model->calls(), 3);
    EXPECT_FALSE(model->seen()[2].tools.empty());
    EXPECT_EQ(items()[items().size() - 2].detail, "Selected text") << "the request names what it brought";
}

TEST_F(MindRequestsTest, ConsentInTheWindowThenInTheIsland) {
    test::CurrentLanguage english(Language::en);
    make({});
    panelOpen = true;
    host->perform(ostrel::ToolName("test.write"), JSONObject{}, "Rename a.txt", false, false);
    ASSERT_TRUE(host->busy());
    ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
    EXPECT_TRUE(notices.empty()) << "the window shows the card";
    const auto consent = items().back();
    ASSERT_EQ(consent.kind, Kind::consent);
    EXPECT_EQ(consent.status, Status::running);
    EXPECT_EQ(consent.text, "Rename a.txt");

    // The window closes: the question goes to the island.
    panelOpen = false;
    host->panelClosed();
    ASSERT_EQ(notices.size(), 1u);
    IslandNotice& notice = notices[0];
    EXPECT_EQ(notice.symbol, "hand.raised.fill");
    EXPECT_EQ(notice.title, "Rename a.txt");
    EXPECT_EQ(notice.detail, MindPhrases::change({ostrel::Change::Kind::rename, "/home/a.txt", std::string("b.txt")}));
    EXPECT_EQ(notice.style, IslandNotice::Style::alert);
    EXPECT_EQ(notice.duration, 170);
    EXPECT_TRUE(notice.urgent);
    EXPECT_EQ(notice.actionTitle, "Allow");
    EXPECT_EQ(notice.secondTitle, "Deny");
    EXPECT_EQ(notice.mascot, PandaMood::ask);

    notice.action();
    notice.dismissed(); // the press also dismisses it: the first answer stands
    ASSERT_TRUE(idle());
    EXPECT_EQ(tools.writes.load(), 1);
    const auto all = items();
    EXPECT_EQ(all[1].status, Status::done) << "the consent item is answered";
    EXPECT_EQ(all[2].kind, Kind::step);
    EXPECT_EQ(all[2].status, Status::done);
    EXPECT_EQ(all.back().kind, Kind::answer);
    EXPECT_EQ(all.back().text, "Renamed a.txt") << "the tool's report is the answer";
    EXPECT_EQ(notices.size(), 2u) << "and the island hears the answer";
    host->decide(consent.id, ConfirmationDecision::declined);
    EXPECT_EQ(items()[1].status, Status::done);
}

TEST_F(MindRequestsTest, DenyOrDismissDeclinesAndNothingRuns) {
    test::CurrentLanguage english(Language::en);
    make({});
    for (int way = 0; way < 2; ++way) {
        notices.clear();
        host->perform(ostrel::ToolName("test.write"), JSONObject{}, "Rename a.txt", false, false);
        ASSERT_TRUE(live.items().size() == 1);
        auto activity = live.items()[0];
        ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
        ASSERT_EQ(notices.size(), 1u);
        if (way == 0)
            notices[0].second();
        else
            notices[0].dismissed();
        ASSERT_TRUE(idle());
        EXPECT_EQ(tools.writes.load(), 0);
        const auto all = items();
        EXPECT_EQ(all[all.size() - 2].status, Status::declined);
        EXPECT_EQ(all.back().kind, Kind::note) << "a declined run is a quiet note, no step";
        for (const auto& item : all)
            EXPECT_NE(item.kind, Kind::step);
        EXPECT_EQ(activity->state(), LiveActivity::State::done) << "ended without a warning";
        EXPECT_EQ(notices.size(), 1u);
        host->newSession();
    }
}

TEST_F(MindRequestsTest, TheRuntimesExpiryMarksTheQuestion) {
    test::CurrentLanguage english(Language::en);
    make({});
    panelOpen = true;
    host->perform(ostrel::ToolName("test.write"), JSONObject{}, "Rename a.txt", false, false);
    ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
    const std::string id = items().back().id;
    // Another question's expiry, and approvals, change nothing.
    host->engine()->pulse()->publish("confirmation.answered", JSONObject{{"request", "other"}, {"decision", "expired"}});
    host->engine()->pulse()->publish("confirmation.answered", JSONObject{{"request", id}, {"decision", "approved"}});
    host->engine()->pulse()->publish("confirmation.answered", JSONObject{{"request", id}, {"decision", "expired"}});
    ASSERT_TRUE(idle());
    const auto consent = items()[1];
    EXPECT_EQ(consent.status, Status::declined);
    EXPECT_EQ(consent.detail, std::string(MindPhrases::expired.text()));
    EXPECT_EQ(tools.writes.load(), 0);
    host->decide(id, ConfirmationDecision::approved);
    EXPECT_EQ(items()[1].status, Status::declined) << "a late Allow changes nothing";
}

TEST_F(MindRequestsTest, CancelAndStopDeclineWaitingQuestions) {
    make({});
    panelOpen = true;
    host->perform(ostrel::ToolName("test.write"), JSONObject{}, "Rename a.txt", false, false);
    ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
    host->cancel();
    EXPECT_FALSE(host->busy());
    EXPECT_EQ(host->waitingQuestions(), 0u);
    EXPECT_EQ(items()[1].status, Status::declined);
    EXPECT_TRUE(live.items().empty());

    host->perform(ostrel::ToolName("test.write"), JSONObject{}, "Rename a.txt", false, false);
    ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
    host->stop();
    EXPECT_EQ(host->waitingQuestions(), 0u);
    EXPECT_EQ(items().back().kind, Kind::note);
    EXPECT_EQ(items()[items().size() - 2].status, Status::declined);
    loop.runPending();
    EXPECT_EQ(tools.writes.load(), 0);
}

TEST_F(MindRequestsTest, QuestionsWithoutItemsAndUnknownAnswers) {
    make({});
    ostrel::ConfirmationRequest bare;
    bare.id = "q-bare";
    bare.title = "Do something";
    std::vector<ConfirmationDecision> answers;
    host->ask(bare, [&](ConfirmationDecision decision) { answers.push_back(decision); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, "");
    EXPECT_EQ(notices[0].title, "Do something");

    ostrel::ConfirmationRequest summary = bare;
    summary.id = "q-summary";
    summary.items = {{ostrel::ToolName("test.write"), "Other title", ostrel::Risk::reversible, {"Only a summary", {}, 0, {}}}};
    host->ask(summary, [&](ConfirmationDecision decision) { answers.push_back(decision); });
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].detail, "Only a summary");

    host->decide("nobody", ConfirmationDecision::approved);
    host->decide("q-bare", ConfirmationDecision::approved);
    host->decide("q-bare", ConfirmationDecision::declined);
    notices[0].dismissed();
    EXPECT_EQ(answers, std::vector<ConfirmationDecision>{ConfirmationDecision::approved});
    host->stop();
    EXPECT_EQ(answers, (std::vector<ConfirmationDecision>{ConfirmationDecision::approved, ConfirmationDecision::declined}));
    // After the stop a new question is declined at once.
    host->ask(bare, [&](ConfirmationDecision decision) { answers.push_back(decision); });
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(MindRequestsTest, DirectRunsAskOnlyWhenTheyMust) {
    test::CurrentLanguage english(Language::en);
    make({});
    // Nothing to change and quiet when empty: no question.
    host->perform(ostrel::ToolName("test.write"), JSONObject{{"tidy", true}}, "Tidy", true, false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(tools.writes.load(), 1);
    EXPECT_TRUE(notices.size() == 1 && notices[0].title == "Done");

    // A read-only tool never asks.
    host->perform(ostrel::ToolName("test.read"), JSONObject{}, "Look", false, true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(tools.reads.load(), 1);
    EXPECT_EQ(items().back().text, "Looked");

    // Not quiet when empty: asked even though nothing would change.
    panelOpen = true;
    host->perform(ostrel::ToolName("test.write"), JSONObject{{"tidy", true}}, "Tidy", false, false);
    ASSERT_TRUE(until([&] { return host->waitingQuestions() == 1; }));
    // Every entry point refuses while it runs.
    const auto before = items().size();
    host->perform(ostrel::ToolName("test.read"), JSONObject{}, "Look", false, true);
    host->findPhotos("cats", false);
    host->undoLast();
    EXPECT_FALSE(host->ask("hello"));
    EXPECT_EQ(items().size(), before);
    host->decide(items().back().id, ConfirmationDecision::approved);
    ASSERT_TRUE(idle());
    EXPECT_EQ(tools.writes.load(), 2);

    // An unknown tool fails its step, not the request.
    host->perform(ostrel::ToolName("no.such"), JSONObject{}, "Nothing", false, false);
    ASSERT_TRUE(idle());
    const auto all = items();
    EXPECT_EQ(all.back().kind, Kind::step);
    EXPECT_EQ(all.back().status, Status::failed);
}

TEST_F(MindRequestsTest, UndoWithNothingToUndoSaysSo) {
    test::CurrentLanguage english(Language::en);
    make({});
    host->undoLast();
    ASSERT_TRUE(until([&] { return !items().empty(); }));
    EXPECT_EQ(items().back().text, MindPhrases::undone({}));
    EXPECT_FALSE(host->busy());
    host->clearMemory();
    EXPECT_EQ(host->memories(), 0);
}

TEST_F(MindRequestsTest, ProgressMovesOnlyTheRunningTasksActivity) {
    make({ScriptBackend::saying({"slow"}, true)});
    ASSERT_TRUE(host->ask("take your time"));
    const std::string task = *host->conversation().running();
    auto activity = live.items().at(0);
    host->engine()->pulse()->publish("task.progress", std::string("another"), JSONObject{{"fraction", 0.9}});
    host->engine()->pulse()->publish("task.progress", std::nullopt, JSONObject{{"fraction", 0.8}});
    host->engine()->pulse()->publish("task.progress", task, JSONObject{{"fraction", "half"}});
    host->engine()->pulse()->publish("task.progress", task, JSONObject{{"fraction", 0.25}});
    ASSERT_TRUE(until([&] { return activity->progress().has_value(); }));
    EXPECT_DOUBLE_EQ(*activity->progress(), 0.25);
    host->cancel();
    EXPECT_FALSE(host->busy());
    EXPECT_EQ(items().back().text, MindPhrases::stopped.text());
    EXPECT_EQ(activity->state(), LiveActivity::State::done);
}

struct PhotoCase {
    const char* name;
    std::optional<PhotoTerms> terms;
    JSONValue output;
    bool library, missing, criteria;
    std::string summary;  // of the understanding step
    JSONValue arguments;  // of the search call, as the tool saw them
    std::string answer;
    bool readable = false; // a photo library could be read were it on
};

TEST_F(MindRequestsTest, ThePhotoRouteCountsWhatTheSearchFound) {
    test::CurrentLanguage english(Language::en);
    auto photos = std::make_shared<FakePhotos>();
    make({}, photos);
    // The photo search tool as its service will register it; here it answers what the case says.
    std::optional<JSONValue> output;
    std::optional<JSONValue> seen;
    host->engine()->registry()->unregister(ostrel::ToolName("photos.find"));
    ostrel::ToolSpec spec{ostrel::ToolName("photos.find"), "Find photos", "Finds.",
                          ostrel::JSONSchema::object({}, {}, std::nullopt, true), std::nullopt,
                          {ostrel::Effect::read}, ostrel::Risk::low, std::chrono::seconds(5), true};
    ASSERT_TRUE(host->engine()->registerTool(ostrel::FunctionTool::make(
        spec, [&](const JSONValue& arguments, const ostrel::ToolContext&) -> ostrel::Result<ostrel::ToolOutput> {
            seen = arguments;
            if (!output)
                return OstrelError::failed("the index is broken", false);
            return ostrel::ToolOutput{*output, std::string("searched"), std::nullopt, false};
        })));
    using ostrel::JSONArray;
    const std::vector<PhotoCase> cases = {
        {"keywords without a scene", PhotoTerms{"", {"beach", "sunset"}, ""}, JSONObject{{"found", 3}}, false, false,
         true, "beach, sunset", JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{"beach", "sunset"}}},
         PhotoPhrases::found(3)},
        {"no terms, near matches", std::nullopt, JSONObject{{"found", 3}, {"sure", false}}, false, false, true, "",
         JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{}}}, PhotoPhrases::maybe(3)},
        {"nothing to search by", PhotoTerms{"", {}, ""}, JSONObject{{"found", 0}}, true, false, false, "",
         JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{}}}, std::string(PhotoPhrases::describe.text())},
        {"a date without the library", std::nullopt, JSONObject{{"found", 0}}, false, false, true, "",
         JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{}}},
         std::string(PhotoPhrases::nothingWithoutLibrary.text()), true},
        // This computer has no photo library: no advice to turn one on.
        {"a date on a computer without a library", std::nullopt, JSONObject{{"found", 0}}, false, false, true, "",
         JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{}}},
         std::string(PhotoPhrases::nothingInFolders.text())},
        {"still indexing, no model", PhotoTerms{"a cat on a sofa", {"cat"}, "Menu"},
         JSONObject{{"found", 0}, {"stillToIndex", 120}}, true, true, false, "a cat on a sofa",
         JSONObject{{"query", "find beach photos"}, {"keywords", JSONArray{"cat"}}, {"scene", "a cat on a sofa"},
                    {"text", "Menu"}},
         std::string(PhotoPhrases::nothing.text()) + "\n" + PhotoPhrases::stillLooking(120) + "\n" +
             std::string(PhotoPhrases::modelOffer.text())},
    };
    for (const auto& c : cases) {
        photos->answer = c.terms;
        photos->library = c.library;
        photos->missing = c.missing;
        photos->criteria = c.criteria;
        photos->readable = c.readable;
        output = c.output;
        host->newSession();
        host->findPhotos("find beach photos", false);
        EXPECT_FALSE(live.items().empty()) << c.name;
        ASSERT_TRUE(idle()) << c.name;
        const auto all = items();
        ASSERT_EQ(all.size(), 4u) << c.name;
        EXPECT_EQ(all[1].text, PhotoPhrases::understanding.text()) << c.name;
        EXPECT_EQ(all[1].detail.value_or(""), c.summary) << c.name;
        EXPECT_EQ(all[2].status, Status::done) << c.name;
        EXPECT_EQ(seen, c.arguments) << c.name;
        EXPECT_EQ(all[3].text, c.answer) << c.name;
    }
    EXPECT_EQ(photos->asked.load(), static_cast<int>(cases.size()));

    // A failing search: the step fails, no answer, the activity warns.
    output.reset();
    host->newSession();
    host->findPhotos("find beach photos", true);
    auto activity = live.items().at(0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(items().back().kind, Kind::step);
    EXPECT_EQ(items().back().status, Status::failed);
    EXPECT_EQ(activity->state(), LiveActivity::State::failed);
}

// A loop for the hub's hops that says when one was posted.
class SignallingLoop final : public RunLoop {
public:
    explicit SignallingLoop(RunLoop& inner) : m_inner(inner) {}
    void post(Callback work) override {
        ++posted;
        m_inner.post(std::move(work));
    }
    TimerId after(Duration delay, Callback work) override { return m_inner.after(delay, std::move(work)); }
    TimerId every(Duration interval, Callback work) override { return m_inner.every(interval, std::move(work)); }
    void cancel(TimerId id) override { m_inner.cancel(id); }
    base::WallTime now() const override { return m_inner.now(); }
    std::atomic<int> posted{0};

private:
    RunLoop& m_inner;
};

struct CountingAgents final : AgentsPort {
    mutable std::atomic<int> read{0};
    std::vector<AgentStatus> agents() const override {
        ++read;
        return {};
    }
};

TEST_F(MindRequestsTest, StopNeverWaitsForAContextRefreshThatWaitsForTheMainLoop) {
    SignallingLoop hops(loop);
    CountingAgents agents;
    auto hub = std::make_shared<MindHub>();
    hub->main = &hops;
    hub->agents = &agents;
    hub->home = ostrel::URL::fileURL(paths.home.string());
    auto backend = ScriptBackend::saying({"late"});
    host = std::make_unique<MindHost>(MindHost::Hosts{loop, defaults, paths, hub, nullptr, [backend] { return backend; },
                                                      [] { return true; }});
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready);
    ASSERT_TRUE(host->ask("what is going on?"));
    // The engine's request refreshes the context: the suite's source now waits for this
    // thread, which does not run the loop but stops the engine.
    for (int i = 0; i < 5000 && hops.posted.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(hops.posted.load(), 0);
    host->stop();
    EXPECT_EQ(host->phase().kind, MindHost::Phase::Kind::off);
    EXPECT_FALSE(host->busy());
    loop.runPending();
    EXPECT_EQ(agents.read.load(), 0) << "the abandoned hop never ran its work";

    // Started again, the gate is open: the same refresh runs its work on the loop.
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready);
    SuiteContextSource source(hub);
    std::thread refresh([&] { (void)source.refresh(); });
    ASSERT_TRUE(until([&] { return agents.read.load() == 1; }));
    refresh.join();
    host->stop();
}

TEST(MainGateTest, AClosedGateReleasesWaitersAndRefusesNewHops) {
    ManualRunLoop loop;
    SignallingLoop main(loop);
    auto gate = std::make_shared<MainGate>();
    std::atomic<int> ran{0};
    std::atomic<int> result{-1};
    auto work = [&] {
        ++ran;
        return 7;
    };
    std::thread waiter([&] { result = onMainThread(&main, gate, work, [] { return 0; }); });
    while (main.posted.load() == 0)
        std::this_thread::yield();
    gate->close();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    loop.runPending();
    EXPECT_EQ(ran.load(), 0) << "abandoned work never runs";
    EXPECT_EQ(onMainThread(&main, gate, work, [] { return 0; }), 0) << "closed: refused at once";
    EXPECT_EQ(main.posted.load(), 1);

    gate->open();
    std::thread again([&] { result = onMainThread(&main, gate, work, [] { return 0; }); });
    while (ran.load() == 0) {
        loop.runPending();
        std::this_thread::yield();
    }
    again.join();
    EXPECT_EQ(result.load(), 7);
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

// The search terms come from a model on this computer through the engine's one-shot completion.
TEST_F(MindRequestsTest, PhotoTermsAreReadFromALocalModel) {
    auto backend = ScriptBackend::saying({R"(Here: {"scene": "a cat on a sofa", )", R"("keywords": ["Cat", "sofa"]})"});
    make({backend});
    const auto terms = MindPhotos::readTerms("найди фото кота на диване", *host->engine(), std::nullopt, {});
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->scene, "a cat on a sofa");
    EXPECT_EQ(terms->keywords, (std::vector<std::string>{"cat", "sofa"}));
    ASSERT_EQ(backend->calls(), 1);
    const auto seen = backend->seen();
    ASSERT_EQ(seen.size(), 1u);

    auto prose = ScriptBackend::saying({"I cannot help with that."});
    make({prose});
    EXPECT_FALSE(MindPhotos::readTerms("найди фото кота", *host->engine(), std::nullopt, {}));
}

} // namespace
} // namespace pelmora
