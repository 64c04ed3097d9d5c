// SPDX-License-Identifier: MIT
// Runs and steps on virtual time: the order of the steps, progress in the island, the failure told
// once, the records; placeholders, the rename patterns and real files renamed and moved; the
// shortcut program run as a real child process.
#include "automations/AutomationEngine.h"

#include "actions/ActionEngine.h"
#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "island/LiveActivity.h"
#include "island/LiveActivityCenter.h"
#include "platform/Shell.h"
#include "spine/Language.h"
#include "spine/SuiteSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using SK = AutomationStep::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

AutomationStep step(SK kind, std::string text = {}, std::int64_t number = 35, bool flag = false) {
    AutomationStep s;
    s.kind = kind;
    s.text = std::move(text);
    s.number = number;
    s.flag = flag;
    return s;
}

std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

class AutomationRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-autorun-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        setCurrentLanguage(Language::en);
        fs::create_directories(root / "in");
        live.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        AutomationEngine::Hosts hosts{loop};
        hosts.store = root / "automations.json";
        hosts.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hosts.live = &live;
        hosts.settings = &settings;
        hosts.openLink = [this](const std::string& url) { links.push_back(url); };
        hosts.openApp = [](const std::string& id) { return id == "org.gnome.Nautilus"; };
        hosts.micMuted = [this] { return muted; };
        hosts.setMicMuted = [this](bool m) { muted = m; };
        hosts.outputs = [this]() -> std::optional<std::vector<std::string>> { return outputs; };
        hosts.selectOutput = [this](const std::string& name) { selected = name; };
        hosts.setVolume = [this](double v) { volume = v; };
        hosts.shelveFiles = [this](const std::vector<fs::path>& files) { shelved = files; };
        hosts.shortcuts = fs::path(PELMORA_SOURCE_DIR) / "PELMORA" / "automations" / "pelmora-shortcuts";
        hosts.shortcutSeconds = 2;
        engine = std::make_unique<AutomationEngine>(std::move(hosts));
    }
    void TearDown() override {
        engine.reset();
        std::error_code error;
        fs::remove_all(root, error);
        ::unsetenv("PELMORA_HOME");
    }

    Automation stored(std::vector<AutomationStep> steps, std::string name = "test") {
        Automation a;
        a.name = std::move(name);
        a.trigger.kind = AutomationTrigger::Kind::fileAdded;
        a.steps = std::move(steps);
        return engine->add(a);
    }
    AutomationEvent fileEvent(const fs::path& file) {
        AutomationEvent event;
        event.title = file.filename().string();
        event.files = {file};
        event.values["file"] = event.title;
        return event;
    }
    void touch(const fs::path& file) { std::ofstream(file) << "x"; }
    // Waits (in real time, for a child process) until the run is over.
    void finish(const QUuid& id) {
        for (int i = 0; i < 12000 && engine->running().contains(id); ++i) {
            loop.runPending();
            if (engine->running().contains(id))
                std::this_thread::sleep_for(milliseconds(5));
        }
        loop.runPending();
    }

    fs::path root;
    ManualRunLoop loop;
    LiveActivityCenter live{loop};
    SuiteSettings settings;
    std::unique_ptr<AutomationEngine> engine;
    std::vector<IslandNotice> notices;
    std::vector<std::string> links;
    bool muted = false;
    std::optional<std::vector<std::string>> outputs = std::vector<std::string>{"Built-in Speakers"};
    std::string selected;
    double volume = -1;
    std::vector<fs::path> shelved;
};

TEST_F(AutomationRunTest, StepsRunInOrderOnTheirOwnCopyOfTheEvent) {
    touch(root / "in" / "report.pdf");
    Automation a = stored({step(SK::renameFile, "{name} final"), step(SK::moveFile, (root / "out" / "pdf").string()),
                           step(SK::shelf), step(SK::notice, "{file} · {app}")});
    const AutomationEvent event = fileEvent(root / "in" / "report.pdf");
    engine->run(a, event);
    loop.runPending();
    EXPECT_TRUE(fs::exists(root / "out" / "pdf" / "report final.pdf"));
    EXPECT_FALSE(fs::exists(root / "in" / "report.pdf"));
    EXPECT_EQ(shelved, std::vector<fs::path>{root / "out" / "pdf" / "report final.pdf"});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "report final.pdf");
    EXPECT_EQ(notices[0].detail, "test");
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok);
    EXPECT_EQ(engine->history()[0].detail, "report.pdf");
    EXPECT_EQ(engine->items().front().runs, 1);
    EXPECT_TRUE(engine->items().front().lastRun);
}

