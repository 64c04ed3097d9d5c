// SPDX-License-Identifier: MIT
// The call controls: the label rules in four languages, the shortcut rows, the window choice,
// and the search, the press and the fallbacks over an application tree held in memory.
#include "calls/CallControls.h"
#include "calls/CallsFeature.h"
#include "island/BrowserPages.h"

#include "host/EventTapHost.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAccessibility.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Action = CallControls::Action;
using Outcome = CallControls::Outcome;

namespace {

TEST(CallLabelsTest, NormalisingALabel) {
    EXPECT_EQ(CallControls::normalize("  Turn off   microphone (⌘ + D) "), "turn off microphone");
    EXPECT_EQ(CallControls::normalize("Terminer l'appel"), "terminer l’appel");
    EXPECT_EQ(CallControls::normalize("Leave…"), "leave");
    EXPECT_EQ(CallControls::normalize("ВЫЙТИ..."), "выйти");
    EXPECT_EQ(CallControls::normalize(""), "");
}

TEST(CallLabelsTest, WhichLabelsAreWhichToggles) {
    struct Case {
        const char* label;
        bool micNative, micBrowser, camera;
    };
    const std::vector<Case> cases = {
        {"Mute", true, false, false},
        {"Unmute audio", true, false, false},
        {"Turn off microphone (⌘ + D)", true, true, false},
        {"Выключить микрофон", true, true, false},
        {"Увімкнути мікрофон", true, true, false},
        {"Désactiver le micro", true, true, false},
        {"Microphone settings", false, false, false},
        {"Select camera", false, false, false},
        {"Video effects", false, false, false},
        {"Record video", false, false, false},
        {"Stop video", false, false, true},
        {"Выключить камеру", false, false, true},
        {"Désactiver la caméra", false, false, true},
        {"De\xCC\x81sactiver la came\xCC\x81ra", false, false, true}, // decomposed accents
        {"Camera", false, false, false},
        {"Please turn off the microphone now thanks", false, false, false}, // seven words
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallControls::isMicToggle(c.label, false), c.micNative) << c.label;
        EXPECT_EQ(CallControls::isMicToggle(c.label, true), c.micBrowser) << c.label;
        EXPECT_EQ(CallControls::isCameraToggle(c.label), c.camera) << c.label;
    }
}

TEST(CallLabelsTest, HangUpLabelsAreWholeAndPerGroup) {
    const auto common = CallControls::phrases(Action::hangUp, "zoom");
    EXPECT_TRUE(CallControls::matches("Leave call", common));
    EXPECT_FALSE(CallControls::matches("Leave call now", common));
    EXPECT_TRUE(CallControls::matches("Terminer l'appel", common)) << "the straight apostrophe";
    EXPECT_TRUE(CallControls::matches("Quitter la re\xCC\x81union", common)) << "a decomposed accent";
    EXPECT_FALSE(CallControls::matches("End", common));
    EXPECT_TRUE(CallControls::matches("End", CallControls::phrases(Action::hangUp, "com.apple.FaceTime")));
    EXPECT_FALSE(CallControls::matches("Disconnect", CallControls::phrases(Action::hangUp, "com.apple.FaceTime")));
    EXPECT_TRUE(CallControls::matches("Disconnect", CallControls::phrases(Action::hangUp, "discord")));
    EXPECT_TRUE(CallControls::phrases(Action::microphone, "zoom").empty());
    EXPECT_EQ(common.size(), 24u);
}

TEST(CallLabelsTest, TheMicrophoneStateFromALabel) {
    const std::vector<std::pair<const char*, std::optional<bool>>> cases = {
        {"Unmute", true},           {"Unmute audio", true},         {"Turn on microphone", true},
        {"Включить микрофон", true}, {"Réactiver le micro", true},  {"Mute", false},
        {"Turn off microphone", false}, {"Désactiver le micro", false}, {"Вимкнути мікрофон", false},
        {"Microphone", std::nullopt},
    };
    for (const auto& [label, state] : cases)
        EXPECT_EQ(CallControls::micMutedFromLabel(label), state) << label;
}

