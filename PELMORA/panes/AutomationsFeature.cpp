// SPDX-License-Identifier: MIT
#include "panes/AutomationsFeature.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationsPane.h"
#include "automations/AutomationsPhrases.h"
#include "commands/SuiteActions.h"
#include "host/SoundTheme.h"
#include "panel/AppModel.h"
#include "panel/PaneViews.h"

#include <QObject>

#include <memory>

namespace pelmora {

namespace {

// The engine of a view whose program has none: nothing read, nothing written, nothing watched.
class OwnEngine : public QObject {
public:
    explicit OwnEngine(RunLoop& loop) {
        AutomationEngine::Hosts hosts{loop};
        hosts.inMemory = true;
        engine = std::make_unique<AutomationEngine>(std::move(hosts));
    }
    std::unique_ptr<AutomationEngine> engine;
};

} // namespace

QWidget* AutomationsFeature::makePane(AppModel& model) {
    AutomationEngine* engine = AutomationEngine::shared();
    OwnEngine* own = nullptr;
    if (!engine) {
        own = new OwnEngine(model.loop());
        engine = own->engine.get();
    }
    Suite& hub = model.hub();
    auto playing = std::make_shared<std::shared_ptr<Sound>>();
    FieldHosts hosts = FieldHosts::desktop(
        model.loop(),
        [&hub, playing](const std::string& name) {
            const auto file = SoundTheme::find(AutomationEngine::themedSound(name));
            if (file.empty())
                return;
            // Kept until the next one, so the clip is heard to its end.
            *playing = hub.sounds().load(file);
            if (*playing)
                (*playing)->play();
        },
        AutomationEngine::shortcutsProgram());
    hosts.outputs = [&model] {
        std::vector<std::string> names;
        for (const AudioEndpoint& output : model.audio().outputs())
            names.push_back(output.name);
        return names;
    };
    hosts.actionTitle = [](const ActionDefinition& action) { return SuiteActions::title(action); };
    AutomationsPane::Links links;
    links.settings = &hub.settings;
    links.changed = [&model] { model.subtitleChanged(); };
    auto* pane = new AutomationsPane(*engine, std::move(hosts), std::move(links));
    // A child of the pane, made before it: the pane lets go of the engine in its destructor,
    // before its children go.
    if (own)
        own->setParent(pane);
    return pane;
}

void AutomationsFeature::install() {
    PaneViews::add(Pane::automations, makePane);
    // Known before the tab's view is first made: the header reads it as the tab opens.
    AppModel::setLine(Pane::automations, [] {
        AutomationEngine* shared = AutomationEngine::shared();
        return AutomationsPreview::shared().subtitle(shared ? shared->items() : std::vector<Automation>{});
    });
}

} // namespace pelmora
