// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include "host/DefaultsStore.h"
#include "host/KeychainHost.h"
#include "host/RunLoop.h"
#include "spine/Phrase.h"

#include <Base/HttpClient.h>
#include <Base/Result.h>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace pelmora {

// The texts of the "AI for actions" settings and of AI failures.
namespace AIPhrases {
extern const Phrase title;
extern const Phrase detail;
extern const Phrase service;
extern const Phrase custom;
extern const Phrase addressHint;
extern const Phrase key;
extern const Phrase keyPlaceholder;
extern const Phrase keySaved;
extern const Phrase save;
extern const Phrase remove;
extern const Phrase model;
extern const Phrase modelPlaceholder;
extern const Phrase address;
extern const Phrase test;
extern const Phrase works;
extern const Phrase needsKey;
extern const Phrase needsModel;
extern const Phrase badKey;
extern const Phrase badModel;
extern const Phrase badAddress;
// Said of an address with plain http on another computer, which only this computer may have.
extern const Phrase plainHTTPElsewhere;
extern const Phrase limited;
extern const Phrase failed;
extern const Phrase unreachable;
extern const Phrase openSettings;
} // namespace AIPhrases

// One running AI request. Dropping or cancelling it stops the request; nothing is told after.
class AIStream {
public:
    virtual ~AIStream() = default;
    virtual void cancel() = 0;
};

// The AI client of the actions: one provider at a time, the person's own key in the keychain,
// the provider's model and address in the settings; requests streamed over HTTP. Main thread,
// except storedKey().
class AIService {
public:
    enum class Provider { anthropic, openai, openrouter, groq, deepseek, gemini, mistral, ollama, custom };
    static constexpr std::array<Provider, 9> allProviders = {
        Provider::anthropic, Provider::openai,  Provider::openrouter, Provider::groq,  Provider::deepseek,
        Provider::gemini,    Provider::mistral, Provider::ollama,     Provider::custom};
    static std::string_view id(Provider provider);
    static std::optional<Provider> providerFromId(std::string_view id);
    static std::string title(Provider provider); // "custom" follows the language
    static std::string_view defaultModel(Provider provider);
    static std::string_view defaultBase(Provider provider);
    static bool anthropicWire(Provider provider) { return provider == Provider::anthropic; }
    // Servers on the person's own machine (Ollama, a custom address) mostly take no key: one is
    // sent when saved, and none is needed to be ready.
    static bool keyOptional(Provider provider) { return provider == Provider::ollama || provider == Provider::custom; }

    static constexpr std::string_view keychainService = "com.pelmora.ai";

    struct Hosts {
        RunLoop& loop;
        DefaultsStore& defaults;
        std::shared_ptr<KeychainHost> keychain;
        // Runs the keychain presence check away from the main thread; none: a thread of its own.
        std::function<void(std::function<void()>)> background = nullptr;
        std::shared_ptr<const base::HttpClient> http = nullptr;
    };

    explicit AIService(Hosts hosts);
    ~AIService();
    AIService(const AIService&) = delete;
    AIService& operator=(const AIService&) = delete;

    // The program's one client, while one is named; nullptr otherwise (no client: not ready).
    static AIService* shared();
    static void setShared(AIService* service);

    Provider provider() const { return m_provider; }
    void setProvider(Provider provider);
    const std::string& model() const { return m_model; }
    void setModel(std::string model);
    const std::string& baseURL() const { return m_baseURL; }
    void setBaseURL(std::string address);
    bool hasKey() const { return m_hasKey; }
    // A key is stored and the model is not blank.
    bool ready() const;

    // Switches provider and loads its model and address (storing both back).
    void select(Provider provider);
    // Stores the trimmed key for the chosen provider in one replacing call (a key stored before
    // stays when the new one cannot be stored); a blank text does nothing and reads success.
    KeychainStatus setKey(std::string_view key);
    // The same away from the main thread, since the keyring may first ask the person for its
    // password; `done` hears on the main thread, not after the service went.
    void saveKey(std::string key, std::function<void(KeychainStatus)> done);
    void removeKey();
    // False while keys live only in memory for this run (no Secret Service); nothing until the
    // keychain has been asked once, or when the keychain cannot tell.
    std::optional<bool> keysRemembered() const;
    // The provider's stored key; any thread.
    std::optional<std::string> storedKey(Provider provider) const;

    // The English name of the interface language, for prompts.
    static std::string languageName();

    // Observers hear of every change of provider, model, address or key presence.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // --- requests
    struct StreamHandler {
        // The whole reply so far and the piece just added.
        std::function<void(const std::string& whole, std::string_view piece)> onText;
        // Once, at the end: no error when the reply ended normally.
        std::function<void(std::optional<ActionError>)> onEnd;
    };
    // One request with the system text, the prompt and an optional PNG picture. Returns at
    // once; the handler hears on the main thread. Nothing is sent when the request cannot be
    // built (no key, blank model, bad address): onEnd tells why on the next turn of the loop.
    // `maxTokens`: the most the reply may hold; none: the provider's usual allowance.
    std::shared_ptr<AIStream> stream(std::string system, std::string prompt, std::optional<std::string> png,
                                     StreamHandler handler, std::optional<int> maxTokens = std::nullopt);
    // The whole reply without a picture; a failure gives no partial text.
    std::shared_ptr<AIStream> ask(std::string system, std::string prompt,
                                  std::function<void(base::Result<std::string, ActionError>)> done,
                                  std::optional<int> maxTokens = std::nullopt);

    // The request as it would be sent now; the failure that stops it otherwise.
    base::Result<base::HttpRequest, ActionError> makeRequest(const std::string& system, const std::string& prompt,
                                                             const std::optional<std::string>& png,
                                                             std::optional<int> maxTokens = std::nullopt) const;
    // The address trimmed of spaces and "/", the fallback when that leaves nothing, the suffix
    // added unless it already ends so (any case). Nothing when it is no http(s) address, or
    // plain http to another machine (a key would cross the network in the clear).
    static std::optional<std::string> endpoint(std::string_view address, std::string_view fallback,
                                               std::string_view suffix, std::string_view already);
    // The text shown for a reply other than 200.
    static std::string failure(int status, std::string_view body, Language language);

private:
    struct Running;
    void refreshKey();
    void changed();
    std::optional<std::string> key() const;
    void reap();

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    std::shared_ptr<KeychainHost> m_keychain;
    std::function<void(std::function<void()>)> m_background;
    std::shared_ptr<const base::HttpClient> m_http;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    Provider m_provider = Provider::anthropic;
    std::string m_model;
    std::string m_baseURL;
    bool m_hasKey = false;

    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::list<std::shared_ptr<Running>> m_running;
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_checks;
};

} // namespace pelmora
