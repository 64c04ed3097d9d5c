// SPDX-License-Identifier: MIT
#include "app/AppMain.h"

#include "assistant/MindHost.h"
#include "island/ExpandedIsland.h"
#include "island/IslandAgents.h"

#include "assistant/MindPanel.h"
#include "island/IslandPanel.h"
#include "panel/PanelController.h"
#include "island/FeatureHub.h"

int main(int argc, char** argv) {
    // The main panel's controller comes from its own area, which builds on the spine.
    pelmora::PanelController::install();
    // The island's window and pointer tracking come from its views, which build on the spine.
    pelmora::IslandPanel::install();
    // The agents tab comes from the agents' own views.
    pelmora::ExpandedIsland::addTab(pelmora::IslandTab::agents,
                                    [](pelmora::FeatureHub& suite, pelmora::IslandModel&, QWidget* parent) -> QWidget* {
                                        return pelmora::IslandAgents::forSuite(suite, suite.loop(), parent);
                                    });
    // The assistant builds on the main panel's catalogue and the hub.
    pelmora::MindHost::install();
    // Its window comes after the host, which it talks to.
    pelmora::MindPanel::install();
    return pelmora::runMain(argc, argv);
}
