// SPDX-License-Identifier: MIT
#include "app/FeatureSetup.h"

#include "assistant/MindCard.h"
#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "assistant/MindRender.h"
#include "clipboard/ClipboardSuite.h"
#include "island/ExpandedIsland.h"
#include "island/FeatureHub.h"
#include "island/IslandAgents.h"
#include "island/IslandPanel.h"
#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelController.h"
#include "panel/PanelDumps.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelmora {

void installFeatures() {
    // The main panel's controller comes from its own area, which builds on the spine.
    pelmora::PanelController::install();
    // The island's window and pointer tracking come from its views, which build on the spine.
    pelmora::IslandPanel::install();
    // The agents tab comes from the agents' own views.
    pelmora::ExpandedIsland::addTab(pelmora::IslandTab::agents,
                                    [](pelmora::FeatureHub& suite, pelmora::IslandModel&, QWidget* parent) -> QWidget* {
                                        return pelmora::IslandAgents::forSuite(suite, suite.loop(), parent);
                                    });
    // The clipboard history comes before the assistant, whose tools read it.
    pelmora::ClipboardSuite::install();
    // The assistant builds on the main panel's catalogue and the hub.
    pelmora::MindHost::install();
    // The assistant's pictures need no window: the dump may run before any feature starts.
    PanelDumps::add("assistant", [](const std::filesystem::path& folder) { return MindRender::dump(folder); });
    // Until the settings pane brings its cards, the pane holds the assistant's card alone.
    if (!PaneViews::has(Pane::settings))
        PaneViews::add(Pane::settings, [](AppModel& model) -> QWidget* {
            MindHost* host = MindHost::shared();
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(14, 14, 14, 14);
            if (host)
                column->addWidget(new MindCard(model.loop(), model.hub().settings, *host, MindCard::desktop()));
            column->addStretch(1);
            scroll->setWidget(page);
            return scroll;
        });
    // Its window comes after the host, which it talks to.
    pelmora::MindPanel::install();
}

} // namespace pelmora
