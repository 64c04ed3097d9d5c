// SPDX-License-Identifier: MIT
// The call controls against a real application on a private X server (openbox) and session bus:
// the buttons found and pressed through the accessibility bus in each language, the microphone
// state read from its label, a miss written to the log, and the meeting window brought forward.
#include "X11Session.h"

#include "calls/CallControls.h"
#include "calls/CallsFeature.h"

#include "platform/AX.h"
#include "platform/PlatformHosts.h"

#include "host/AtSpiAccessibility.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAccessibility.h"
#include "host/X11Display.h"
#include "host/X11Windows.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
using Action = CallControls::Action;

namespace {

X11Session* g_session = nullptr;

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::unique_ptr<TestProcess> callApp(const std::string& language) {
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    auto process = TestProcess::start({PELMORA_CALL_TEST_CLIENT, language}, env);
    if (!process)
        return nullptr;
    std::optional<std::string> line;
    until([&] { return (line = process->readLine(50ms)).has_value(); });
    return line == "ready" ? std::move(process) : nullptr;
}

// A GTK window, whose toolkit answers the bus's one-call search.
std::unique_ptr<TestProcess> gtkCallApp() {
    std::vector<std::string> env = g_session->env();
    env.push_back("GDK_BACKEND=x11");
    auto process = TestProcess::start({"/usr/bin/python3", std::string(PELMORA_SOURCE_DIR) + "/tests/calls/call_gtk_client.py"}, env);
    if (!process)
        return nullptr;
    const auto line = process->readLine(20s);
    return line == "ready" ? std::move(process) : nullptr;
}

std::string text(AccessibilityHost& host, const AXElement& element, const char* attribute) {
    const auto value = host.value(element, attribute);
    const std::string* string = value ? value->get<std::string>() : nullptr;
    return string ? *string : std::string();
}

// The application's first window as the bus lists it.
AXElement firstWindow(AccessibilityHost& host, std::int32_t pid) {
    const AXElement app = host.application(pid);
    const auto children = app ? host.value(app, "AXChildren") : std::nullopt;
    const auto* list = children ? children->get<AXValue::Array>() : nullptr;
    if (!list || list->empty())
        return nullptr;
    const AXElement* window = list->front().get<AXElement>();
    return window ? *window : nullptr;
}

class CallsX11Test : public ::testing::Test {
protected:
    std::shared_ptr<CallControls> controls() {
        CallControls::Hosts hosts{loop};
        hosts.controls = &accessibility;
        hosts.worker = [](std::function<void()> work) { work(); };
        hosts.logs = std::filesystem::path(logs.path().toStdString());
        return std::make_shared<CallControls>(std::move(hosts));
    }
    ManualRunLoop loop;
    AtSpiAccessibility accessibility{{}, 2000ms};
    QTemporaryDir logs;
};

TEST_F(CallsX11Test, TheButtonsAreFoundAndPressedInEachLanguage) {
    for (const std::string language : {"en", "ru", "uk", "fr"}) {
        auto app = callApp(language);
        ASSERT_TRUE(app) << language;
        auto calls = controls();
        // The application's tree reaches the bus a moment after its window shows.
        ASSERT_TRUE(until([&] { return calls->micMuted(app->pid(), false).has_value(); })) << language;
        EXPECT_EQ(calls->micMuted(app->pid(), false), false) << language;
        EXPECT_EQ(calls->pressInApp(Action::microphone, app->pid(), "slack", false), CallControls::Pressed::done)
            << language;
        const auto pressedMic = app->readLine(5s);
        ASSERT_TRUE(pressedMic) << language;
        EXPECT_NE(pressedMic->find("pressed "), std::string::npos);
        EXPECT_TRUE(until([&] { return calls->micMuted(app->pid(), false) == true; }, 5s))
            << language << ": the label now offers to unmute";
        EXPECT_EQ(calls->pressInApp(Action::camera, app->pid(), "slack", false), CallControls::Pressed::done) << language;
        const auto camera = app->readLine(5s);
        EXPECT_TRUE(camera && camera->find("settings") == std::string::npos && camera->find("Réglages") == std::string::npos)
            << camera.value_or("<none>");
        EXPECT_EQ(calls->pressInApp(Action::hangUp, app->pid(), "slack", false), CallControls::Pressed::done) << language;
        const auto leave = app->readLine(5s);
        ASSERT_TRUE(leave) << language;
        app->stop();
    }
}

TEST_F(CallsX11Test, AToolkitWithTheOneCallSearchListsItsButtonsAndCheckBoxes) {
    auto app = gtkCallApp();
    ASSERT_TRUE(app) << "the GTK client (python3-gi, gir1.2-gtk-3.0)";
    AXElement window;
    ASSERT_TRUE(until([&] { return (window = firstWindow(accessibility, app->pid())) != nullptr; }));
    const auto found = accessibility.value(window, "AXButtonsAndCheckBoxes");
    ASSERT_TRUE(found) << "GTK answers the search";
    const auto* list = found->get<AXValue::Array>();
    ASSERT_TRUE(list);
    std::vector<std::string> seen;
    for (const AXValue& item : *list)
        if (const AXElement* element = item.get<AXElement>())
            seen.push_back(text(accessibility, *element, "AXRole") + "\t" + text(accessibility, *element, "AXTitle"));
    EXPECT_EQ(seen, (std::vector<std::string>{"push button\tMute", "toggle button\tStop video", "check box\tRaise hand",
                                              "push button\tLeave call"}))
        << "every button and check box below the window, in the tree's order, nothing else";
}

TEST_F(CallsX11Test, AToolkitWithoutTheSearchIsWalked) {
    auto app = callApp("en");
    ASSERT_TRUE(app);
    AXElement window;
    ASSERT_TRUE(until([&] { return (window = firstWindow(accessibility, app->pid())) != nullptr; }));
    EXPECT_FALSE(accessibility.value(window, "AXButtonsAndCheckBoxes")) << "Qt has no such search";
    auto calls = controls();
    ASSERT_TRUE(until([&] { return calls->micMuted(app->pid(), false).has_value(); }));
}

TEST_F(CallsX11Test, AMissWritesTheApplicationsLabels) {
    auto app = callApp("en");
    ASSERT_TRUE(app);
    auto calls = controls();
    ASSERT_TRUE(until([&] { return calls->micMuted(app->pid(), false).has_value(); }));
    const auto lines = calls->dump(Action::hangUp, app->pid(), "signal-desktop");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("signal-desktop hang up: nothing matched"), std::string::npos);
    bool listed = false;
    for (const std::string& line : lines)
        listed = listed || line == "push button\tMicrophone settings";
    EXPECT_TRUE(listed);
}

