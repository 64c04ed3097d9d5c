// SPDX-License-Identifier: MIT
#pragma once

// The cloud model of the person's AI settings as one engine backend with one model profile.

#include "actions/AIService.h"

#include <OstrelMind/ModelBackend.h>
#include <OstrelMind/Wire.h>
#include <OstrelRouter/ModelProfile.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora::CloudModels {

// What the backend is made of: the AI settings at this moment and a way to read the key later.
struct Settings {
    AIService::Provider provider = AIService::Provider::anthropic;
    std::string model;
    std::string baseURL;
    bool ready = false; // a key is stored and the model is not blank
    std::function<std::optional<std::string>()> key;

    // The program's AI settings now; not ready without them.
    static Settings current();
};

// The backend (its model local when the address is on this computer), or nothing when the settings are not ready, the address does not read, or it is
// plain http to another machine (the key would cross the network in the clear).
std::shared_ptr<ostrel::ModelBackend> backend(const Settings& settings,
                                              std::shared_ptr<const ostrel::HTTPTransport> transport = nullptr);
std::shared_ptr<ostrel::ModelBackend> backend();

// The model's profile; a server on this computer (a loopback address) is a local model whatever
// the provider, so what stays on this computer may go to it.
ostrel::ModelProfile profile(AIService::Provider provider, const std::string& model, bool onThisComputer = false);

} // namespace pelmora::CloudModels