TEST_F(AutomationRunTest, AFailingStepStopsTheRunAndIsToldOnce) {
    Automation a = stored({step(SK::notice, "first"), step(SK::renameFile, "x"), step(SK::notice, "never")});
    engine->run(a);
    loop.runPending();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "first");
    EXPECT_EQ(notices[1].style, IslandNotice::Style::warning);
    EXPECT_EQ(notices[1].title, "test");
    EXPECT_EQ(notices[1].detail, "Rename the file: No file to work on");
    EXPECT_DOUBLE_EQ(notices[1].duration, 5.0);
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_FALSE(engine->history()[0].ok);
    EXPECT_EQ(engine->history()[0].detail, "Rename the file: No file to work on");
    EXPECT_EQ(engine->items().front().runs, 1);
}

TEST_F(AutomationRunTest, ALongRunShowsItsProgressInTheIslandAfterAMoment) {
    touch(root / "in" / "a.txt");
    Automation a = stored({step(SK::wait, {}, 1), step(SK::moveFile, "relative/folder")});
    engine->run(a, fileEvent(root / "in" / "a.txt"));
    loop.runPending();
    loop.advance(milliseconds(449));
    EXPECT_TRUE(live.items().empty());
    loop.advance(milliseconds(1));
    ASSERT_EQ(live.items().size(), 1u);
    const auto activity = live.items().front();
    EXPECT_EQ(activity->title(), "test");
    EXPECT_EQ(activity->detail(), "Wait");
    EXPECT_EQ(activity->progress(), 0.0);
    loop.advance(seconds(1));
    loop.runPending();
    // The failure goes through the activity, which tells it; no second notice of the engine's own.
    EXPECT_EQ(activity->state(), LiveActivity::State::failed);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, "Move the file: Type the folder’s full path");
    EXPECT_TRUE(live.items().empty());
}

TEST_F(AutomationRunTest, AQuickRunShowsNoActivityAndNoNotice) {
    Automation a = stored({});
    engine->run(a);
    loop.runPending();
    loop.advance(seconds(1));
    EXPECT_TRUE(live.items().empty());
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok);
    EXPECT_EQ(engine->history()[0].detail, "");
}

TEST_F(AutomationRunTest, ASecondRunOfARunningAutomationIsRefusedAndOthersRunAlongside) {
    Automation a = stored({step(SK::wait, {}, 2)}, "a");
    Automation b = stored({step(SK::wait, {}, 1)}, "b");
    engine->run(a);
    engine->run(a);
    engine->run(b);
    loop.runPending();
    EXPECT_EQ(engine->running().size(), 2u);
    loop.advance(seconds(3));
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 2u);
    EXPECT_EQ(engine->history()[0].name, "a");
    EXPECT_EQ(engine->history()[1].name, "b");
}

TEST_F(AutomationRunTest, AnAutomationDeletedMidRunIsRecordedButNotSaved) {
    Automation a = stored({step(SK::wait, {}, 1)});
    engine->run(a);
    loop.runPending();
    engine->remove(a.id);
    fs::remove(root / "automations.json");
    loop.advance(seconds(1));
    loop.runPending();
    EXPECT_EQ(engine->history().size(), 1u);
    EXPECT_FALSE(fs::exists(root / "automations.json"));
}

TEST_F(AutomationRunTest, TheHistoryKeepsThirtyNewestFirst) {
    Automation a = stored({});
    for (int i = 0; i < 31; ++i) {
        engine->run(a, AutomationEvent{std::to_string(i), {}, std::nullopt, {}});
        loop.runPending();
    }
    ASSERT_EQ(engine->history().size(), 30u);
    EXPECT_EQ(engine->history().front().detail, "30");
    EXPECT_EQ(engine->history().back().detail, "1");
    EXPECT_EQ(engine->items().front().runs, 31);
}

