// SPDX-License-Identifier: MIT
#include "LocalServers.h"
#include "ProviderPeer.h"

#include <OstrelMind/CodeCompletion.h>
#include <OstrelMind/LlamaCppBackend.h>

#include <OstrelCore/Redactor.h>

#include <gtest/gtest.h>

#include <future>
#include <map>

using namespace ostrel;
using namespace local;

namespace {

ChatRequest llamaHello()
{
    ChatRequest request;
    request.messages = {ChatMessage::system("Be brief."), ChatMessage::user("Hi")};
    request.maxTokens = 64;
    request.penalizeRepetition = true;
    return request;
}

// The standard transport, moving the test clock forward before each request: time that passes
// between the hand-out of a server and the events of its answer.
class LateTransport final : public HTTPTransport {
public:
    explicit LateTransport(base::ManualClock& clock) : m_clock(clock) {}
    base::Result<LineReply, base::HttpError> lines(const base::HttpRequest& request,
                                                   std::stop_token stop) const override
    {
        m_clock.advance(250s);
        return m_inner.lines(request, stop);
    }

private:
    base::ManualClock& m_clock;
    URLSessionTransport m_inner;
};

using Models = std::vector<std::pair<std::string, JSONObject>>;

struct Backend {
    Harness h;
    std::vector<LocalModel> catalog;
    std::shared_ptr<LlamaCppBackend> backend;

    explicit Backend(Models models, int maxLoaded = 1,
                     std::shared_ptr<const HTTPTransport> transport = std::make_shared<URLSessionTransport>())
        : h(maxLoaded)
    {
        for (auto& [name, script] : models) {
            const std::string id = name.substr(0, name.find('.'));
            catalog.push_back(h.model(id, script, name));
        }
        backend = std::make_shared<LlamaCppBackend>(h.runtime, catalog, std::move(transport));
    }
};

TEST(LlamaCppBackend, OffersTheModelsWhoseFilesExist)
{
    Backend b(Models{{"one.gguf", {}}, {"two.gguf", {}}, {"three.gguf", {}}});
    fs::remove(b.catalog[1].file.path());
    auto models = b.backend->models();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0], b.catalog[0].profile());
    EXPECT_EQ(models[1], b.catalog[2].profile());
    EXPECT_EQ(b.backend->id(), "local");
}

TEST(LlamaCppBackend, AnUnknownModelFailsAtOnce)
{
    Backend b(Models{{"known.gguf", {}}});
    auto drained = peer::drain(b.backend->chat(llamaHello(), "unknown"));
    ASSERT_FALSE(drained.outcome.ok());
    EXPECT_EQ(drained.outcome.error(), OstrelError::unavailable("no local model unknown"));
    EXPECT_EQ(b.backend->prepare("unknown").error(), OstrelError::unavailable("no local model unknown"));
    EXPECT_TRUE(launches(b.catalog[0]).empty());
}

TEST(LlamaCppBackend, ChatsStreamFromTheModelsServer)
{
    Backend b(Models{{"talk.gguf", {{"reply", JSONArray{JSONValue("Hel"), JSONValue("lo")}}}}});
    auto drained = peer::drain(b.backend->chat(llamaHello(), "talk"));
    ASSERT_TRUE(drained.outcome.ok()) << drained.describe();
    EXPECT_EQ(drained.events, (std::vector<ChatEvent>{ChatEvent::text("Hel"), ChatEvent::text("lo"),
                                                      ChatEvent::usage(12, 2, 0), ChatEvent::finished("stop")}))
        << drained.describe();
    EXPECT_EQ(b.backend->loaded(), std::set<std::string>{"local:talk"});

    auto sent = requests(b.catalog[0]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], JSONValue("/v1/chat/completions"));
    auto body = JSONValue::parse(*sent[0]["body"].asString());
    ASSERT_TRUE(body.ok());
    EXPECT_EQ((*body)["model"], JSONValue("talk"));
    EXPECT_EQ((*body)["stream_options"]["include_usage"], JSONValue(true));
    EXPECT_EQ((*body)["repeat_penalty"], JSONValue(1.15));
}