TEST(CallLabelsTest, ShortcutRowsAreLinuxKeys) {
    using namespace InputFlags;
    EXPECT_EQ(CallControls::shortcut(Action::hangUp, "us.zoom.Zoom"), (CallControls::Shortcut{12, option, true}));
    // No microphone key: its effect could not be read back.
    for (const char* bundle : {"zoom", "discord", "com.microsoft.teams2", "chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default"})
        EXPECT_FALSE(CallControls::shortcut(Action::microphone, bundle)) << bundle;
    EXPECT_EQ(CallControls::shortcut(Action::camera, "chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default"),
              (CallControls::Shortcut{14, control, false}));
    EXPECT_EQ(CallControls::shortcut(Action::hangUp, "slack"), (CallControls::Shortcut{4, control | shift, false}));
    EXPECT_FALSE(CallControls::shortcut(Action::camera, "discord"));
    EXPECT_FALSE(CallControls::shortcut(Action::microphone, "signal-desktop"));
    EXPECT_TRUE(CallControls::closed("org.telegram.desktop"));
}

TEST(CallWindowTest, TheMeetingWindowIsChosen) {
    using W = CallControls::WindowFacts;
    const Size big{800, 600}, small{200, 80};
    struct Case {
        std::vector<W> windows;
        std::optional<std::size_t> chosen;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, "no windows"},
        {{W{5, "Zoom", big, true}}, 0, "only the main window: the first"},
        {{W{5, "Zoom", big, true}, W{3, "Zoom Meeting", big, true}}, 1, "the meeting window"},
        {{W{9, "Bar", small, true}, W{3, "Zoom Meeting", big, true}}, 1, "small windows never win"},
        {{W{9, "Meet", big, false}, W{3, "Zoom Meeting", big, true}}, 1, "nor non-standard ones"},
        {{W{3, "A", big, true}, W{7, "B", big, true}}, 1, "the higher number"},
        {{W{7, "A", big, true}, W{7, "B", big, true}}, 0, "equal numbers: the earlier"},
        {{W{std::nullopt, "A", big, true}, W{2, "B", big, true}}, 1, "no number counts as 0"},
        {{W{4, "A", big, true}, W{std::nullopt, "B", big, true}}, 0, "a window without a number never replaces"},
        {{W{4, std::nullopt, std::nullopt, true}}, 0, "no size: no candidate, the first"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallControls::callWindow(c.windows, std::string("Zoom")), c.chosen) << c.why;
}

TEST(CallTabsTest, CallPagesByAddress) {
    EXPECT_EQ(CallTabs::sites().size(), 16u);
    EXPECT_TRUE(CallTabs::holdsCall("https://meet.google.com/abc-defg-hij"));
    EXPECT_TRUE(CallTabs::holdsCall("https://us02web.zoom.us/j/123"));
    EXPECT_TRUE(CallTabs::holdsCall("https://discord.com/channels/1/2"));
    EXPECT_FALSE(CallTabs::holdsCall("https://discord.com/app"));
}

// The connected extensions as the bridge offers them: what they were asked, answered by the test.
class AskedPages final : public BrowserPages {
public:
    std::optional<std::string> page(const std::string&) const override { return std::nullopt; }
    void selectTab(const std::vector<std::string>& sites, std::function<void(bool)> done) override {
        asked.push_back(sites);
        answers.push_back(std::move(done));
    }
    std::vector<std::vector<std::string>> asked;
    std::vector<std::function<void(bool)>> answers;
};

TEST(CallTabsTest, TheTabIsAskedOfTheConnectedExtensionsByTheCallSites) {
    std::optional<bool> selected;
    CallTabs::select(nullptr, "google-chrome", [&](bool found) { selected = found; });
    EXPECT_EQ(selected, false) << "no bridge: no at once";
    AskedPages pages;
    std::size_t asked = 0;
    for (const bool found : {true, false}) {
        selected.reset();
        CallTabs::select(&pages, "google-chrome", [&](bool answer) { selected = answer; });
        ASSERT_EQ(pages.answers.size(), ++asked);
        EXPECT_EQ(pages.asked.back(), CallTabs::sites());
        EXPECT_FALSE(selected);
        pages.answers.back()(found);
        EXPECT_EQ(selected, found);
    }
}

// An application's tree in memory: windows with controls, a web page, a menu bar.
class CallTree {
public:
    static constexpr std::int32_t pid = 4242;
    MemoryAccessibility ax;
    MemoryAccessibility::NodeId app = ax.add(pid);
    std::vector<std::string> pressed;

    CallTree() { ax.setApplication(pid, app); }

