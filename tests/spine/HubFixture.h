// SPDX-License-Identifier: MIT
#pragma once

#include "CurrentLanguage.h"
#include "../agents/AbsentReader.h"

#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"

#include "system/SystemHosts.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"
#include "host/MemorySoundPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::test {

// The panel model and its hub on virtual time, one store for the defaults and the settings,
// the application's bus name held in memory, sounds played into a log and a machine held in
// memory whose sampler runs on a queue of its own.
class HubFixture : public ::testing::Test {
protected:
    HubFixture() { SettingsDefaults::setStore(&store); }
    ~HubFixture() override {
        model.reset();
        SettingsDefaults::setStore(nullptr);
    }

    AppModel& makeModel(bool preview = false, std::vector<std::string> arguments = {"PELMORA"},
                        std::string version = "2.4.1") {
        model = std::make_unique<AppModel>(
            AppModel::Hosts{loop, store, &bus, std::move(arguments), std::move(version), &sounds, PELMORA_PANDA_CLIPS_DIR,
                            nullptr, [this](bool enabled, bool results) { hookSyncs.emplace_back(enabled, results); }, system.hosts(),
                            agentReaders},
            preview);
        return *model;
    }

    // The hub's agents: none installed, and no live sessions, unless a test says otherwise.
    std::function<AgentScanner::Parts()> agentReaders = [] {
        AgentScanner::Parts parts;
        for (AgentKind kind : kAllAgentKinds)
            (kind == AgentKind::ostrel ? parts.studio : parts.readers.emplace_back()) = std::make_unique<AbsentReader>(kind);
        parts.sessions = [] { return std::vector<ClaudeSessions::Live>{}; };
        return parts;
    };
    CurrentLanguage language{Language::en};
    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryAppBus bus;
    // Declared before the model, so it outlives the hub that plays through it.
    MemorySoundPlayer sounds{loop};
    // Every sync of Claude Code's hook entries the hub asked for: (enabled, results).
    std::vector<std::pair<bool, bool>> hookSyncs;
    ManualRunLoop queue;
    MemorySystemHosts system{queue};
    std::unique_ptr<AppModel> model;
};

} // namespace pelmora::test
