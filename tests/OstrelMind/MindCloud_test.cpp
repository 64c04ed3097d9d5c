// SPDX-License-Identifier: MIT
// The conversation engine through the real cloud client against a provider on loopback.
#include "MindHarness.h"
#include "ProviderPeer.h"

#include <OstrelMind/OpenAICompatibleBackend.h>
#include <OstrelMind/ReplyFault.h>

namespace ostrel::testing {
namespace {

using Strings = std::vector<std::string>;

std::string chunk(const std::string& delta, const std::string& finish = "null")
{
    return "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":" + delta
           + ",\"finish_reason\":" + finish + "}]}\n\n";
}

std::string usageChunk(int input, int output)
{
    return "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[],\"usage\":{\"prompt_tokens\":"
           + std::to_string(input) + ",\"completion_tokens\":" + std::to_string(output) + "}}\n\n";
}

class MindCloudTest : public MindTest {
protected:
    MindCloudTest()
    {
        ModelProfile profile = localProfile("cloud-model", "cloud");
        profile.locality = ModelProfile::Locality::cloud;
        profile.model = "gpt-test";
        profile.title = "Cloud model";
        profile.inputCost = 1;
        profile.outputCost = 2;
        cloud = std::make_shared<OpenAICompatibleBackend>(
            "cloud", provider.url("/v1"), [] { return std::optional<std::string>("sk-test"); },
            std::vector<ModelProfile>{profile}, OpenAICompatibleBackend::Features::standard(),
            std::map<std::string, std::string>{}, true, std::make_shared<URLSessionTransport>());
        build({cloud});
    }

    MindRequest openRequest(std::string prompt, MindRequest::Mode mode, std::string task = "task-1")
    {
        MindRequest made = request(std::move(prompt), mode, std::move(task));
        made.sensitivity = Sensitivity::open;
        ToolFilter filter;
        filter.namespaces = std::set<std::string>{"files", "test"};
        made.tools = filter;
        return made;
    }

    peer::ProviderPeer provider;
    std::shared_ptr<OpenAICompatibleBackend> cloud;
};

TEST_F(MindCloudTest, AToolRoundTripOverTheWire)
{
    const std::string arguments = JSONValue(JSONValue(JSONObject{{"path", path("cloud.txt")}, {"text", "from the cloud"}}).text()).text();
    provider.script({
        peer::Reply(200, chunk(R"({"role":"assistant","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"files__write","arguments":""}}]})")
                             + chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":)" + arguments + "}}]}")
                             + chunk("{}", "\"tool_calls\"") + usageChunk(900, 30) + "data: [DONE]\n\n",
                    "text/event-stream", {17}),
        peer::Reply(200, chunk(R"({"content":"Saved "})") + chunk(R"({"content":"it."})") + chunk("{}", "\"stop\"")
                             + usageChunk(1000, 5) + "data: [DONE]\n\n"),
    });
    auto [events, outcome] = collect(mind->run(openRequest("Save a note", MindRequest::Mode::assist)));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    EXPECT_EQ(read(work / "cloud.txt"), "from the cloud");
    auto names = kinds(events);
    names.erase(std::remove(names.begin(), names.end(), "preparing"), names.end());
    EXPECT_EQ(names, (Strings{"started", "routed", "usage", "toolStarted", "toolFinished", "text", "text", "usage",
                              "finished"}));
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Saved it."}});
    const auto* routed = events[1].as<MindEvent::Routed>();
    EXPECT_FALSE(routed->local);
    std::vector<ModelUsage> usages;
    for (const auto& event : events)
        if (const auto* usage = event.as<MindEvent::Usage>())
            usages.push_back(usage->usage);
    ASSERT_EQ(usages.size(), 2U);
    EXPECT_EQ(usages[0], (ModelUsage{"cloud-model", 900, 30, (900 * 1.0 + 30 * 2.0) / 1e6, false, 32768, 0}));

    const auto sent = provider.requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].path, "/v1/chat/completions");
    auto first = JSONValue::parse(sent[0].body).value();
    EXPECT_EQ(first["model"].stringOr(""), "gpt-test");
    EXPECT_EQ(first["tool_choice"].stringOr(""), "auto");
    auto second = JSONValue::parse(sent[1].body).value();
    const auto& messages = *second["messages"].asArray();
    EXPECT_EQ(messages.back()["role"].stringOr(""), "tool");
    EXPECT_EQ(messages.back()["tool_call_id"].stringOr(""), "call_1");
    EXPECT_EQ(messages.back()["content"].stringOr(""), "Wrote cloud.txt\n{\"bytes\":14}");
}

TEST_F(MindCloudTest, AProviderOverflowIsRetriedShorter)
{
    provider.script({
        peer::Reply(400, R"({"error":{"message":"This model's maximum context length is 16000 tokens. However, your messages resulted in 17000 tokens.","type":"invalid_request_error","code":"context_length_exceeded"}})",
                    "application/json"),
        peer::Reply(200, chunk(R"({"content":"Short."})", "\"stop\"") + "data: [DONE]\n\n"),
    });
    auto [events, outcome] = collect(mind->run(openRequest("Hello", MindRequest::Mode::answer)));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    std::vector<std::string> retries;
    for (const auto& event : events)
        if (const auto* retrying = event.as<MindEvent::Retrying>())
            retries.push_back(retrying->reason);
    EXPECT_EQ(retries, Strings{std::string(ReplyFault::overflow)});
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Short."}});
    EXPECT_EQ(provider.requests().size(), 2U);
}

TEST_F(MindCloudTest, ARefusedRequestFailsTheTurn)
{
    provider.script({peer::Reply(400, R"({"error":{"message":"unknown parameter"}})", "application/json")});
    auto [events, outcome] = collect(mind->run(openRequest("Hello", MindRequest::Mode::answer)));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(kinds(events), (Strings{"started", "routed"}));
    EXPECT_TRUE(router->learned("cloud-model", "answer"));
}

} // namespace
} // namespace ostrel::testing
