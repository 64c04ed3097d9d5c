// SPDX-License-Identifier: MIT
// The permission center on virtual time over permissions kept in memory, and the Linux host's
// login item and screen probe on real files and processes.
#include "panel/PermissionCenter.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"
#include "host/XdgPermissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusProcesses.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using State = PermissionState;

namespace {

class PermissionCenterTest : public ::testing::Test {
protected:
    ManualRunLoop loop;
    MemoryDefaults defaults;
    MemoryPermissions host;
    PermissionCenter center{loop, defaults, host};
    std::vector<bool> axChanges;

    void SetUp() override {
        center.onAccessibilityChange = [this](bool on) { axChanges.push_back(on); };
    }
};

TEST_F(PermissionCenterTest, FirstLaunchReadsNothingAskedYet) {
    center.refresh();
    loop.runPending();
    EXPECT_EQ(center.accessibility(), State::notDetermined);
    EXPECT_EQ(center.screen(), State::notDetermined);
    EXPECT_EQ(center.notifications(), State::notDetermined);
    EXPECT_EQ(center.login(), State::denied);
    EXPECT_TRUE(axChanges.empty());
}

TEST_F(PermissionCenterTest, ADismissedPromptReadsDeniedAndALaterGrantIsNoticedWithinASecond) {
    center.requestAccessibility();
    EXPECT_THAT(host.calls, ElementsAre("forget:Accessibility", "prompt"));
    EXPECT_EQ(defaults.boolean("axRequested"), true);
    EXPECT_EQ(center.accessibility(), State::denied);
    EXPECT_TRUE(center.polling()) << "waits for the grant with the panel closed";
    loop.advance(600s);
    host.trusted = true;
    loop.advance(1s);
    EXPECT_EQ(center.accessibility(), State::granted);
    EXPECT_THAT(axChanges, ElementsAre(true));
    loop.advance(1s);
    EXPECT_FALSE(center.polling()) << "granted and the panel closed: the poll ends";
}

TEST_F(PermissionCenterTest, TheWaitForAccessibilityEndsAfterFifteenMinutes) {
    center.requestAccessibility();
    loop.advance(901s);
    EXPECT_FALSE(center.polling());
    host.trusted = true;
    loop.advance(5s);
    EXPECT_EQ(center.accessibility(), State::denied);
}

TEST_F(PermissionCenterTest, RemovingTheGrantWhileOpenIsNoticedAndAlreadyTrustedOpensTheSettings) {
    host.trusted = true;
    center.startPolling();
    loop.advance(1s);
    EXPECT_THAT(axChanges, ElementsAre(true));
    host.trusted = false;
    loop.advance(1s);
    EXPECT_EQ(center.accessibility(), State::notDetermined);
    EXPECT_THAT(axChanges, ElementsAre(true, false));
    host.trusted = true;
    host.calls.clear();
    center.requestAccessibility();
    EXPECT_THAT(host.calls, ElementsAre("open:accessibility"));
}

TEST_F(PermissionCenterTest, OpenPanelPollsEverySecondWithAFullRefreshEveryFourth) {
    int notificationReads = 0;
    center.observe([&](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::login)
            ++notificationReads;
    });
    center.startPolling();
    host.login = LoginStatus::enabled;
    loop.advance(3s);
    EXPECT_EQ(center.login(), State::denied) << "ticks 1 to 3 read only the fast states";
    loop.advance(1s);
    EXPECT_EQ(center.login(), State::granted);
    EXPECT_EQ(center.polls(), 4);
    center.stopPolling();
    EXPECT_FALSE(center.polling());
}

TEST_F(PermissionCenterTest, AClosedPanelsTickStopsTheTimer) {
    center.startPolling();
    center.stopPolling();
    EXPECT_FALSE(center.polling());
    center.startPolling();
    loop.advance(1s);
    EXPECT_TRUE(center.polling());
}

