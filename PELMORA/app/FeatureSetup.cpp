// SPDX-License-Identifier: MIT
#include "app/FeatureSetup.h"

#include "assistant/MindCard.h"
#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "assistant/MindRender.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardSuite.h"
#include "clipboard/Shelf.h"
#include "clipboard/ShelfPanel.h"
#include "island/ExpandedIsland.h"
#include "island/FeatureHub.h"
#include "island/IslandAgents.h"
#include "island/IslandPanel.h"
#include "media/MediaFeature.h"
#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelController.h"
#include "panel/PanelDumps.h"
#include "host/DefaultsStore.h"

#include <QVBoxLayout>

namespace pelmora {

namespace {

class PaneMindHost : public QObject {
public:
    explicit PaneMindHost(RunLoop& loop) {
        MindHost::Hosts hosts{loop, defaults, Paths::fromEnvironment()};
        hosts.mayStart = [] { return false; };
        host = std::make_unique<MindHost>(std::move(hosts));
    }
    ~PaneMindHost() override { host.reset(); }
    MemoryDefaults defaults;
    std::unique_ptr<MindHost> host;
};

} // namespace

void installFeatures() {
    // The clipboard panel's picture comes first of the features' and draws sample entries only.
    PanelDumps::add("clipboard", [](const std::filesystem::path& folder) { return pelmora::ClipboardPanel::dump(folder); });
    // The main panel's controller comes from its own area, which builds on the spine.
    pelmora::PanelController::install();
    // The island's window and pointer tracking come from its views, which build on the spine.
    pelmora::IslandPanel::install();
    // The agents tab comes from the agents' own views.
    pelmora::ExpandedIsland::addTab(pelmora::IslandTab::agents,
                                    [](pelmora::FeatureHub& suite, pelmora::IslandModel&, QWidget* parent) -> QWidget* {
                                        return pelmora::IslandAgents::forSuite(suite, suite.loop(), parent);
                                    });
    // The lyrics service goes into the hub's slot, following the now-playing feed's tracks.
    pelmora::MediaFeature::install();
    // The rendered panels' hub never starts: the home tab's sample lyrics come before the island draws.
    PanelDumps::add("lyrics", [](const std::filesystem::path&) {
        if (FeatureHub* hub = FeatureHub::shared())
            MediaFeature::previewInto(*hub);
        return true;
    });
    // The shelf comes before the island's views, which show it, and before the clipboard suite,
    // whose panel shows it and the assistant, whose tool adds to it.
    pelmora::Shelf::install();
    PanelDumps::add("shelf", [](const std::filesystem::path& folder) { return pelmora::ShelfPanel::dump(folder); });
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
            // The panel scrolls its panes itself; a scroll view of the pane's own would cut the
            // card at a height of its own choosing.
            auto* page = new QWidget;
            page->setAttribute(Qt::WA_TranslucentBackground);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(14, 14, 14, 14);
            // Pictures never start the hub, and so have no assistant: a host of the pane's own
            // stands in, one that never starts an engine.
            PaneMindHost* own = nullptr;
            if (!host) {
                own = new PaneMindHost(model.loop());
                host = own->host.get();
            }
            column->addWidget(new MindCard(model.loop(), model.hub().settings, *host, MindCard::desktop()));
            column->addStretch(1);
            // Made the page's last child, so it goes after the card that uses it.
            if (own)
                own->setParent(page);
            return page;
        });
    // Its window comes after the host, which it talks to.
    pelmora::MindPanel::install();
}

} // namespace pelmora
