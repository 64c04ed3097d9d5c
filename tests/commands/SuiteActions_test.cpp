// SPDX-License-Identifier: MIT
#include "commands/SuiteActions.h"

#include "actions/ActionEngine.h"
#include "spine/Language.h"
#include "voice/VoiceCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Every hook records its call.
struct ActionRecorder {
    std::vector<std::string> log;
    std::vector<IslandNotice> notices;
    std::optional<SuiteActions::OutputDevice> output = SuiteActions::OutputDevice{"Speakers", std::nullopt};

    SuiteActions::Effects effects() {
        SuiteActions::Effects e;
        const auto say = [this](std::string what) { return [this, what] { log.push_back(what); }; };
        e.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        e.addTimer = [this](double minutes) { log.push_back("timer " + std::to_string(static_cast<int>(minutes))); };
        e.openIsland = [this](IslandTab tab) { log.push_back(tab == IslandTab::agents ? "island agents" : "island camera"); };
        e.openSettings = say("settings");
        e.openClipboard = say("clipboard");
        e.openCommandBar = say("command bar");
        e.toggleIsland = say("island");
        e.musicToggle = say("music toggle");
        e.musicNext = say("music next");
        e.runPrograms = [this](std::vector<std::vector<std::string>> tries) {
            std::string line = "run";
            for (const auto& command : tries) {
                line += " |";
                for (const auto& word : command)
                    line += " " + word;
            }
            log.push_back(line);
        };
        e.toggleDarkMode = say("dark");
        e.capture = [this](const std::string& mode) { log.push_back("capture " + mode); };
        e.toggleRecording = say("record");
        e.toggleShelf = say("shelf");
        e.currentOutput = [this] { return output; };
        e.setOutputMuted = [this](bool muted) {
            log.push_back(muted ? "mute" : "unmute");
            output->muted = muted;
        };
        e.cycleOutput = say("next output");
        e.toggleMics = say("mics");
        e.openContext = say("context");
        e.openAutomations = say("automations");
        e.toggleQuickPanel = say("quick");
        e.toggleLid = say("lid");
        e.snap = [this](const std::string& layout) { log.push_back("snap " + layout); };
        return e;
    }
};

TEST(SuiteActions, TheCatalogueInOrder) {
    const auto list = SuiteActions::all(SuiteActions::Effects{});
    std::vector<std::string> ids;
    for (const auto& action : list)
        ids.push_back(action.id);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "capture.area", "capture.window", "capture.screen", "capture.record", "clipboard.open",
                       "shelf.open", "sound.mute", "sound.output", "mic.mute", "display.off", "screen.lock",
                       "command.open", "context.open", "automations.open", "quick.panel", "music.toggle",
                       "music.next", "island.toggle", "island.agents", "camera.mirror", "dark.mode", "lid.awake",
                       "settings.open", "timer.1", "timer.5", "timer.10", "timer.25", "window.left", "window.right",
                       "window.maximize", "window.center", "window.nextDisplay", "window.restore"}));
    for (const auto& action : list) {
        EXPECT_TRUE(action.isInstant()) << action.id;
        EXPECT_EQ(action.accepts, std::set<ActionInput>{ActionInput::none}) << action.id;
        EXPECT_FALSE(action.symbol.empty()) << action.id;
        EXPECT_FALSE(action.keywords.empty()) << action.id;
        for (Language language : {Language::en, Language::ru, Language::uk, Language::fr})
            EXPECT_FALSE(action.title.text(language).empty()) << action.id;
    }
    EXPECT_EQ(list[23].keywords, (std::vector<std::string>{"timer", "таймер", "1"}));
    EXPECT_EQ(list[0].symbol, "rectangle.dashed");
    EXPECT_EQ(list[32].symbol, "rectangle.split.2x1");
}

TEST(SuiteActions, LookupAndTitles) {
    setCurrentLanguage(Language::en);
    EXPECT_TRUE(SuiteActions::action("timer.5"));
    EXPECT_FALSE(SuiteActions::action("timer.3"));
    EXPECT_FALSE(SuiteActions::action(""));
    EXPECT_EQ(SuiteActions::title(*SuiteActions::action("timer.5")), "Timer 5 min");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(SuiteActions::title(*SuiteActions::action("timer.25")), "Minuteur 25 min");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(SuiteActions::title(*SuiteActions::action("window.center")), "По центру");
    // "timer." with anything but a whole number keeps its title's plain text.
    ActionDefinition odd = *SuiteActions::action("timer.1");
    for (const char* id : {"timer.", "timer.x", "timer.1.5"}) {
        odd.id = id;
        EXPECT_EQ(SuiteActions::title(odd), "Таймер %d хв") << id;
    }
    setCurrentLanguage(Language::en);
}