TEST_F(PermissionCenterTest, AFreshProbeGrantsTheScreenAndASecondConfirmAnswersAtOnce) {
    host.holdProbes = true;
    host.probeAnswer = true;
    std::vector<bool> answers;
    center.confirmScreen([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(center.probing());
    center.confirmScreen([&](bool ok) { answers.push_back(ok); });
    EXPECT_THAT(answers, ElementsAre(false)) << "the second answers from the current state";
    host.answerProbes();
    loop.runPending();
    EXPECT_THAT(answers, ElementsAre(false, true));
    EXPECT_EQ(center.screen(), State::granted);
    EXPECT_THAT(host.calls, ElementsAre("probe"));
}

TEST_F(PermissionCenterTest, ARequestedScreenIsProbedAtMostEverySixSeconds) {
    center.requestScreenRecording();
    EXPECT_EQ(center.screen(), State::denied);
    center.refresh();
    loop.runPending();
    center.refresh();
    loop.runPending();
    loop.advance(7s);
    center.refresh();
    loop.runPending();
    EXPECT_THAT(host.calls, ElementsAre("forget:ScreenCapture", "screenRequest", "probe", "probe"));
}

TEST_F(PermissionCenterTest, NotificationsFollowTheSystemAndARefusalOpensTheSettings) {
    host.notification = NotificationAuthorization::denied;
    center.refresh();
    EXPECT_EQ(center.notifications(), State::notDetermined) << "the answer comes on the main loop";
    loop.runPending();
    EXPECT_EQ(center.notifications(), State::denied);
    std::vector<bool> answers;
    center.requestNotifications([&](bool ok) { answers.push_back(ok); });
    EXPECT_THAT(answers, ElementsAre(false));
    EXPECT_THAT(host.calls, ElementsAre("open:notifications"));

    host.notification = NotificationAuthorization::authorized;
    center.refresh();
    loop.runPending();
    EXPECT_EQ(center.notifications(), State::granted);
}

TEST_F(PermissionCenterTest, LoginItemWaitingForApprovalOpensTheListOnlyWhenTurningOn) {
    host.afterRegister = LoginStatus::requiresApproval;
    center.setLogin(true);
    EXPECT_EQ(center.login(), State::requiresApproval);
    EXPECT_THAT(host.calls, ElementsAre("register", "loginItems"));
    center.setLogin(false);
    EXPECT_EQ(center.login(), State::denied);
    EXPECT_THAT(host.calls, ElementsAre("register", "loginItems", "unregister"));
    host.registerError = "No room";
    center.setLogin(true);
    EXPECT_EQ(center.loginError(), "No room");
    EXPECT_EQ(center.login(), State::denied);
}

TEST_F(PermissionCenterTest, PreviewReadsGrantedAndAsksTheSystemNothing) {
    center.assumeGranted = true;
    center.refresh();
    loop.runPending();
    EXPECT_EQ(center.accessibility(), State::granted);
    EXPECT_EQ(center.screen(), State::granted);
    EXPECT_EQ(center.notifications(), State::notDetermined);
    EXPECT_EQ(center.login(), State::denied);
    EXPECT_TRUE(axChanges.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(PermissionCenterTest, LateAnswersAfterTheCenterIsGoneDoNothing) {
    auto late = std::make_unique<PermissionCenter>(loop, defaults, host);
    host.holdProbes = true;
    late->confirmScreen([](bool) { FAIL() << "the center is gone"; });
    late.reset();
    host.answerProbes();
    loop.runPending();
}

// --- the Linux host

class XdgPermissionsTest : public ::testing::Test {
protected:
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("pelmora-perm-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path script(const std::string& body) {
        std::filesystem::create_directories(root);
        const auto path = root / "probe";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST_F(XdgPermissionsTest, TheLoginItemIsAnAutostartEntryThatMarksALoginLaunch) {
    XdgPermissions host({"/opt/My \"PELMORA\"/PELMORA", root / "autostart", SessionAccess{true, true}, nullptr});
    EXPECT_EQ(host.loginStatus(), LoginStatus::notRegistered);
    EXPECT_EQ(host.registerLogin(), std::nullopt);
    EXPECT_EQ(host.loginStatus(), LoginStatus::enabled);
    std::ifstream in(root / "autostart" / "pelmora.desktop");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"/opt/My \\\\\"PELMORA\\\\\"/PELMORA\" --login-launch\n"), std::string::npos) << text;
    EXPECT_EQ(host.unregisterLogin(), std::nullopt);
    EXPECT_EQ(host.loginStatus(), LoginStatus::notRegistered);
}

TEST_F(XdgPermissionsTest, AnUnwritableAutostartFolderIsReportedAndAHiddenEntryIsOff) {
    std::filesystem::create_directories(root);
    std::ofstream(root / "autostart") << "a file where the folder should be";
    XdgPermissions host({"/usr/bin/PELMORA", root / "autostart", SessionAccess{true, true}, nullptr});
    const auto error = host.registerLogin();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(host.loginStatus(), LoginStatus::notRegistered);

    std::filesystem::remove(root / "autostart");
    XdgPermissions other({"/usr/bin/PELMORA", root / "autostart", SessionAccess{true, true}, nullptr});
    ASSERT_EQ(other.registerLogin(), std::nullopt);
    std::ofstream(root / "autostart" / "pelmora.desktop", std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(other.loginStatus(), LoginStatus::notRegistered);
}

TEST_F(XdgPermissionsTest, TheProbeIsYesOnlyForAPrintedOne) {
    struct Case {
        std::string body;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{"echo ' 1 '", true},
                                           {"echo 0", false},
                                           {"echo 1; echo 1", false},
                                           {"exit 3", false},
                                           {"echo 1; exit 9", true}}) {
        XdgPermissions host({script(c.body), root / "autostart", SessionAccess{}, nullptr});
        std::promise<bool> answer;
        host.probeScreen([&](bool ok) { answer.set_value(ok); });
        EXPECT_EQ(answer.get_future().get(), c.expected) << c.body;
    }
    XdgPermissions missing({root / "no-such-program", root / "autostart", SessionAccess{}, nullptr});
    std::promise<bool> answer;
    missing.probeScreen([&](bool ok) { answer.set_value(ok); });
    EXPECT_FALSE(answer.get_future().get());
}

TEST_F(XdgPermissionsTest, NotificationsAreGrantedWhileANotificationServerOwnsItsName) {
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const auto saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                                                                : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    XdgPermissions host({"", root, SessionAccess{true, true}, nullptr});
    const auto ask = [&] {
        std::optional<NotificationAuthorization> answer;
        host.notificationSettings([&](NotificationAuthorization a) { answer = a; });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!answer && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return answer;
    };
    EXPECT_EQ(ask(), NotificationAuthorization::notDetermined);
    {
        auto server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "notification-server");
        ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
        EXPECT_EQ(ask(), NotificationAuthorization::authorized);
        std::optional<bool> granted;
        host.requestNotifications([&](bool ok) { granted = ok; });
        // processEvents returns at once when nothing is queued: wait by the clock.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!granted && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(granted, true);
        server.unregisterService("org.freedesktop.Notifications");
    }
    QDBusConnection::disconnectFromBus("notification-server");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    const auto runtime = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                                         : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ask(), NotificationAuthorization::notDetermined) << "no bus at all";
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(XdgPermissionsTest, AnX11SessionGrantsAccessibilityAndScreen) {
    XdgPermissions x11({"", root, SessionAccess{true, true}, nullptr});
    EXPECT_TRUE(x11.accessibilityTrusted(false));
    EXPECT_TRUE(x11.screenPreflight());
    EXPECT_FALSE(x11.canProbe());
    XdgPermissions none({"", root, SessionAccess{}, nullptr});
    EXPECT_FALSE(none.accessibilityTrusted(true));
    // Each is exactly what the session offers.
    for (const SessionAccess access : {SessionAccess{true, false}, SessionAccess{false, true}}) {
        XdgPermissions host({"", root, access, nullptr});
        EXPECT_EQ(host.accessibilityTrusted(false), access.accessibility);
        EXPECT_EQ(host.accessibilityTrusted(true), access.accessibility);
        EXPECT_EQ(host.screenPreflight(), access.screen);
    }
}

} // namespace
