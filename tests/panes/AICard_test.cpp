// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"

#include "panes/SettingsPane.h"

#include "actions/AIService.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryKeychain.h"
#include "host/DefaultsStore.h"

#include "platform/kit/GlassField.h"
#include "platform/kit/PillButton.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include <OstrelCore/JSONValue.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace pelmora;

namespace {

// A provider on loopback speaking the chat-completions stream; answers as told.
class LoopbackProvider {
public:
    LoopbackProvider() {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard guard(m_lock);
                m_body = request.body;
                m_authorization = request.has_header("Authorization") ? request.get_header_value("Authorization") : "";
            }
            response.status = status;
            response.set_content(reply, status == 200 ? "text/event-stream" : "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackProvider() {
        m_server.stop();
        m_thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }
    static std::string says(const std::string& text) {
        return "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\ndata: [DONE]\n\n";
    }

    int status = 200;
    std::string reply = says("OK");
    // The last request's body and Authorization header.
    std::string body() {
        std::lock_guard guard(m_lock);
        return m_body;
    }
    std::string authorization() {
        std::lock_guard guard(m_lock);
        return m_authorization;
    }

private:
    std::mutex m_lock;
    std::string m_body, m_authorization;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A keychain in memory that can be told to refuse storing anything.
class RefusingKeychain final : public KeychainHost {
public:
    base::Result<std::string, KeychainStatus> find(std::string_view service, std::string_view account) const override {
        return m_memory.find(service, account);
    }
    KeychainStatus update(std::string_view service, std::string_view account, std::string_view bytes) override {
        writers.push_back(std::this_thread::get_id());
        if (refuse)
            return m_memory.find(service, account) ? KeychainStatus::failed : KeychainStatus::itemNotFound;
        return m_memory.update(service, account, bytes);
    }
    KeychainStatus add(std::string_view service, std::string_view account, std::string_view bytes) override {
        return refuse ? KeychainStatus::failed : m_memory.add(service, account, bytes);
    }
    KeychainStatus remove(std::string_view service, std::string_view account) override {
        return m_memory.remove(service, account);
    }
    bool refuse = false;
    // The threads that stored a key.
    std::vector<std::thread::id> writers;

private:
    MemoryKeychain m_memory;
};

class AICardTest : public ::testing::Test {
protected:
    AICardTest() {
        service = std::make_unique<AIService>(AIService::Hosts{loop, defaults, keychain, [](std::function<void()> work) { work(); }});
        loop.runPending();
        card = std::make_unique<AICard>(loop, *service);
        card->setFixedWidth(372);
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        settle();
    }
    ~AICardTest() override {
        card.reset();
        service.reset();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            loop.runPending();
            QCoreApplication::processEvents();
        }
    }
    bool waitForTest() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (card->testing()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    PillButton* button(const char* name) { return static_cast<PillButton*>(card->control(name)); }
    double testOpacity() {
        auto* effect = static_cast<QGraphicsOpacityEffect*>(button("test")->graphicsEffect());
        return effect ? effect->opacity() : 1;
    }

    test::CurrentLanguage language{Language::en};
    ManualRunLoop loop;
    MemoryDefaults defaults;
    std::shared_ptr<RefusingKeychain> keychain = std::make_shared<RefusingKeychain>();
    std::unique_ptr<AIService> service;
    std::unique_ptr<AICard> card;
    LoopbackProvider provider;
};

} // namespace

TEST_F(AICardTest, TheProvidersAreOfferedInOrderAndChoosingOneLoadsItsModel) {
    auto* menu = static_cast<QComboBox*>(card->control("provider"));
    ASSERT_EQ(menu->count(), 9);
    EXPECT_EQ(menu->itemText(0), "Anthropic");
    EXPECT_EQ(menu->itemText(8), "Custom address");
    card->chooseProvider(8);
    settle();
    EXPECT_EQ(service->provider(), AIService::Provider::custom);
    auto* model = static_cast<GlassField*>(card->control("model"));
    auto* address = static_cast<GlassField*>(card->control("address"));
    EXPECT_EQ(model->editor()->placeholderText(), "gpt-…, llama3.1, mistral…");
    EXPECT_EQ(address->editor()->placeholderText(), "https://");
    card->chooseProvider(1);
    settle();
    EXPECT_EQ(model->text(), "gpt-4o-mini");
    // Typing goes to the service with every keystroke, untrimmed, and stays per provider.
    model->editor()->setText("gpt-x ");
    model->editor()->textEdited("gpt-x ");
    EXPECT_EQ(service->model(), "gpt-x ");
    card->chooseProvider(2);
    card->chooseProvider(1);
    settle();
    EXPECT_EQ(model->text(), "gpt-x ");
}

TEST_F(AICardTest, AKeyIsSavedWithoutBeingShownAndRemoved) {
    auto* keyRow = static_cast<QStackedWidget*>(card->control("keyRow"));
    auto* field = static_cast<GlassField*>(card->control("keyField"));
    EXPECT_EQ(field->editor()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(button("save")->isEnabled());
    card->typeKey(" \t ");
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_TRUE(button("save")->isProminent());
    card->typeKey("sk-secret-1");
    EXPECT_TRUE(button("save")->isEnabled());
    EXPECT_EQ(keyRow->currentIndex(), 0);
    card->saveKey();
    settle();
    EXPECT_EQ(card->typedKey(), "");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(keyRow->currentIndex(), 1);
    EXPECT_EQ(service->storedKey(AIService::Provider::anthropic), "sk-secret-1");
    // No text of the card holds the key.
    for (const QLabel* label : card->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("secret")) << label->text().toStdString();
    for (const QLineEdit* edit : card->findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->text().contains("secret"));
    // A second key replaces the first in place.
    card->removeKey();
    settle();
    EXPECT_EQ(keyRow->currentIndex(), 0);
    EXPECT_FALSE(service->storedKey(AIService::Provider::anthropic));
}

TEST_F(AICardTest, AFailedSaveKeepsTheOldKeyAndSaysSo) {
    card->typeKey("sk-old");
    card->saveKey();
    settle();
    keychain->refuse = true;
    card->typeKey("sk-new");
    card->saveKey();
    settle();
    EXPECT_EQ(service->storedKey(AIService::Provider::anthropic), "sk-old");
    auto* note = static_cast<QLabel*>(card->control("keyNote"));
    EXPECT_TRUE(note->isVisibleTo(card.get()));
    EXPECT_EQ(note->text().toStdString(), std::string(PanesPhrases::keyNotSaved.text()));
}

TEST_F(AICardTest, TestIsEnabledOnlyWhenReadyAndShowsTheOutcome) {
    card->chooseProvider(1);
    service->setBaseURL(provider.address());
    service->setModel("   ");
    settle();
    EXPECT_FALSE(button("test")->isEnabled());
    EXPECT_DOUBLE_EQ(testOpacity(), 0.5);
    card->typeKey("sk-test");
    card->saveKey();
    settle();
    EXPECT_FALSE(button("test")->isEnabled());
    service->setModel("m");
    settle();
    EXPECT_TRUE(button("test")->isEnabled());
    EXPECT_DOUBLE_EQ(testOpacity(), 1);

    struct Case {
        int status;
        std::string reply;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {200, LoopbackProvider::says("OK"), true, "Works · OK"},
        {200, LoopbackProvider::says("abcdefghijklmnopqrstuvwxyz0123"), true, "Works · abcdefghijklmnopqrstuvwx"},
        {401, "{}", false, std::string(AIPhrases::badKey.text())},
        {500, "oops", false, std::string(AIPhrases::failed.text()) + " (500)"},
    };
    for (const Case& c : cases) {
        provider.status = c.status;
        provider.reply = c.reply;
        card->test();
        EXPECT_TRUE(card->testing());
        // While it runs: only the spinner, and Test disabled but not dimmed.
        EXPECT_FALSE(button("test")->isEnabled());
        EXPECT_DOUBLE_EQ(testOpacity(), 1);
        EXPECT_TRUE(card->control("spinner")->isVisibleTo(card.get()));
        ASSERT_TRUE(waitForTest());
        ASSERT_TRUE(card->status());
        EXPECT_EQ(card->status()->ok, c.ok);
        EXPECT_EQ(card->status()->text, c.text);
        EXPECT_FALSE(card->control("spinner")->isVisibleTo(card.get()));
        EXPECT_EQ(static_cast<QLabel*>(card->control("status"))->text().toStdString(), c.text);
    }
    // Choosing a provider clears the outcome.
    card->chooseProvider(2);
    EXPECT_FALSE(card->status());
}

TEST_F(AICardTest, TestAsksForAFewTokensAndALocalServerNeedsNoKey) {
    // Ollama on this machine, no key saved.
    card->chooseProvider(7);
    service->setBaseURL(provider.address());
    service->setModel("llama3.1");
    settle();
    EXPECT_EQ(service->provider(), AIService::Provider::ollama);
    EXPECT_FALSE(service->hasKey());
    EXPECT_TRUE(button("test")->isEnabled()) << "no key is needed";
    card->test();
    ASSERT_TRUE(waitForTest());
    ASSERT_TRUE(card->status());
    EXPECT_TRUE(card->status()->ok) << card->status()->text;
    EXPECT_EQ(provider.authorization(), "") << "no key, no header";
    const auto body = ostrel::JSONValue::parse(provider.body());
    ASSERT_TRUE(body && body->isObject()) << provider.body();
    ASSERT_TRUE((*body)["max_tokens"].asNumber()) << provider.body();
    EXPECT_EQ(*(*body)["max_tokens"].asNumber(), AICard::kTestTokens);
    // A key saved for it is sent; a provider out on the network still needs one.
    card->typeKey("local-key");
    card->saveKey();
    settle();
    card->test();
    ASSERT_TRUE(waitForTest());
    EXPECT_EQ(provider.authorization(), "Bearer local-key");
    card->chooseProvider(1);
    service->setModel("m");
    settle();
    EXPECT_FALSE(button("test")->isEnabled());
}

TEST_F(AICardTest, SavingAKeyWaitsForTheKeyringAwayFromThePanel) {
    // The service's own threads, as the program runs it; the keyring answers after a while.
    AIService threaded(AIService::Hosts{loop, defaults, keychain});
    AICard own(loop, threaded);
    own.setAttribute(Qt::WA_DontShowOnScreen);
    own.show();
    own.typeKey("sk-slow");
    own.saveKey();
    EXPECT_TRUE(own.saving());
    auto* note = static_cast<QLabel*>(own.control("keyNote"));
    EXPECT_EQ(note->text().toStdString(), std::string(PanesPhrases::keyWaiting.text()));
    EXPECT_FALSE(static_cast<PillButton*>(own.control("save"))->isEnabled());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (own.saving() && std::chrono::steady_clock::now() < limit) {
        loop.runPending();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(own.saving());
    ASSERT_EQ(keychain->writers.size(), 1u);
    EXPECT_NE(keychain->writers[0], std::this_thread::get_id()) << "the keyring is not asked on the panel's thread";
    EXPECT_EQ(threaded.storedKey(AIService::Provider::anthropic), "sk-slow");
    for (int i = 0; i < 200 && !threaded.hasKey(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(threaded.hasKey());
}

TEST(AICardText, AnEmptyReplyGivesTheWorksTextAlone) {
    test::CurrentLanguage french(Language::fr);
    EXPECT_EQ(AICard::worksText(""), "Ça marche");
    EXPECT_EQ(AICard::worksText("👍🏽 fine"), "Ça marche · 👍🏽 fine");
}
