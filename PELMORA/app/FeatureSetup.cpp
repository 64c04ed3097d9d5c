// SPDX-License-Identifier: MIT
#include "app/FeatureSetup.h"
#include "app/MediaPreview.h"
#include "app/ScriptedControl.h"
#include "app/VoiceFeature.h"
#include "app/WidgetLinks.h"

#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "assistant/MindRender.h"
#include "automations/AutomationEngine.h"
#include "browser/BrowserFeature.h"
#include "calls/CallsFeature.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardSuite.h"
#include "clipboard/DiskImageInstaller.h"
#include "clipboard/Shelf.h"
#include "clipboard/ShelfPanel.h"
#include "commands/CommandsSuite.h"
#include "faceunlock/FaceSetup.h"
#include "faceunlock/FaceSetupRender.h"
#include "faceunlock/FaceUnlock.h"
#include "faceunlock/LockIslandWindow.h"
#include "island/ExpandedIsland.h"
#include "island/FeatureHub.h"
#include "island/IslandAgents.h"
#include "island/IslandPanel.h"
#include "island/IslandRenders.h"
#include "media/MediaFeature.h"
#include "panes/AutomationsFeature.h"
#include "panes/SettingsFeature.h"
#include "panes/SoundPane.h"
#include "panes/SystemFeature.h"
#include "panes/ToolsPane.h"
#include "panes/WallpaperCard.h"
#include "panel/AppModel.h"
#include "panel/PanelController.h"
#include "panel/PanelDumps.h"
#include "panel/Suite.h"
#include "photos/PhotoSearch.h"
#include "sound/SoundExtras.h"
#include "system/PowerProbe.h"
#include "voice/VoiceRender.h"
#include "voice/VoiceViews.h"
#include "updates/WidgetFeed.h"
#include "windows/WindowsSuite.h"

#include <unistd.h>

