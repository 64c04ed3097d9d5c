// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ModelBackend.h>
#include <OstrelMind/Wire.h>

#include <Base/HttpClient.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The backend of the Anthropic Messages API: one streamed POST per chat, read as server-sent
// events. Keeps nothing between calls; thinking and tool-use blocks travel back in the messages.
class AnthropicBackend final : public ModelBackend {
public:
    // Gives the key when a request is built; nothing or "" means none. Called from any thread.
    using KeyFunction = std::function<std::optional<std::string>()>;

    // `base`: the API root, or a full address whose path already ends in "/messages".
    AnthropicBackend(std::string id, std::string base, KeyFunction key, std::vector<ModelProfile> profiles,
                     std::shared_ptr<const HTTPTransport> transport);

    const std::string& id() const override { return m_id; }
    std::vector<ModelProfile> models() const override { return m_profiles; }
    EventStream<ChatEvent> chat(const ChatRequest& request, const std::string& model,
                                std::stop_token linked = {}) const override;

    // The HTTP request of one chat, or why none can be sent.
    Result<base::HttpRequest> makeRequest(const ChatRequest& request, const std::string& model) const;
    // The "messages" of the body for the chat's non-system messages.
    static JSONArray messages(const std::vector<ChatMessage>& messages);

private:
    std::string m_id;
    std::string m_base;
    KeyFunction m_key;
    std::vector<ModelProfile> m_profiles;
    std::shared_ptr<const HTTPTransport> m_transport;
};

} // namespace ostrel