TEST(LlamaCppBackend, TwoChatsShareOneServer)
{
    Backend b(Models{{"pair.gguf", {{"loadingMs", 300}}}});
    auto first = std::async(std::launch::async, [&] { return peer::drain(b.backend->chat(llamaHello(), "pair")); });
    auto second = std::async(std::launch::async, [&] { return peer::drain(b.backend->chat(llamaHello(), "pair")); });
    EXPECT_TRUE(first.get().outcome.ok());
    EXPECT_TRUE(second.get().outcome.ok());
    EXPECT_EQ(launches(b.catalog[0]).size(), 1u);
    EXPECT_EQ(requests(b.catalog[0]).size(), 2u);
}

TEST(LlamaCppBackend, IdleTimeCountsFromTheLastEvent)
{
    Backend b(Models{{"long.gguf", {}}});
    // Rebuilt with a transport on the harness's clock.
    b.backend = std::make_shared<LlamaCppBackend>(b.h.runtime, b.catalog, std::make_shared<LateTransport>(b.h.time->clock));
    ASSERT_TRUE(peer::drain(b.backend->chat(llamaHello(), "long")).outcome.ok());
    // Handed out 250 s before its events; 100 s after them it is 350 s since the hand-out.
    b.h.time->clock.advance(100s);
    b.h.runtime->unloadIdle(300s);
    EXPECT_EQ(b.backend->loaded(), std::set<std::string>{"local:long"});
    b.h.time->clock.advance(201s);
    b.h.runtime->unloadIdle(300s);
    EXPECT_TRUE(b.backend->loaded().empty());
}

TEST(LlamaCppBackend, ReleaseFailsAChatWaitingForItsServer)
{
    Backend b(Models{{"never.gguf", {{"neverReady", true}}}});
    auto chat = std::async(std::launch::async, [&] { return peer::drain(b.backend->chat(llamaHello(), "never")); });
    ASSERT_TRUE(eventually([&] { return launches(b.catalog[0]).size() == 1; }));
    b.backend->release();
    auto drained = chat.get();
    ASSERT_FALSE(drained.outcome.ok());
    EXPECT_EQ(drained.outcome.error(), OstrelError::cancelled());
}

TEST(LlamaCppBackend, PrepareLoadsAndReleaseUnloads)
{
    Backend b(Models{{"ready.gguf", {}}, {"gone.gguf", {}}});
    fs::remove(b.catalog[1].file.path());
    ASSERT_TRUE(b.backend->prepare("ready").ok());
    EXPECT_EQ(b.backend->loaded(), std::set<std::string>{"local:ready"});
    EXPECT_EQ(b.backend->prepare("gone").error(), OstrelError::unavailable("Model gone isn't downloaded"));
    b.backend->release();
    EXPECT_TRUE(b.backend->loaded().empty());
}

TEST(LlamaCppInfill, CodeModelsByNameAndFile)
{
    Backend b(Models{{"qwen.Coder-7B.gguf", {}}, {"plain.code-model.gguf", {}}, {"deleted.codellama.gguf", {}},
               {"llama.gguf", {}}});
    fs::remove(b.catalog[2].file.path());
    auto models = b.backend->infillModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].id, "local:qwen");
    EXPECT_TRUE(launches(b.catalog[0]).empty()); // listing starts nothing
}