    MemoryAccessibility::NodeId node(const std::string& role, const std::string& title = {}, bool presses = true) {
        const auto id = ax.add(pid);
        ax.node(id).attributes["AXRole"] = role;
        if (!title.empty())
            ax.node(id).attributes["AXTitle"] = title;
        if (presses)
            ax.node(id).actions["AXPress"] = [this, title] {
                pressed.push_back(title);
                return true;
            };
        return id;
    }
    void children(MemoryAccessibility::NodeId parent, const std::vector<MemoryAccessibility::NodeId>& list,
                  const char* attribute = "AXChildren") {
        AXValue::Array array;
        for (auto id : list)
            array.emplace_back(ax.element(id));
        ax.node(parent).attributes[attribute] = AXValue(std::move(array));
    }
};

// The tree in memory, each read of it taking `perRead` on the test's clock.
class SlowAccessibility final : public AccessibilityHost {
public:
    explicit SlowAccessibility(MemoryAccessibility& tree) : m_tree(tree) {}
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds perRead{0};

    bool trusted() override { return m_tree.trusted(); }
    AXElement systemWide() override { return m_tree.systemWide(); }
    AXElement application(std::int32_t pid) override {
        tick();
        return m_tree.application(pid);
    }
    std::optional<AXValue> value(const AXElement& element, std::string_view attribute) override {
        tick();
        return m_tree.value(element, attribute);
    }
    bool set(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        tick();
        return m_tree.set(element, attribute, value);
    }
    bool perform(const AXElement& element, std::string_view action) override {
        tick();
        return m_tree.perform(element, action);
    }
    std::optional<std::int32_t> pid(const AXElement& element) override { return m_tree.pid(element); }
    std::optional<std::uint32_t> windowNumber(const AXElement& element) override { return m_tree.windowNumber(element); }
    AXElement elementAt(Point at) override { return m_tree.elementAt(at); }
    bool activate(std::int32_t pid) override { return m_tree.activate(pid); }

private:
    void tick() { now += perRead; }
    MemoryAccessibility& m_tree;
};

class CallControlsTest : public ::testing::Test {
protected:
    void make(bool trusted = true) {
        tree.ax.isTrusted = trusted;
        CallControls::Hosts hosts{loop};
        hosts.controls = &slow;
        hosts.clock = [this] { return slow.now; };
        hosts.worker = [](std::function<void()> work) { work(); };
        hosts.findApp = [this](std::int32_t pid, const std::string&) -> std::optional<std::int32_t> {
            return running ? std::optional(pid) : std::nullopt;
        };
        hosts.bringForward = [this](std::int32_t pid, bool browser, const std::string& name) {
            events.push_back(std::string("forward ") + (browser ? "browser " : "") + std::to_string(pid) + " " + name);
            if (followsForward)
                front = pid;
        };
        hosts.activate = [this](std::int32_t pid) { events.push_back("activate " + std::to_string(pid)); };
        hosts.frontmost = [this] { return front; };
        hosts.tap = [this](const CallControls::Shortcut& keys) { events.push_back("key " + std::to_string(keys.key)); };
        hosts.selectTab = [this](const std::string& bundle, std::function<void(bool)> done) {
            events.push_back("tab " + bundle);
            tabAnswers.push_back(std::move(done));
        };
        hosts.logs = std::filesystem::path(logs.path().toStdString());
        hosts.ownPid = 1;
        hosts.confirmPause = 0ms;
        hosts.openTrees = openTrees;
        controls = std::make_shared<CallControls>(std::move(hosts));
    }

    std::optional<Outcome> run(Action action, const std::string& bundle, bool browser = false) {
        CallMonitor::Call call{bundle, "Call app", std::nullopt, browser, loop.now()};
        call.pid = CallTree::pid;
        std::optional<Outcome> outcome;
        controls->perform(action, call, [&](Outcome o) {
            EXPECT_FALSE(outcome) << "one answer";
            outcome = o;
        });
        loop.runPending();
        loop.advance(2s);
        return outcome;
    }

