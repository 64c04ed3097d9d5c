// SPDX-License-Identifier: MIT
#include "panes/SettingsFeature.h"

#include "panes/About.h"
#include "panes/SettingsPane.h"

#include "actions/AIService.h"
#include "assistant/MindCard.h"
#include "assistant/LocalModels.h"
#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "host/DefaultsStore.h"
#include "host/LinkOpener.h"
#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelDumps.h"
#include "panel/Suite.h"
#include "phonelink/CloudCard.h"
#include "photos/PhotoModel.h"
#include "photos/PhotoSearch.h"
#include "updates/Updater.h"
#include "updates/WhatsNew.h"
#include "updates/WhatsNewView.h"

#include <QObject>

#include <algorithm>

namespace pelmora {

namespace {

// Pictures never start the hub, and so have no assistant: a host of the pane's own stands in,
// one that never starts an engine.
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

AppModel* hubModel() {
    auto* suite = dynamic_cast<Suite*>(FeatureHub::shared());
    return suite ? suite->app() : nullptr;
}

// Selects a pane and shows the main panel; nothing when the model is gone.
void openPane(Pane pane) {
    if (AppModel* app = hubModel()) {
        app->select(pane);
        if (app->onShow)
            app->onShow();
    }
}

void assistantOn() {
    if (FeatureHub* hub = FeatureHub::shared(); hub && !hub->settings.assistant.get())
        hub->settings.assistant = true;
}

// Where the release notes' buttons lead.
WhatsNew::Links whatsNewLinks() {
    WhatsNew::Links links;
    links.assistant = [] {
        assistantOn();
        if (MindPanel* panel = MindPanel::shared())
            panel->open();
    };
    links.features = [] { openPane(Pane::features); };
    links.updates = [] { openPane(Pane::settings); };
    links.downloadModel = [] {
        assistantOn();
        if (MindHost* host = MindHost::shared())
            host->downloadRecommended();
        openPane(Pane::features);
    };
    links.downloadPhotoModel = [] {
        if (PhotoSearch* search = PhotoSearch::shared())
            search->installModel();
        openPane(Pane::settings);
    };
    // Where no package is published there is nothing to download: the note offers no button.
    links.photoModelInstalled = [] { return PhotoModel::installed() || PhotoModel::source().url.empty(); };
    links.about = [] { About::shared().show(); };
    links.modelInstalled = [] {
        const auto installed = LocalModels::installed(LocalModels::folders(Paths::fromEnvironment()));
        return std::any_of(installed.begin(), installed.end(),
                           [](const auto& model) { return model.id == LocalModels::recommendedID; });
    };
    links.panda = [] {
        FeatureHub* hub = FeatureHub::shared();
        return hub ? hub->settings.islandPanda.get() : true;
    };
    return links;
}

QWidget* makeSettingsPane(AppModel& model) {
    SettingsPane::Cards cards;
    Suite& hub = model.hub();
    // The account card promises the cloud's updates only to a build that takes them.
    CloudCard::setUpdatesHere([] {
        const Updater* updater = Updater::shared();
        return updater && updater->configured();
    });
    cards.cloud = [&model, &hub]() -> QWidget* {
        return CloudCard::over(
            model.loop(), hub.cloud(), model.preview(),
            [&hub] {
                if (hub.showPairing)
                    hub.showPairing();
            },
            [](const std::string& url) { LinkOpener::open(url); });
    };
    cards.mind = [&model]() -> QWidget* {
        MindHost* host = MindHost::shared();
        PaneMindHost* own = nullptr;
        if (!host) {
            own = new PaneMindHost(model.loop());
            host = own->host.get();
        }
        auto* card = new MindCard(model.loop(), model.hub().settings, *host, MindCard::desktop());
        // A child of the card, made after it: it goes after the card that uses it.
        if (own)
            own->setParent(card);
        return card;
    };
    cards.ai = AIService::shared();
    cards.updater = Updater::shared();
    cards.about = [] { About::shared().show(); };
    cards.quit = [&model] {
        if (model.quit)
            model.quit();
    };
    return new SettingsPane(model, std::move(cards));
}

} // namespace

void SettingsFeature::install() {
    PaneViews::add(Pane::settings, makeSettingsPane);
    PaneViews::setAbout([] { About::shared().show(); });
    WhatsNew::setLinks(whatsNewLinks());
    // The What's New picture comes after the assistant's and before About's.
    PanelDumps::add("whats-new", [](const std::filesystem::path& folder) {
        WhatsNew* owner = WhatsNew::shared();
        return !owner || WhatsNewRender::dump(owner->loop(), folder, Updater::current());
    });
    PanelDumps::add("about", [](const std::filesystem::path& folder) { return AboutRender::dumpNow(folder); });
}

} // namespace pelmora
