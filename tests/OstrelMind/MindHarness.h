// SPDX-License-Identifier: MIT
#pragma once

// The conversation engine over the plan executor's harness (a real secure runtime with function
// tools, a journal, the event bus and virtual time), a real context graph, memory store, session
// memory and router, and model backends that answer from scripts.

#include "GraphHarness.h"

#include <OstrelMind/Mind.h>

#include <OstrelContext/ContextGraph.h>
#include <OstrelMemory/MemoryStore.h>
#include <OstrelMemory/SessionMemory.h>
#include <OstrelRouter/NeuralRouter.h>

#include <deque>
#include <functional>

namespace ostrel {
inline void PrintTo(const MindEvent& event, std::ostream* out) { *out << event.debugText(); }
} // namespace ostrel

namespace ostrel::testing {

// One scripted reply: the events, then the error that ends the stream (none: it ends well), or
// a reply that waits until the request is stopped.
struct Script {
    std::vector<ChatEvent> events;
    std::optional<OstrelError> error;
    bool hang = false;
};

// Answers each chat with the next script; keeps the requests.
class ScriptedBackend final : public ModelBackend {
public:
    ScriptedBackend(std::string id, std::vector<ModelProfile> profiles);
    const std::string& id() const override { return m_id; }
    std::vector<ModelProfile> models() const override { return m_profiles; }
    EventStream<ChatEvent> chat(const ChatRequest& request, const std::string& model,
                                std::stop_token linked) const override;
    std::set<std::string> loaded() const override { return {}; }
    void release() const override;

    void script(Script script);
    std::vector<ChatRequest> requests() const;
    std::vector<std::string> models_asked() const;
    int releases() const;
    // Waits (ten seconds at most) until `count` chats have begun.
    bool waitChats(std::size_t count) const;

private:
    std::string m_id;
    std::vector<ModelProfile> m_profiles;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::deque<Script> m_scripts;
    mutable std::vector<ChatRequest> m_requests;
    mutable std::vector<std::string> m_models;
    mutable int m_releases = 0;
};

ModelProfile localProfile(std::string id, std::string backend, double quality = 0.8);

class MindTest : public GraphTest {
protected:
    MindTest();
    ~MindTest() override;

    // A new engine with the given backends and configuration.
    void build(std::vector<std::shared_ptr<ModelBackend>> backends, MindConfiguration configuration = {});
    static MindRequest request(std::string prompt, MindRequest::Mode mode, std::string task = "task-1");
    // Every event until the stream ends, and how it ended.
    static std::pair<std::vector<MindEvent>, Result<void>> collect(EventStream<MindEvent> stream);
    static std::vector<std::string> kinds(const std::vector<MindEvent>& events);

    static Script says(std::string text, std::string finish = "stop");
    static Script calls(std::vector<ToolCallRequest> calls, std::string text = {});

    std::shared_ptr<ContextGraph> context;
    std::shared_ptr<MemoryStore> memory;
    std::shared_ptr<SessionMemory> sessions;
    std::shared_ptr<NeuralRouter> router;
    std::shared_ptr<ScriptedBackend> backend;
    std::unique_ptr<Mind> mind;
    ResourceState resources;
};

} // namespace ostrel::testing
