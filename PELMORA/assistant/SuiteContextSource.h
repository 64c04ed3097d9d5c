// SPDX-License-Identifier: MIT
#pragma once

#include "assistant/MindTools.h"

#include <OstrelContext/ContextSource.h>

#include <memory>
#include <string>

namespace pelmora {

// Feeds the engine's context graph with the suite's own state: which coding agents work on
// which project, and what is playing. Pushes nothing; every refresh restates the whole picture
// as three replaces (agents, calendar, media). Names and titles come from outside, so the nodes
// are marked untrusted and reach a model only as data.
class SuiteContextSource final : public ostrel::ContextSource {
public:
    explicit SuiteContextSource(std::shared_ptr<const MindHub> hub) : m_hub(std::move(hub)) {}

    std::string name() const override { return "pelmora.suite"; }
    std::vector<ostrel::ContextDelta> refresh() override;

private:
    std::shared_ptr<const MindHub> m_hub;
};

} // namespace pelmora
