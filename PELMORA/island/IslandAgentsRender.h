// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentLauncher.h"
#include "agents/AgentMonitor.h"

#include "host/RunLoop.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace pelmora {

class FeatureHub;

// The agents tab drawn once from fixed sample agents, for the panel dump's
// "panels-island-agents.png". The samples stay in the monitor afterwards.
struct IslandAgentsRender {
    static constexpr const char* kFile = "panels-island-agents.png";

    static std::vector<AgentStatus> samples(AgentDate now);
    // The tab as a picture, 640 points wide, on black, at the given scale.
    static QImage image(RunLoop& loop, AgentMonitor& monitor, AgentLauncher& launcher, double scale = 2);
    // Writes the picture into the folder; false, with the reason on standard error, when it
    // could not be written.
    static bool dump(const std::filesystem::path& folder, RunLoop& loop, AgentMonitor& monitor, AgentLauncher& launcher);

    static constexpr const char* kComposerFile = "panels-agent-composer.png";
    // Writes the new-task composer with a sample task, 640 points wide on black at scale 2; the
    // launcher's draft is put back afterwards.
    static bool dumpComposer(const std::filesystem::path& folder, FeatureHub& suite, RunLoop& loop);
};

} // namespace pelmora