TEST_F(CallsX11Test, TheMeetingWindowIsBroughtForward) {
    auto app = callApp("en");
    ASSERT_TRUE(app);
    auto display = X11Display::open(g_session->display());
    ASSERT_TRUE(display);
    X11Windows windows(display);
    PlatformHosts hosts;
    hosts.accessibility = &windows;
    ScopedPlatformHosts scoped(hosts);
    ASSERT_EQ(g_session->xdotoolOutput({"getactivewindow", "getwindowname"}), "Call app\n");
    // Through the controls' flow: no control answers and the application has no shortcut, so it
    // is brought forward by the call's name, which leaves its main window aside.
    MemoryAccessibility silent;
    CallControls::Hosts flow{loop};
    flow.controls = &silent;
    flow.worker = [](std::function<void()> work) { work(); };
    flow.findApp = [](std::int32_t pid, const std::string&) { return std::optional(pid); };
    flow.bringForward = &CallsFeature::bringForward;
    auto calls = std::make_shared<CallControls>(std::move(flow));
    CallMonitor::Call call{"signal-desktop", "Call app", std::nullopt, false, loop.now()};
    call.pid = app->pid();
    std::optional<CallControls::Outcome> outcome;
    calls->perform(Action::camera, call, [&](CallControls::Outcome o) { outcome = o; });
    loop.runPending();
    EXPECT_EQ(outcome, CallControls::Outcome::openedApp);
    EXPECT_TRUE(until([&] { return g_session->xdotoolOutput({"getactivewindow", "getwindowname"}) == "Weekly sync\n"; }, 10s))
        << g_session->xdotoolOutput({"getactivewindow", "getwindowname"});
}

TEST_F(CallsX11Test, TheMicrophoneSendsNoKeyAndMovesNoWindow) {
    auto app = callApp("en");
    ASSERT_TRUE(app);
    // The person's terminal is in front, as when they click the island's Mute.
    auto terminal = TestProcess::start({"xterm", "-title", "Notes"}, g_session->env());
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(until([&] { return g_session->xdotoolOutput({"getactivewindow", "getwindowname"}) == "Notes\n"; }, 10s));
    auto display = X11Display::open(g_session->display());
    ASSERT_TRUE(display);
    X11Windows windows(display);
    PlatformHosts hosts;
    hosts.accessibility = &windows;
    ScopedPlatformHosts scoped(hosts);
    // Wired as the feature wires it, with an application whose controls nobody can read.
    MemoryAccessibility silent;
    std::vector<std::string> taps;
    CallControls::Hosts flow{loop};
    flow.controls = &silent;
    flow.worker = [](std::function<void()> work) { work(); };
    flow.findApp = [](std::int32_t pid, const std::string&) { return std::optional(pid); };
    flow.bringForward = &CallsFeature::bringForward;
    flow.activate = [](std::int32_t pid) { AX::set(AX::app(pid), "AXFrontmost", AXValue::boolean(true)); };
    flow.frontmost = []() -> std::optional<std::int32_t> {
        const AXElement front = AX::element(AX::systemWide(), "AXFocusedApplication");
        return front ? AX::pid(front) : std::nullopt;
    };
    flow.tap = [&](const CallControls::Shortcut& keys) { taps.push_back(std::to_string(keys.key)); };
    flow.logs = std::filesystem::path(logs.path().toStdString());
    auto calls = std::make_shared<CallControls>(std::move(flow));
    CallMonitor::Call call{"zoom", "Zoom", std::nullopt, false, loop.now()};
    call.pid = app->pid();
    std::optional<CallControls::Outcome> outcome;
    calls->perform(Action::microphone, call, [&](CallControls::Outcome o) { outcome = o; });
    // The flow's pauses pass at the pace of the window manager.
    for (int step = 0; step < 40 && !outcome; ++step) {
        std::this_thread::sleep_for(50ms);
        loop.advance(50ms);
    }
    EXPECT_EQ(outcome, CallControls::Outcome::notFound) << "the suite mutes every microphone instead";
    EXPECT_TRUE(taps.empty()) << "no key for the call's window";
    EXPECT_EQ(g_session->xdotoolOutput({"getactivewindow", "getwindowname"}), "Notes\n");
    EXPECT_TRUE(until([&] { return std::filesystem::exists(logs.path().toStdString() + "/call-controls.txt"); }, 5s))
        << "the miss is logged";
    terminal->stop();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).starts_with("--gtest_list_tests"))
            return RUN_ALL_TESTS();
    QCoreApplication app(argc, argv);
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    g_session = session.get();
    const int result = RUN_ALL_TESTS();
    g_session = nullptr;
    return result;
}
