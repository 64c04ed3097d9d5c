// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ModelBackend.h>
#include <OstrelMind/Wire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The backend of the chat-completions interface that many providers publish in one shape: one
// streamed POST per chat, read as server-sent events. What a server accepts is told by Features.
class OpenAICompatibleBackend final : public ModelBackend {
public:
    // What one server accepts; an option set over a 64-bit raw value.
    struct Features {
        std::int64_t rawValue = 0;

        static constexpr std::int64_t jsonSchemaBit = 1;
        static constexpr std::int64_t streamUsageBit = 2;
        static constexpr std::int64_t repeatPenaltyBit = 4;
        static constexpr std::int64_t echoReasoningBit = 8;
        static constexpr std::int64_t noTemperatureBit = 16;

        static constexpr Features none() { return {0}; }
        // A forced shape goes as a JSON-schema response format (else a plain JSON object).
        static constexpr Features jsonSchema() { return {jsonSchemaBit}; }
        // The server reports token usage at the end of the stream.
        static constexpr Features streamUsage() { return {streamUsageBit}; }
        // The repetition controls of llama.cpp servers.
        static constexpr Features repeatPenalty() { return {repeatPenaltyBit}; }
        // Earlier reasoning goes back as "reasoning_content".
        static constexpr Features echoReasoning() { return {echoReasoningBit}; }
        // Never send a temperature.
        static constexpr Features noTemperature() { return {noTemperatureBit}; }
        static constexpr Features standard() { return {jsonSchemaBit | streamUsageBit}; }

        constexpr bool contains(Features other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr Features operator|(Features other) const { return {rawValue | other.rawValue}; }
        constexpr bool operator==(const Features&) const = default;
    };

    // Gives the key when a request is built; nothing or "" means none. Called from any thread.
    using KeyFunction = std::function<std::optional<std::string>()>;

    // `base`: the API root (a path ending in "/v1", say), or a full address whose path already
    // ends in "/chat/completions". `headers` go with every request, replacing fields of the same
    // name. `keyRequired`: a request without a key is refused before anything is sent.
    OpenAICompatibleBackend(std::string id, std::string base, KeyFunction key, std::vector<ModelProfile> profiles,
                            Features features, std::map<std::string, std::string> headers, bool keyRequired,
                            std::shared_ptr<const HTTPTransport> transport);

    const std::string& id() const override { return m_id; }
    std::vector<ModelProfile> models() const override { return m_profiles; }
    EventStream<ChatEvent> chat(const ChatRequest& request, const std::string& model,
                                std::stop_token linked = {}) const override;

    Result<base::HttpRequest> makeRequest(const ChatRequest& request, const std::string& model) const;
    // One message as the "messages" array holds it.
    static JSONValue message(const ChatMessage& message, bool echoReasoning);

private:
    std::string m_id;
    std::string m_base;
    KeyFunction m_key;
    std::vector<ModelProfile> m_profiles;
    Features m_features;
    std::map<std::string, std::string> m_headers;
    bool m_keyRequired;
    std::shared_ptr<const HTTPTransport> m_transport;
};

} // namespace ostrel