TEST_F(AutomationRunTest, StepsThatFindNothingToDoSucceed) {
    outputs.reset();
    Automation a = stored({step(SK::sound, "NoSuchSound"), step(SK::setVolume, {}, 150), step(SK::switchOutput, "AirPods"),
                           step(SK::quitApp, "us.zoom.xos"), step(SK::feature, "noSuchFeature", 0, true),
                           step(SK::shelf), step(SK::muteMics), step(SK::muteMics)});
    engine->run(a);
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_TRUE(engine->history()[0].ok) << engine->history()[0].detail.value_or("");
    EXPECT_TRUE(muted);
    EXPECT_DOUBLE_EQ(volume, -1);
}

TEST(AutomationSound, TheAlertSoundsPlayTheirThemeSoundsAndUnknownOnesNothing) {
    ManualRunLoop loop;
    MemorySoundPlayer player(loop);
    std::vector<std::string> asked;
    AutomationEngine::Hosts hosts{loop};
    hosts.store = fs::temp_directory_path() / "pelmora-autosound-never-written.json";
    hosts.sounds = &player;
    hosts.soundFile = [&](std::string_view name) {
        asked.emplace_back(name);
        return fs::path(PELMORA_TEST_DATA) / "missing-on-purpose" / (std::string(name) + ".oga");
    };
    AutomationEngine engine(std::move(hosts));
    Automation a;
    a.name = "sounds";
    AutomationStep glass;
    glass.kind = SK::sound; // empty: "complete"
    // A name an earlier version stored still plays its sound.
    AutomationStep funk = glass;
    funk.text = "funk";
    AutomationStep bell = glass;
    bell.text = "Bell";
    AutomationStep unknown = glass;
    unknown.text = "Trumpet";
    a.steps = {glass, funk, bell, unknown};
    engine.run(a);
    loop.runPending();
    EXPECT_EQ(asked, (std::vector<std::string>{"complete", "window-attention", "bell"}));
    ASSERT_EQ(engine.history().size(), 1u);
    EXPECT_TRUE(engine.history()[0].ok);
}

TEST_F(AutomationRunTest, FeatureVolumeAndOutputs) {
    settings.islandLyrics = true;
    Automation a = stored({step(SK::feature, "islandLyrics", 0, false), step(SK::setVolume, {}, 150),
                           step(SK::setVolume, {}, -10), step(SK::unmuteMics)});
    muted = true;
    engine->run(a);
    loop.runPending();
    EXPECT_FALSE(settings.islandLyrics.get());
    EXPECT_DOUBLE_EQ(volume, 0.0);
    EXPECT_FALSE(muted);

    // An output that appears within about 3 s is found; one that never does fails after the tenth search.
    Automation b = stored({step(SK::switchOutput, "airpods")}, "switch");
    engine->run(b);
    loop.runPending();
    loop.advance(seconds(2));
    outputs->push_back("Jo's AirPods");
    loop.advance(seconds(1));
    loop.runPending();
    EXPECT_EQ(selected, "Jo's AirPods");
    EXPECT_TRUE(engine->history()[0].ok);
    Automation c = stored({step(SK::switchOutput, "Headset")}, "missing");
    engine->run(c);
    loop.runPending();
    loop.advance(seconds(4));
    loop.runPending();
    EXPECT_EQ(engine->history()[0].detail, "Switch sound output: “Headset” isn’t connected");
}