    std::string log() const {
        std::ifstream in(logs.path().toStdString() + "/call-controls.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ManualRunLoop loop;
    CallTree tree;
    SlowAccessibility slow{tree.ax};
    QTemporaryDir logs;
    bool running = true;
    bool followsForward = true;
    std::optional<std::int32_t> front = 77;
    std::vector<std::string> events;
    std::function<void()> openTrees;
    // The answers still owed to the call controls' choices of a tab.
    std::vector<std::function<void(bool)>> tabAnswers;
    std::shared_ptr<CallControls> controls;
};

TEST_F(CallControlsTest, NativeAndBrowserLabelsApartAndTheMenuBarLast) {
    const auto window = tree.node("AXWindow", "Meeting", false);
    const auto mute = tree.node("AXButton", "Mute");
    const auto page = tree.node("AXWebArea", "", false);
    const auto webMic = tree.node("AXButton", "Turn off microphone (Ctrl + D)");
    const auto bar = tree.node("AXMenuBar", "", false);
    const auto leaveItem = tree.node("AXMenuItem", "Leave meeting");
    tree.children(window, {page, mute});
    tree.children(page, {webMic});
    tree.children(bar, {leaveItem});
    tree.children(tree.app, {window}, "AXWindows");
    tree.ax.node(tree.app).attributes["AXMenuBar"] = AXValue(tree.ax.element(bar));
    make();
    EXPECT_EQ(controls->pressInApp(Action::microphone, CallTree::pid, "zoom", false), CallControls::Pressed::done);
    EXPECT_EQ(controls->pressInApp(Action::microphone, CallTree::pid, "google-chrome", true), CallControls::Pressed::done);
    EXPECT_EQ(tree.pressed, (std::vector<std::string>{"Mute", "Turn off microphone (Ctrl + D)"}))
        << "a plain Mute counts only outside a browser";
    EXPECT_EQ(controls->pressInApp(Action::hangUp, CallTree::pid, "slack", false), CallControls::Pressed::done);
    EXPECT_EQ(tree.pressed.back(), "Leave meeting");
    EXPECT_EQ(controls->pressInApp(Action::hangUp, CallTree::pid, "google-chrome", true), CallControls::Pressed::missing)
        << "no menu bar for a browser call";
    EXPECT_EQ(controls->micMuted(CallTree::pid, false), false);
    tree.ax.node(mute).attributes["AXTitle"] = std::string("Unmute");
    EXPECT_EQ(controls->micMuted(CallTree::pid, false), true) << "the same control, read again";
}

TEST_F(CallControlsTest, APageListsItsButtonsInOneCallElseItIsWalked) {
    const auto window = tree.node("AXWindow", "Meet", false);
    const auto page = tree.node("AXWebArea", "", false);
    const auto group = tree.node("AXGroup", "", false);
    const auto walked = tree.node("AXButton", "Turn off microphone");
    const auto listed = tree.node("AXCheckBox", "Turn off microphone (Ctrl + D)");
    tree.children(window, {page});
    tree.children(page, {group});
    tree.children(group, {walked});
    tree.children(tree.app, {window}, "AXWindows");
    make();
    struct Case {
        const char* what;
        std::optional<std::vector<MemoryAccessibility::NodeId>> answer;
        std::string pressed;
    };
    const std::vector<Case> cases = {
        {"the page's own search", std::vector{listed}, "Turn off microphone (Ctrl + D)"},
        {"an empty answer", std::vector<MemoryAccessibility::NodeId>{}, "Turn off microphone"},
        {"no search", std::nullopt, "Turn off microphone"},
    };
    for (const Case& c : cases) {
        if (c.answer)
            tree.children(page, *c.answer, "AXButtonsAndCheckBoxes");
        else
            tree.ax.node(page).attributes.erase("AXButtonsAndCheckBoxes");
        tree.pressed.clear();
        EXPECT_EQ(controls->pressInApp(Action::microphone, CallTree::pid, "google-chrome", true), CallControls::Pressed::done)
            << c.what;
        EXPECT_EQ(tree.pressed, std::vector<std::string>{c.pressed}) << c.what;
    }
}

TEST_F(CallControlsTest, TheMicrophoneReadOpensTheTreesFirst) {
    // A browser or Electron window whose tree is empty until the trees are asked for.
    const auto window = tree.node("AXWindow", "Huddle", false);
    tree.children(tree.app, {window}, "AXWindows");
    int asked = 0;
    openTrees = [&] {
        if (asked++ == 0)
            tree.children(window, {tree.node("AXButton", "Turn on microphone")});
    };
    make();
    EXPECT_EQ(controls->micMuted(CallTree::pid, true), true) << "read before any press";
    EXPECT_EQ(asked, 1);
}

TEST_F(CallControlsTest, ASlowApplicationEndsTheSearchInTime) {
    // Hundreds of elements before the control, in a window and in a page.
    const auto window = tree.node("AXWindow", "Meeting", false);
    const auto page = tree.node("AXWebArea", "", false);
    std::vector<MemoryAccessibility::NodeId> native, web;
    for (int i = 0; i < 400; ++i) {
        native.push_back(tree.node("AXGroup", "", false));
        web.push_back(tree.node("AXGroup", "", false));
    }
    native.push_back(tree.node("AXButton", "Mute"));
    web.push_back(tree.node("AXButton", "Turn off microphone"));
    tree.children(page, web);
    tree.children(tree.app, {window}, "AXWindows");
    make();
    const auto budget = 5s + 1s; // the search's time and the reads of the element in hand
    struct Case {
        const char* what;
        std::vector<MemoryAccessibility::NodeId> window;
        std::function<bool()> found;
    };
    const auto presses = [&](const char* bundle, bool browser) {
        return controls->pressInApp(Action::microphone, CallTree::pid, bundle, browser) == CallControls::Pressed::done;
    };
    const std::vector<Case> cases = {
        {"a window's walk", native, [&] { return presses("zoom", false); }},
        {"a page's walk", {page}, [&] { return presses("google-chrome", true); }},
        {"the labels dump", {page}, [&] {
             const auto lines = controls->dump(Action::hangUp, CallTree::pid, "zoom");
             return std::find(lines.begin(), lines.end(), "web AXButton\tTurn off microphone") != lines.end();
         }},
    };
    for (const Case& c : cases) {
        tree.children(window, c.window);
        slow.perRead = 0ms;
        EXPECT_TRUE(c.found()) << c.what << ": found when every read is quick";
        slow.perRead = 100ms;
        const auto start = slow.now;
        EXPECT_FALSE(c.found()) << c.what;
        EXPECT_LE(slow.now - start, budget) << c.what << ": ended at its time, not after every element";
        EXPECT_GE(slow.now - start, 5s) << c.what << ": looked for the whole time";
    }
}

TEST_F(CallControlsTest, ZoomsLeaveIsConfirmedOrLeftToThePerson) {
    const auto window = tree.node("AXWindow", "Zoom Meeting", false);
    const auto video = tree.node("AXButton", "Stop Video");
    const auto leave = tree.node("AXButton", "Leave");
    tree.children(window, {video, leave});
    tree.children(tree.app, {window}, "AXWindows");
    make();
    // Leave opens the confirmation only once pressed.
    tree.ax.node(leave).actions["AXPress"] = [this, window, video, leave] {
        tree.pressed.push_back("Leave");
        const auto confirm = tree.node("AXButton", "Leave Meeting");
        tree.children(window, {video, leave, confirm});
        return true;
    };
    EXPECT_EQ(controls->pressInApp(Action::hangUp, CallTree::pid, "zoom", false), CallControls::Pressed::done);
    EXPECT_EQ(tree.pressed, (std::vector<std::string>{"Leave", "Leave Meeting"}));

    tree.pressed.clear();
    tree.ax.node(leave).actions["AXPress"] = [this] {
        tree.pressed.push_back("Leave");
        return true;
    };
    tree.children(window, {video, leave});
    EXPECT_EQ(run(Action::hangUp, "zoom"), Outcome::confirmInApp);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app"})) << "brought forward for the person";
}

TEST_F(CallControlsTest, TheFallbacksByTheOrderOfAttempts) {
    tree.children(tree.app, {}, "AXWindows");
    make();
    // A shortcut is typed once the call app is in front, and the person goes back where they were.
    EXPECT_EQ(run(Action::camera, "zoom"), Outcome::done);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app", "key 9", "activate 77"}));
    // The microphone gets no key and no window moves: the suite mutes every microphone instead.
    events.clear();
    front = 77;
    EXPECT_EQ(run(Action::microphone, "zoom"), Outcome::notFound);
    EXPECT_TRUE(events.empty());
    EXPECT_NE(log().find("zoom microphone: nothing matched"), std::string::npos) << log();
    // Zoom's leave shortcut asks first.
    events.clear();
    front = 77;
    EXPECT_EQ(run(Action::hangUp, "zoom"), Outcome::confirmInApp);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app", "key 12"}));
    // The person switched away meanwhile: no key.
    events.clear();
    followsForward = false;
    front = 77;
    EXPECT_EQ(run(Action::camera, "zoom"), Outcome::openedApp);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app"}));
    EXPECT_EQ(run(Action::microphone, "zoom"), Outcome::notFound);
    // No shortcut: the log, and the app forward for camera and hang-up only.
    events.clear();
    EXPECT_EQ(run(Action::microphone, "signal-desktop"), Outcome::notFound);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(run(Action::camera, "signal-desktop"), Outcome::openedApp);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app"}));
    // Applications that accept no presses, no permission, an application that quit.
    events.clear();
    EXPECT_EQ(run(Action::microphone, "org.telegram.desktop"), Outcome::notFound);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(run(Action::hangUp, "org.telegram.desktop"), Outcome::inAppOnly);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app"}));
    running = false;
    events.clear();
    EXPECT_EQ(run(Action::microphone, "zoom"), Outcome::notFound);
    EXPECT_EQ(run(Action::hangUp, "zoom"), Outcome::openedApp);
    EXPECT_TRUE(events.empty()) << "no window moves";
}

TEST_F(CallControlsTest, WithoutAccessOnlyCameraAndHangUpActivateTheApp) {
    make(false);
    EXPECT_EQ(run(Action::microphone, "zoom"), Outcome::needsAccess);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(run(Action::camera, "zoom"), Outcome::needsAccess);
    EXPECT_EQ(events, (std::vector<std::string>{"activate 4242"}));
}

TEST_F(CallControlsTest, AMissWritesTheLabelsForThePersonAlone) {
    const auto window = tree.node("AXWindow", "Team call", false);
    const auto other = tree.node("AXButton", "Alice Example");
    const auto page = tree.node("AXWebArea", "", false);
    const auto web = tree.node("AXCheckBox", "Raise hand");
    tree.children(window, {other, page});
    tree.children(page, {web});
    tree.children(tree.app, {window}, "AXWindows");
    make();
    EXPECT_EQ(run(Action::microphone, "signal-desktop"), Outcome::notFound);
    const std::string text = log();
    EXPECT_NE(text.find("signal-desktop microphone: nothing matched"), std::string::npos) << text;
    EXPECT_NE(text.find("AXButton\tAlice Example"), std::string::npos) << text;
    EXPECT_NE(text.find("web AXCheckBox\tRaise hand"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(::stat((logs.path().toStdString() + "/call-controls.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CallControlsTest, ABrowserCallsTabIsChosenAndSearchedAgainElseTheFallback) {
    const auto window = tree.node("AXWindow", "Meet - Google Chrome", false);
    tree.children(window, {});
    tree.children(tree.app, {window}, "AXWindows");
    make();
    struct Case {
        const char* what;
        std::optional<bool> found; // none: no answer yet
        std::optional<Outcome> outcome;
        std::vector<std::string> events;
        std::vector<std::string> pressed;
    };
    const std::vector<Case> cases = {
        {"the call's tab shown", true, Outcome::done, {"tab google-chrome"}, {"Turn off camera"}},
        {"no tab of a call", false, Outcome::openedApp, {"tab google-chrome", "forward browser 4242 Call app"}, {}},
        {"the extension has not answered", std::nullopt, std::nullopt, {"tab google-chrome"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        tree.pressed.clear();
        tabAnswers.clear();
        tree.children(window, {});
        CallMonitor::Call call{"google-chrome", "Call app", std::nullopt, true, loop.now()};
        call.pid = CallTree::pid;
        std::optional<Outcome> outcome;
        controls->perform(Action::camera, call, [&](Outcome o) {
            EXPECT_FALSE(outcome) << "one answer";
            outcome = o;
        });
        loop.runPending();
        // The controls wait for the answer, however long the bridge takes to give it.
        loop.advance(10s);
        EXPECT_FALSE(outcome);
        ASSERT_EQ(tabAnswers.size(), 1u);
        if (c.found) {
            // The tab in front shows the call's page with its buttons.
            if (*c.found) {
                const auto page = tree.node("AXWebArea", "", false);
                const auto camera = tree.node("AXButton", "Turn off camera");
                tree.children(page, {camera});
                tree.children(window, {page});
            }
            tabAnswers.front()(*c.found);
            loop.runPending();
            loop.advance(2s);
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(tree.pressed, c.pressed);
    }
    // A call application of its own is never looked for in a browser's tabs.
    events.clear();
    EXPECT_EQ(run(Action::camera, "signal-desktop"), Outcome::openedApp);
    EXPECT_EQ(events, (std::vector<std::string>{"forward 4242 Call app"}));
}

} // namespace
