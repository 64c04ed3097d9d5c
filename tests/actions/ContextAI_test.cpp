// SPDX-License-Identifier: MIT
// The AI context actions against a chat-completions provider on loopback.
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"

#include "host/MemoryKeychain.h"

#include <OstrelCore/JSONValue.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace pelmora;
using namespace pelmora::test;

namespace {

class ContextAITest : public ::testing::Test {
protected:
    ContextAITest() {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                bodies.push_back(request.body);
            }
            response.set_content(reply, "text/event-stream");
        });
        m_server.Get("/(.*)", [](const httplib::Request&, httplib::Response& response) {
            std::string words;
            for (int i = 0; i < 40; ++i)
                words += "paragraph ";
            response.set_content("<html><title>Page</title><body><p>" + words + "</p></body></html>", "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        center.notify = [](IslandNotice) {};
        ActionEngine::setEnvironment({&loop, &center});
        ai = std::make_unique<AIService>(AIService::Hosts{loop, defaults, keychain, [](std::function<void()> work) { work(); }});
        ai->select(AIService::Provider::openai);
        ai->setBaseURL(address("/v1"));
        ai->setModel("m-1");
        ai->setKey("k");
        loop.runPending();
        AIService::setShared(ai.get());
        ContextServices services;
        services.background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
        ContextCatalog::setServices(services);
    }
    ~ContextAITest() override {
        AIService::setShared(nullptr);
        ai.reset();
        ContextCatalog::setServices({});
        ActionEngine::setEnvironment({});
        m_server.stop();
        m_thread.join();
    }

    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    static ActionDefinition action(const std::string& id) {
        for (auto& candidate : ContextCatalog::all())
            if (candidate.id == id)
                return candidate;
        return {};
    }

    // The system and user content of the request number `index`.
    std::pair<std::string, ostrel::JSONValue> sent(std::size_t index) {
        std::lock_guard lock(m_mutex);
        auto body = ostrel::JSONValue::parse(bodies.at(index));
        const auto& messages = (*body)["messages"];
        return {messages[0]["content"].stringOr(""), messages[1]["content"]};
    }

    ActionResult run(const ActionDefinition& definition, const ActionContext& context, std::optional<std::string> input,
                     std::shared_ptr<ActionRun> given = nullptr) {
        std::optional<ActionResult> result;
        ActionEngine::execute(definition, context, std::move(input), std::move(given), [&](ActionResult r) { result = std::move(r); });
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        return result ? std::move(*result) : ActionResult(base::Failure{ActionError::message("no result")});
    }
    static std::string textOf(const ActionResult& result) {
        if (!result.ok())
            return "error: " + result.error().description();
        return std::get<ActionOutput::Text>(result.value().value).text;
    }

    CurrentLanguage language{Language::en};
    ManualRunLoop loop;
    LiveActivityCenter center{loop};
    MemoryDefaults defaults;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<AIService> ai;
    std::string reply = "data: {\"choices\":[{\"delta\":{\"content\":\"\\n\\n Fine\"}}]}\n"
                        "data: {\"choices\":[{\"delta\":{\"content\":\" answer \\n\"}}]}\n"
                        "data: [DONE]\n";
    std::vector<std::string> bodies;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
};

} // namespace

