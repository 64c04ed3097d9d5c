// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/InfillBackend.h>
#include <OstrelMind/LocalModel.h>
#include <OstrelMind/LocalModelRuntime.h>
#include <OstrelMind/Wire.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel {

// The backend of the local models: each chat asks the runtime for the model's server and then
// speaks chat completions to it; code models also fill in code through the server's /infill.
// Immutable; all state lives in the shared runtime.
class LlamaCppBackend final : public InfillBackend {
public:
    LlamaCppBackend(std::shared_ptr<LocalModelRuntime> runtime, std::vector<LocalModel> models,
                    std::shared_ptr<const HTTPTransport> transport);

    const std::string& id() const override { return m_id; }
    // The profile of each model whose file exists now, in catalogue order.
    std::vector<ModelProfile> models() const override;
    EventStream<ChatEvent> chat(const ChatRequest& request, const std::string& model,
                                std::stop_token linked = {}) const override;
    Result<void> prepare(const std::string& model) const override;
    void release() const override;
    std::set<std::string> loaded() const override;

    // The code models (LocalModel::fills) whose file exists now.
    std::vector<ModelProfile> infillModels() const override;
    Result<std::string> infill(const InfillRequest& request, const std::string& model,
                               std::stop_token stop = {}) const override;

    // The server's root with "infill" for an API root one component below it.
    static std::string infillAddress(const std::string& base);

    static constexpr std::chrono::seconds infillTimeout{30};

private:
    const LocalModel* find(const std::string& model) const;

    std::string m_id = "local";
    std::shared_ptr<LocalModelRuntime> m_runtime;
    std::vector<LocalModel> m_catalog;
    std::shared_ptr<const HTTPTransport> m_transport;
};

} // namespace ostrel
