// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>

#include <OstrelCore/EventStream.h>
#include <OstrelRouter/ModelProfile.h>

#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// The contract of one model provider. Implementations are immutable once made and may serve
// several chats at once, each with its own stream.
class ModelBackend {
public:
    virtual ~ModelBackend() = default;

    // The key the conversation engine keeps the backend under; every profile names it.
    virtual const std::string& id() const = 0;
    // The models offered now.
    virtual std::vector<ModelProfile> models() const = 0;
    // Returns at once; the reply streams while it is read, ending with finished or an
    // OstrelError. Dropping or cancelling the stream, or a stop of `linked`, stops the request.
    virtual EventStream<ChatEvent> chat(const ChatRequest& request, const std::string& model,
                                        std::stop_token linked = {}) const = 0;
    // Makes the named model ready. Cloud backends have nothing to do.
    virtual Result<void> prepare(const std::string& model) const
    {
        (void)model;
        return {};
    }
    // Gives back what the backend holds.
    virtual void release() const {}
    // Profile ids of the models ready now without load time.
    virtual std::set<std::string> loaded() const { return {}; }
};

} // namespace ostrel