TEST(SuiteActions, EachActionReachesItsEffect) {
    ActionRecorder recorder;
    const auto list = SuiteActions::all(recorder.effects());
    const std::map<std::string, std::string> expected{
        {"capture.area", "capture selection"},
        {"capture.window", "capture window"},
        {"capture.screen", "capture screen"},
        {"capture.record", "record"},
        {"clipboard.open", "clipboard"},
        {"shelf.open", "shelf"},
        {"sound.output", "next output"},
        {"mic.mute", "mics"},
        {"display.off", "run | xset dpms force off"},
        {"screen.lock", "run | loginctl lock-session | xdg-screensaver lock"},
        {"command.open", "command bar"},
        {"context.open", "context"},
        {"automations.open", "automations"},
        {"quick.panel", "quick"},
        {"music.toggle", "music toggle"},
        {"music.next", "music next"},
        {"island.toggle", "island"},
        {"island.agents", "island agents"},
        {"camera.mirror", "island camera"},
        {"dark.mode", "dark"},
        {"lid.awake", "lid"},
        {"settings.open", "settings"},
        {"window.left", "snap left"},
        {"window.nextDisplay", "snap nextDisplay"},
        {"window.restore", "snap restore"},
    };
    for (const auto& [id, effect] : expected) {
        recorder.log.clear();
        EXPECT_TRUE(ActionEngine::perform(id, list)) << id;
        EXPECT_EQ(recorder.log, std::vector<std::string>{effect}) << id;
    }
    EXPECT_FALSE(ActionEngine::perform("nope", list));
}

TEST(SuiteActions, TimersAddACountdownAndPostTheirNotice) {
    setCurrentLanguage(Language::en);
    ActionRecorder recorder;
    EXPECT_TRUE(ActionEngine::perform("timer.10", SuiteActions::all(recorder.effects())));
    EXPECT_EQ(recorder.log, std::vector<std::string>{"timer 10"});
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].symbol, "timer");
    EXPECT_EQ(recorder.notices[0].title, "Timer 10 min");
    EXPECT_EQ(recorder.notices[0].style, IslandNotice::Style::success);
    EXPECT_DOUBLE_EQ(recorder.notices[0].duration, 1.8);
}

TEST(SuiteActions, MuteFlipsTheOutputAndSaysSo) {
    setCurrentLanguage(Language::en);
    ActionRecorder recorder;
    const auto list = SuiteActions::all(recorder.effects());
    // Unknown counts as sounding: it is muted and the notice says "Off".
    ActionEngine::perform("sound.mute", list);
    ActionEngine::perform("sound.mute", list);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"mute", "unmute"}));
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_EQ(recorder.notices[0].title, "Off");
    EXPECT_EQ(recorder.notices[0].symbol, "speaker.slash.fill");
    EXPECT_EQ(recorder.notices[1].title, "Speakers");
    EXPECT_EQ(recorder.notices[1].symbol, "speaker.wave.2.fill");
    EXPECT_DOUBLE_EQ(recorder.notices[1].duration, 1.6);
    // No device: nothing at all.
    recorder.output.reset();
    recorder.log.clear();
    ActionEngine::perform("sound.mute", list);
    EXPECT_TRUE(recorder.log.empty());
}

TEST(SuiteActions, MissingFeaturesDoNothing) {
    for (const auto& action : SuiteActions::all(SuiteActions::Effects{}))
        EXPECT_NO_THROW(action.run()) << action.id;
}

// A request that names one of the suite's places parses to the id of the action that opens it.
TEST(SuiteActions, VoiceRequestsNameTheirPlacesActions) {
    ActionRecorder recorder;
    const auto list = SuiteActions::all(recorder.effects());
    const std::pair<std::string, std::string> requests[] = {
        {"open the settings", "settings"},
        {"открой буфер обмена", "clipboard"},
        {"покажи полку", "shelf"},
        {"ouvre le miroir", "island camera"},
        {"відкрий агентів", "island agents"},
        {"open favourites", "quick"},
    };
    for (const auto& [request, effect] : requests) {
        const VoiceCommand command = VoiceCommand::parse(request);
        ASSERT_EQ(command.kind, VoiceCommand::Kind::pelmora) << request;
        recorder.log.clear();
        EXPECT_TRUE(ActionEngine::perform(command.text, list)) << request << ": " << command.text;
        EXPECT_EQ(recorder.log, std::vector<std::string>{effect}) << request;
    }
}

} // namespace