namespace pelmora {

namespace {

CallTabLinks callTabLinks() {
    CallTabLinks links;
    links.soundOff = [](FeatureHub& hub) {
        auto* calls = CallsFeature::of(hub);
        return calls && calls->actions().callSoundOff();
    };
    links.toggleSound = [](FeatureHub& hub) {
        if (auto* calls = CallsFeature::of(hub))
            calls->actions().toggleCallSound();
    };
    links.openApp = [](FeatureHub& hub) {
        if (auto* calls = CallsFeature::of(hub))
            calls->actions().openCallApp();
    };
    links.action = [](FeatureHub& hub, CallControls::Action action, std::function<void()> done) {
        if (auto* calls = CallsFeature::of(hub))
            calls->actions().callAction(action, std::move(done));
        else if (done)
            done();
    };
    links.audio = [](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    };
    return links;
}

} // namespace

void installFeatures() {
    // The voice assistant first: the hub runs shutdown steps in the order they were added, and it
    // must stop listening and speaking before the features it uses go (the assistant host among them).
    pelmora::VoiceFeature::install();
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
    // The now-playing source and the lyrics service go into the hub's slots, the lyrics following
    // the source's tracks; the music stage reads the adapter from the panel model's snapshot, the
    // sound outputs through the sound feature and the display's holders from logind.
    MediaFeature::StageLinks stageLinks;
    stageLinks.onAdapter = [](FeatureHub& hub) -> std::optional<bool> {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? std::optional(suite->app()->currentSnapshot().battery.onAdapter) : std::nullopt;
    };
    stageLinks.output = [](FeatureHub& hub) {
        StageOutput output;
        output.current = [&hub]() -> std::optional<StageOutput::Device> {
            auto* suite = dynamic_cast<Suite*>(&hub);
            const auto current = suite && suite->app() ? suite->app()->audio().currentOutput() : std::nullopt;
            return current ? std::optional(StageOutput::Device{current->name, current->symbol}) : std::nullopt;
        };
        output.cycle = [&hub] {
            if (hub.cycleOutput)
                hub.cycleOutput();
        };
        return output;
    };
    stageLinks.displayHeldElsewhere = [] { return PowerProbe::displayHeldByOthers(long(::getpid())); };
    stageLinks.widgetsAvailable = [] { return WidgetFeed::containerWritable(); };
    pelmora::MediaFeature::install(std::move(stageLinks));
    // The widget feed's step follows the music stage's; it reads and opens the panel model's system
    // pane and previews the media area's stage.
    WidgetFeed::install(widgetFeedLinks());
    // The rendered panels' hub never starts: the home tab's sample track and lyrics come before
    // the island draws.
    addMediaPreview();
    // The sound extras follow the devices through the panel model's service, which the hub's
    // model owns; the hub holds no model while it only renders pictures.
    pelmora::SoundExtras::install([](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    });
    // The download watcher fills the hub's slot before the island's views, which show it.
    pelmora::BrowserFeature::install();
    // The calls feature (its calendar feed too, into the hub's slot before the island's views)
    // hears who records through the panel model's sound service, turns its detector's calls into
    // notices and hands its call buttons to the hub, which routes the microphone button there; the
    // pictures' hub, which never starts, gets a stand-in that shows the sample call.
    CallsFeature::Links callLinks;
    callLinks.audio = [](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    };
    callLinks.made = [](FeatureHub& hub, CallsFeature& feature) {
        if (auto* suite = dynamic_cast<Suite*>(&hub))
            suite->setCallButtons(&feature.actions());
    };
    // The island's call tab presses through the feature's call buttons.
    callLinks.tabs = callTabLinks();
    pelmora::CallsFeature::install(std::move(callLinks));
    PanelDumps::add("calls", [](const std::filesystem::path& folder) {
        FeatureHub* hub = FeatureHub::shared();
        if (hub)
            CallsFeature::previewInto(*hub);
        return !hub || CallsFeature::dumpTabs(*hub, folder);
    });
    // The shelf comes before the island's views, which show it, and before the clipboard suite,
    // whose panel shows it and the assistant, whose tool adds to it.
    pelmora::Shelf::install();
    PanelDumps::add("shelf", [](const std::filesystem::path& folder) { return pelmora::ShelfPanel::dump(folder); });
    // The island's notices whose texts run longest: a share nearby that could not go, and a disk
    // image's app offered and installed.
    PanelDumps::add("island-notices", [](const std::filesystem::path& folder) {
        FeatureHub* hub = FeatureHub::shared();
        return !hub || IslandRenders::writeNotices(*hub, folder, [] {
            std::vector<IslandNotice> all = pelmora::Shelf::shareNotices("Pixel 8 Pro");
            for (IslandNotice& notice : pelmora::DiskImageInstaller::sampleNotices("/home/anna"))
                all.push_back(std::move(notice));
            return all;
        });
    });
    // The clipboard history comes before the assistant, whose tools read it.
    pelmora::ClipboardSuite::install();
    // The window tools: the catalogue, the window switcher with its panel, snapping with its
    // footprint, the dock previews and the quit guard.
    pelmora::WindowsSuite::install();
    PanelDumps::add("switcher", [](const std::filesystem::path& folder) { return WindowsSuite::dump(folder); });
    PanelDumps::add("snap-preview", [](const std::filesystem::path& folder) { return pelmora::dumpSnapPreview(folder); });
    PanelDumps::add("window-tweaks", [](const std::filesystem::path& folder) { return WindowsSuite::dumpTweaks(folder); });
    // The command bar and the suite's own actions come after the clipboard, whose history they list.
    pelmora::CommandsSuite::install();
    PanelDumps::add("command-bar", [](const std::filesystem::path& folder) { return CommandsSuite::dump(folder); });
    PanelDumps::add("command-overlays", [](const std::filesystem::path& folder) { return CommandsSuite::dumpOverlays(folder); });
    // Face unlock follows its switch in the apply pass before the assistant's step.
    pelmora::FaceUnlock::install();
    // Its set-up window, which the service opens, and its row in the features pane.
    pelmora::FaceSetup::install();
    PanelDumps::add("face-setup", [](const std::filesystem::path& folder) { return FaceSetupRender::dump(folder); });
    // Its island above the lock screen, every phase.
    PanelDumps::add("lock-island", [](const std::filesystem::path& folder) { return pelmora::LockIslandWindow::dump(folder); });
    // The automations engine runs with the hub, before the assistant, whose tools reach it.
    pelmora::AutomationEngine::install();
    // Its tab in the main panel reads the engine the hub made.
    pelmora::AutomationsFeature::install();
    // Photo search's service comes before the assistant's card, which offers its model's
    // download; it indexes the folders the assistant may use.
    pelmora::PhotoSearch::install([] {
        return MindHost::shared() ? MindHost::shared()->folders() : std::vector<std::filesystem::path>{};
    });
    // The assistant builds on the main panel's catalogue and the hub.
    pelmora::MindHost::install();
    // The assistant's pictures need no window: the dump may run before any feature starts.
    PanelDumps::add("assistant", [](const std::filesystem::path& folder) { return MindRender::dump(folder); });
    // Its window comes after the host, which it talks to.
    pelmora::MindPanel::install();
    // The settings tab holds the assistant's card, so it comes after the host; the About pictures
    // come last of the dump's.
    pelmora::SettingsFeature::install();
    // The live wallpaper's card is the settings tab's fourth; its pictures follow the tab's.
    pelmora::WallpaperFeature::install();
    // The energy and system tabs read the panel model's power service, sampler and fans.
    pelmora::SystemFeature::install();
    // The sound tab reads the panel model's device service and the hub's mixer and sound extras.
    pelmora::SoundFeature::install();
    // The tools tab places the automations card first, so it comes after the automations engine.
    pelmora::ToolsFeature::install();
    // The voice's settings row joins its card; its picture follows the About pictures.
    pelmora::VoiceViews::install();
    PanelDumps::add("voice", [](const std::filesystem::path& folder) { return VoiceRender::dumpNow(folder); });
    // Scripted control listens last, once every feature it reaches is made.
    ScriptedControl::install();
}

} // namespace pelmora
