// SPDX-License-Identifier: MIT
#include "panes/SettingsFeature.h"

#include "panes/About.h"
#include "panes/SettingsPane.h"

#include "actions/AIService.h"
#include "assistant/MindCard.h"
#include "assistant/MindHost.h"
#include "host/DefaultsStore.h"
#include "host/LinkOpener.h"
#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/PanelDumps.h"
#include "phonelink/CloudCard.h"
#include "updates/Updater.h"

#include <QObject>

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

QWidget* makeSettingsPane(AppModel& model) {
    SettingsPane::Cards cards;
    Suite& hub = model.hub();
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
    PanelDumps::add("about", [](const std::filesystem::path& folder) { return AboutRender::dumpNow(folder); });
}

} // namespace pelmora