TEST(LlamaCppInfill, FillsThroughTheServersInfill)
{
    Backend b(Models{{"fill.coder.gguf", {}}, {"chat.gguf", {}}});
    auto text = b.backend->infill(InfillRequest{"def add(a, b):\n", "\n", 48, false}, "fill");
    ASSERT_TRUE(text.ok()) << text.error().description();
    EXPECT_EQ(*text, "  return a + b;\n"); // not trimmed

    auto sent = requests(b.catalog[0]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], JSONValue("/infill"));
    auto body = JSONValue::parse(*sent[0]["body"].asString());
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, *JSONValue::parse(R"({"input_prefix":"def add(a, b):\n","input_suffix":"\n","n_predict":48,
        "temperature":0,"cache_prompt":true,"stream":false})"));

    ASSERT_TRUE(b.backend->infill(InfillRequest{"x = ", "", 8, true}, "fill").ok());
    body = JSONValue::parse(*requests(b.catalog[0])[1]["body"].asString());
    EXPECT_EQ((*body)["stop"], JSONValue(JSONArray{JSONValue("\n")}));

    // Asked by id, a model that is not a code model still fills.
    EXPECT_TRUE(b.backend->infill(InfillRequest{"a", "b", 4, false}, "chat").ok());
    EXPECT_EQ(b.backend->infill(InfillRequest{"a", "b", 4, false}, "nope").error(),
              OstrelError::unavailable("no local model nope"));
}

TEST(LlamaCppInfill, UnreadableAnswersAndRefusals)
{
    const std::string unreadable = "the local model's fill wasn't readable";
    const std::pair<JSONObject, OstrelError> cases[] = {
        {{{"infillBody", R"({"content":42})"}}, OstrelError::backend(unreadable, false)},
        {{{"infillBody", R"(["  x"])"}}, OstrelError::backend(unreadable, false)},
        {{{"infillBody", "not json"}}, OstrelError::backend(unreadable, false)},
        {{{"infillBody", R"({"text":"x"})"}}, OstrelError::backend(unreadable, false)},
        {{{"infillStatus", 500}, {"infillBody", R"({"error":"boom"})"}},
         OstrelError::backend(R"(the local model couldn't fill in: 500 {"error":"boom"})" "\n", false)},
    };
    int index = 0;
    for (const auto& [script, error] : cases) {
        Backend b(Models{{"f" + std::to_string(index++) + ".coder.gguf", script}});
        auto text = b.backend->infill(InfillRequest{"a", "b", 4, false}, b.catalog[0].id);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), error) << text.error().description();
    }
}

TEST(LlamaCppInfill, ARefusedFillQuotesTheStartOfItsBodyMasked)
{
    const std::string secret = "sk-ant-api03-" + std::string(40, 'Q');
    const std::string body = "upstream said " + secret + " " + std::string(1000, 'z');
    Backend b(Models{{"busy.coder.gguf", {{"infillStatus", 503}, {"infillBody", body}}}});
    auto text = b.backend->infill(InfillRequest{"a", "b", 4, false}, "busy");
    ASSERT_FALSE(text.ok());
    const std::string message = text.error().text();
    EXPECT_TRUE(message.starts_with("the local model couldn't fill in: 503 upstream said ")) << message;
    EXPECT_EQ(message.find(secret), std::string::npos);
    EXPECT_EQ(message.size(), std::string("the local model couldn't fill in: 503 ").size() +
                                  Redactor::redact(body + "\n").substr(0, 300).size());
    EXPECT_FALSE(text.error().isRetryable());
}

TEST(LlamaCppInfill, TheAddressIsTheServersRoot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/infill"},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/infill"},
        {"http://127.0.0.1:9/api/v1", "http://127.0.0.1:9/api/infill"},
    };
    for (auto [base, address] : cases)
        EXPECT_EQ(LlamaCppBackend::infillAddress(base), address) << base;
}