TEST_F(ContextAITest, TextActionsStreamTheWholeAnswerAndReturnItTrimmed) {
    auto mine = std::make_shared<ActionRun>();
    std::vector<std::string> seen;
    mine->onText = [&](const std::string& whole) { seen.push_back(whole); };
    EXPECT_EQ(textOf(run(action("ai.summarize"), ActionContext(std::string("Long text")), std::nullopt, mine)), "Fine answer");
    EXPECT_EQ(seen, (std::vector<std::string>{"\n\n Fine", "\n\n Fine answer \n"}));
    auto [system, user] = sent(0);
    EXPECT_EQ(system, "Summarize the text in a few short bullet points. Reply in the same language as the text. No preamble.");
    EXPECT_EQ(user.stringOr("?"), "Long text");

    // A question of blanks is no question; a line break is one.
    (void)run(action("ai.ask"), ActionContext(std::string("Sel")), std::string(" \t "));
    EXPECT_EQ(sent(1).second.stringOr("?"), "Sel");
    (void)run(action("ai.ask"), ActionContext(std::string("Sel")), std::string("\n"));
    EXPECT_EQ(sent(2).second.stringOr("?"), "Question: \n\n\nContent:\nSel");

    CurrentLanguage russian(Language::ru);
    (void)run(action("ai.translate"), ActionContext(std::string("hi")), std::nullopt);
    EXPECT_EQ(sent(3).first, "Translate the text into Russian. If it is already in Russian, translate it into English. Keep "
                             "formatting. Return only the translation.");
}

TEST_F(ContextAITest, NotReadyRefusesAndFailuresPassThrough) {
    ai->setModel(" ");
    EXPECT_EQ(textOf(run(action("ai.explain"), ActionContext(std::string("x")), std::nullopt)),
              "error: Add your AI key in Settings → AI for actions.");
    ai->setModel("m-1");
    reply = "data: {\"error\":{\"message\":\"Overloaded\"}}\n";
    EXPECT_EQ(textOf(run(action("ai.explain"), ActionContext(std::string("x")), std::nullopt)), "error: Overloaded");
}

TEST_F(ContextAITest, CancellingKeepsThePartialAnswer) {
    reply = "data: {\"choices\":[{\"delta\":{\"content\":\" Part \"}}]}\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"rest\"}}]}\n";
    auto mine = std::make_shared<ActionRun>();
    mine->onText = [&](const std::string&) { mine->cancel(); };
    EXPECT_EQ(textOf(run(action("ai.rewrite"), ActionContext(std::string("x")), std::nullopt, mine)), "Part");
}

TEST_F(ContextAITest, PagesFilesAndImagesAreTheirContent) {
    auto result = run(action("ai.page"), ActionContext(std::string("ignored"), address("/article")), std::nullopt);
    EXPECT_EQ(textOf(result), "Fine answer");
    EXPECT_TRUE(sent(0).second.stringOr("?").starts_with("Page: Page\nURL: " + address("/article") + "\n\nPage paragraph"));

    ActionsFolder dir;
    const auto pdf = dir.write("a.pdf", "%PDF-1.4");
    // A long file is read only up to its first 256 KiB, even when that cuts a character.
    std::string big;
    while (big.size() < 300 * 1024)
        big += "ё";
    big.insert(0, "x");
    const auto text = dir.write("notes.txt", big);
    EXPECT_FALSE(action("ai.file").fits(ActionContext(std::nullopt, std::nullopt, std::nullopt, {pdf})));
    result = run(action("ai.file"), ActionContext(std::nullopt, std::nullopt, std::nullopt, {pdf, text}), std::string("What?"));
    EXPECT_EQ(textOf(result), "Fine answer");
    const std::string user = sent(1).second.stringOr("?");
    EXPECT_TRUE(user.starts_with("Question: What?\n\nContent:\nFile: notes.txt\n\nxёё"));
    EXPECT_EQ(user.size(), std::string("Question: What?\n\nContent:\nFile: notes.txt\n\n").size() + 1 + 59'999 * 2);
    EXPECT_EQ(textOf(run(action("ai.file"), ActionContext(std::nullopt, std::nullopt, std::nullopt, {pdf}), std::nullopt)),
              "error: AI can read text files and images");

    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    result = run(action("ai.image"), ActionContext(std::nullopt, std::nullopt, picture), std::nullopt);
    EXPECT_EQ(textOf(result), "Fine answer");
    const auto content = sent(2).second;
    ASSERT_TRUE(content.isArray());
    EXPECT_EQ(content[0]["text"].stringOr("?"), "Describe this image.");
    const std::string url = content[1]["image_url"]["url"].stringOr("");
    ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(22))), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(1567, 1045));
}