TEST_F(AutomationRunTest, LinksTakeTheSchemeFromThePersonAndEncodeTheValues) {
    struct Case {
        std::string text;
        std::optional<std::string> opened; // none: fails with "The link isn’t valid"
    };
    const std::vector<Case> cases{
        {"https://example.org/search?q={file}", "https://example.org/search?q=a%20b%26c%3Dd.pdf"},
        {"  mailto:me@example.org?subject={file}  ", "mailto:me@example.org?subject=a%20b%26c%3Dd.pdf"},
        {"{app}", std::nullopt},           // the scheme would come from a value
        {"plain words", std::nullopt},     // no scheme
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https://{file}", std::nullopt}, // the value cannot become a host
    };
    for (const Case& c : cases) {
        links.clear();
        Automation a = stored({step(SK::openURL, c.text)}, c.text);
        AutomationEvent event;
        event.values["file"] = "a b&c=d.pdf";
        event.values["app"] = "file:///etc/passwd";
        engine->run(a, event);
        loop.runPending();
        if (c.opened) {
            EXPECT_EQ(links, std::vector<std::string>{*c.opened}) << c.text;
        } else {
            EXPECT_TRUE(links.empty()) << c.text;
            EXPECT_EQ(engine->history()[0].detail, "Open a link: The link isn’t valid") << c.text;
        }
    }
}

TEST_F(AutomationRunTest, AppsAndActions) {
    Automation a = stored({step(SK::openApp, "org.gnome.Nautilus"), step(SK::openApp, "us.zoom.xos", 35, false)});
    a.steps[1].label = "Zoom";
    engine->update(a);
    engine->run(engine->items().front());
    loop.runPending();
    EXPECT_EQ(engine->history()[0].detail, "Open app: “Zoom” isn’t installed");
    Automation b = stored({step(SK::action, "no.such.action")}, "action");
    engine->run(b);
    loop.runPending();
    EXPECT_EQ(engine->history()[0].detail, "Run an action: That action no longer exists");
}

TEST_F(AutomationRunTest, TheShortcutProgramRunsThePersonsExecutablesByName) {
    const fs::path folder = root / "config" / "Shortcuts";
    fs::create_directories(folder);
    auto script = [&](const std::string& name, const std::string& body) {
        std::ofstream(folder / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(folder / name, fs::perms::owner_all);
    };
    script("Focus", "echo ran > \"$PELMORA_HOME/ran\"");
    script("Broken", "exit 3");
    script("Slow", "exec sleep 30");
    struct Case {
        std::string name;
        bool ok;
    };
    for (const Case& c : {Case{"  Focus ", true}, Case{"Broken", false}, Case{"Missing", false}, Case{"../Focus", false},
                          Case{"Slow", false}}) {
        Automation a = stored({step(SK::shortcut, c.name)}, c.name);
        engine->run(a);
        finish(a.id);
        ASSERT_FALSE(engine->history().empty());
        EXPECT_EQ(engine->history()[0].ok, c.ok) << c.name;
        if (!c.ok) {
            const auto first = c.name.find_first_not_of(' ');
            const std::string trimmed = c.name.substr(first, c.name.find_last_not_of(' ') - first + 1);
            EXPECT_EQ(engine->history()[0].detail, "Run a Shortcut: " + AutomationPhrases::noShortcut(trimmed));
        }
    }
    EXPECT_TRUE(fs::exists(root / "ran"));

    // "list" names the executables only, one a line.
    std::ofstream(folder / "notes.txt") << "not a shortcut";
    const auto listed = Shell::run(
        (fs::path(PELMORA_SOURCE_DIR) / "PELMORA" / "automations" / "pelmora-shortcuts").string(), {"list"}, 20);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 0);
    EXPECT_EQ(listed->text, "Broken\nFocus\nSlow\n");
}

TEST(AutomationFill, Placeholders) {
    struct Case {
        std::string text;
        std::map<std::string, std::string> values;
        std::string filled;
    };
    const std::vector<Case> cases{
        {"{file} · {app}", {{"file", "report.pdf"}}, "report.pdf"},
        {"{agent} · {project}", {{"agent", "Claude"}, {"project", ""}}, "Claude"},
        {"  {device} \u00B7 35%", {{"device", "AirPods"}}, "AirPods \u00B7 35%"},
        {"{FILE} and {x1}", {{"file", "a"}}, "{FILE} and {x1}"},
        {"{nothing}", {}, ""},
        {"{file}", {{"file", "{app}"}, {"app", "zoom"}}, "{app}"},
    };
    for (const Case& c : cases) {
        AutomationEvent event;
        event.values = c.values;
        EXPECT_EQ(AutomationEngine::fill(c.text, event), c.filled) << c.text;
    }
}

