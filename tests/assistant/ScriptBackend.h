// SPDX-License-Identifier: MIT
#pragma once

// A model for the assistant's tests: each chat gets the reply its script gives (text pieces, a
// failure, or a wait until the chat is stopped), and the backend keeps every request it saw.

#include <OstrelMind/ModelBackend.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmora::test {

class ScriptBackend final : public ostrel::ModelBackend {
public:
    struct Reply {
        std::vector<std::string> pieces;
        std::optional<ostrel::OstrelError> error; // ends the chat with this instead of finishing
        bool hang = false;                        // waits until the chat is stopped
    };
    using Script = std::function<Reply(const ostrel::ChatRequest&)>;

    ScriptBackend(std::string id, ostrel::ModelProfile::Locality locality, Script script)
        : m_id(std::move(id)), m_script(std::move(script)) {
        ostrel::ModelProfile profile;
        profile.id = m_id + ":model";
        profile.backend = m_id;
        profile.model = "model";
        profile.title = m_id == "test" ? "Pieces" : m_id;
        profile.locality = locality;
        profile.contextTokens = 32768;
        profile.maxOutputTokens = 4096;
        profile.tools = true;
        profile.json = true;
        profile.quality = 0.8;
        profile.tokensPerSecond = 50;
        profile.memoryGB = 1;
        m_profile = profile;
    }
    // Answers every chat with the same pieces (or waits, with hang).
    static std::shared_ptr<ScriptBackend> saying(std::vector<std::string> pieces, bool hang = false) {
        return std::make_shared<ScriptBackend>("test", ostrel::ModelProfile::Locality::local,
                                               [pieces, hang](const ostrel::ChatRequest&) {
                                                   return Reply{pieces, std::nullopt, hang};
                                               });
    }

    const std::string& id() const override { return m_id; }
    std::vector<ostrel::ModelProfile> models() const override { return {m_profile}; }
    const ostrel::ModelProfile& profile() const { return m_profile; }
    std::set<std::string> loaded() const override { return {}; }
    int calls() const { return m_calls.load(); }
    std::vector<ostrel::ChatRequest> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    ostrel::EventStream<ostrel::ChatEvent> chat(const ostrel::ChatRequest& request, const std::string&,
                                                std::stop_token linked) const override {
        ++m_calls;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(request);
        }
        const Reply reply = m_script(request);
        auto [stream, sink] = ostrel::EventStream<ostrel::ChatEvent>::make(linked);
        for (const auto& piece : reply.pieces)
            sink.push(ostrel::ChatEvent::text(piece));
        if (reply.hang) {
            auto held = std::make_shared<ostrel::EventSink<ostrel::ChatEvent>>(std::move(sink));
            std::thread([held, linked] {
                while (!linked.stop_requested() && !held->stopRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                held->finish(ostrel::OstrelError::cancelled());
            }).detach();
        } else if (reply.error) {
            sink.finish(*reply.error);
        } else {
            sink.push(ostrel::ChatEvent::finished("stop"));
            sink.finish();
        }
        return std::move(stream);
    }

private:
    std::string m_id;
    Script m_script;
    ostrel::ModelProfile m_profile;
    mutable std::atomic<int> m_calls{0};
    mutable std::mutex m_mutex;
    mutable std::vector<ostrel::ChatRequest> m_seen;
};

} // namespace pelmora::test