// A backend that only offers profiles, for the choice of the completion entry.
class Offering final : public InfillBackend {
public:
    Offering(std::string id, std::vector<ModelProfile> profiles) : m_id(std::move(id)), m_profiles(std::move(profiles)) {}
    const std::string& id() const override { return m_id; }
    std::vector<ModelProfile> models() const override { return m_profiles; }
    EventStream<ChatEvent> chat(const ChatRequest&, const std::string&, std::stop_token) const override
    {
        auto [stream, sink] = EventStream<ChatEvent>::make();
        sink.finish(OstrelError::unavailable("no chat"));
        return std::move(stream);
    }
    std::vector<ModelProfile> infillModels() const override { return m_profiles; }
    Result<std::string> infill(const InfillRequest&, const std::string& model, std::stop_token) const override
    {
        return "filled by " + model;
    }

private:
    std::string m_id;
    std::vector<ModelProfile> m_profiles;
};

ModelProfile profile(const std::string& name, double quality, ModelProfile::Locality locality = ModelProfile::Locality::local)
{
    ModelProfile p;
    p.id = "x:" + name;
    p.model = name;
    p.title = "Title " + name;
    p.quality = quality;
    p.locality = locality;
    return p;
}

TEST(CodeCompletion, ChoosesTheFirstLocalModelOfHighestQuality)
{
    using Backends = std::vector<std::shared_ptr<const ModelBackend>>;
    struct Case {
        Backends backends;
        std::optional<std::string> model;
    };
    const auto cloud = ModelProfile::Locality::cloud;
    const Case cases[] = {
        {{}, std::nullopt},
        {{std::make_shared<Offering>("a", std::vector{profile("seven", 0.7), profile("eight", 0.8)})}, "eight"},
        {{std::make_shared<Offering>("a", std::vector{profile("first", 0.8)}),
          std::make_shared<Offering>("b", std::vector{profile("second", 0.8)})},
         "first"},
        {{std::make_shared<Offering>("a", std::vector{profile("remote", 5, cloud), profile("near", 0.1)})}, "near"},
        {{std::make_shared<Offering>("a", std::vector{profile("poor", -1), profile("worse", -2)})}, std::nullopt},
        {{std::make_shared<Offering>("a", std::vector{profile("low", -0.5), profile("same", -0.5)})}, "low"},
    };
    for (const auto& c : cases) {
        auto answer = CodeCompletion::infill(c.backends, InfillRequest{"p", "s", 4, false});
        ASSERT_TRUE(answer.ok());
        ASSERT_EQ(answer->has_value(), c.model.has_value());
        if (!c.model)
            continue;
        EXPECT_EQ((*answer)->text, "filled by " + *c.model);
        EXPECT_EQ((*answer)->model, "Title " + *c.model);
    }
}

TEST(CodeCompletion, FillsOnTheLocalServerAndTimesIt)
{
    Backend b(Models{{"chat.gguf", {}}, {"small.coder.gguf", {}}});
    std::map<std::string, std::shared_ptr<const ModelBackend>> table{{"local", b.backend}};
    auto answer = CodeCompletion::infill(table, InfillRequest{"int f() {", "}", 16, true}, {}, b.h.time->clock);
    ASSERT_TRUE(answer.ok()) << answer.error().description();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->text, "  return a + b;\n");
    EXPECT_EQ((*answer)->model, "Model small");
    EXPECT_GE((*answer)->seconds, 0);
    EXPECT_TRUE(launches(b.catalog[0]).empty());
}

TEST(CodeCompletion, NoCodeModelStartsNothing)
{
    Backend b(Models{{"chat.gguf", {}}, {"gone.coder.gguf", {}}});
    fs::remove(b.catalog[1].file.path());
    auto answer = CodeCompletion::infill({b.backend}, InfillRequest{"a", "b", 4, false});
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(b.h.runtime->loadedIDs().empty());
}

TEST(CodeCompletion, AFailingFillSurfacesTheBackendsError)
{
    Backend b(Models{{"bad.coder.gguf", {{"infillStatus", 500}, {"infillBody", "oops"}}}});
    auto answer = CodeCompletion::infill({b.backend}, InfillRequest{"a", "b", 4, false});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), OstrelError::backend("the local model couldn't fill in: 500 oops\n", false));
}

} // namespace