class AutomationRename : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-rename-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        setCurrentLanguage(Language::en);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    fs::path touch(const std::string& name) {
        std::ofstream(folder / name) << name;
        return folder / name;
    }
    std::vector<std::string> names(const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const auto& f : files)
            out.push_back(f.filename().string());
        return out;
    }
    fs::path folder;
    const std::chrono::system_clock::time_point when = utc(2025, 3, 7, 9, 5);
};

TEST_F(AutomationRename, PatternsGiveTheNamesTheySay) {
    struct Case {
        std::vector<std::string> files;
        std::string pattern;
        std::vector<std::string> renamed; // empty: fails with "Type a name"
    };
    const std::vector<Case> cases{
        {{"report.pdf"}, "  ", {"2025-03-07 report.pdf"}},
        {{"a.txt", "b.txt"}, "{name} {n}", {"a 1.txt", "b 2.txt"}},
        {{"photo.jpg"}, "{name}.{ext}", {"photo.jpg"}},
        {{"README"}, "{name} {time}", {"README 09.05"}},
        {{"x.pdf"}, "a/b {name}", {"a-b x.pdf"}},
        {{"y.pdf"}, "{file} {name}", {"{file} y.pdf"}},
        {{"Makefile"}, "{ext}", {}},
        {{"Make"}, "..", {}},
        // Leading dots would hide the file: they go, whatever made them.
        {{"x.pdf"}, "../../escaped {name}", {"-..-escaped x.pdf"}},
        {{"notes.txt"}, ".{name}", {"notes.txt"}},
        {{"Make"}, "...", {}},
        {{"long.txt"}, std::string(260, 'n'), {}},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> files;
        for (const auto& name : c.files)
            files.push_back(touch(name));
        auto result = AutomationEngine::rename(files, c.pattern, when);
        if (c.renamed.empty()) {
            ASSERT_FALSE(result) << c.pattern;
            EXPECT_EQ(result.error(), "Type a name");
        } else {
            ASSERT_TRUE(result) << c.pattern << ": " << result.error();
            EXPECT_EQ(names(result.value()), c.renamed) << c.pattern;
            for (const auto& f : result.value())
                EXPECT_TRUE(fs::exists(f)) << f;
        }
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path(), error);
    }
}

TEST(AutomationRenamePattern, KnowsWhenItWouldHideFiles) {
    for (const char* hides : {"../{name}", ".{name}", "  .x", ".."})
        EXPECT_TRUE(AutomationEngine::hidesFiles(hides)) << hides;
    for (const char* shows : {"{date} {name}", "", "a.{name}", "{name}."})
        EXPECT_FALSE(AutomationEngine::hidesFiles(shows)) << shows;
}

TEST_F(AutomationRename, ATakenNameGetsTheNextFreeOneAndNothingIsReplaced) {
    touch("2025-03-07 report.pdf");
    const fs::path file = touch("report.pdf");
    auto result = AutomationEngine::rename({file}, "", when);
    ASSERT_TRUE(result);
    EXPECT_EQ(names(result.value()), std::vector<std::string>{"2025-03-07 report 2.pdf"});
    std::ifstream kept(folder / "2025-03-07 report.pdf");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "2025-03-07");
}

TEST(AutomationFeatureKey, SwitchesOfTheCatalogueOnly) {
    SuiteSettings settings;
    EXPECT_EQ(AutomationEngine::featureKey(settings, "islandLyrics"), &settings.islandLyrics);
    EXPECT_EQ(AutomationEngine::featureKey(settings, "noSuchFeature"), nullptr);
    EXPECT_EQ(AutomationEngine::featureKey(settings, ""), nullptr);
}

TEST(AutomationPhrasesText, FourLanguages) {
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(AutomationPhrases::noDevice("AirPods"), "« AirPods » n’est pas connecté");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(AutomationPhrases::noApp("Zoom"), "«Zoom» не установлено");
    setCurrentLanguage(Language::en);
    EXPECT_EQ(AutomationPhrases::noShortcut("Focus"),
              "Shortcut “Focus” didn’t run. Check its name in the Shortcuts folder.");
}

} // namespace
} // namespace pelmora
