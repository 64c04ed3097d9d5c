// SPDX-License-Identifier: MIT
// One running copy, for real: copies of the built program on a private session bus, handing
// over, racing for the name, quitting on SIGTERM and taking scripted control only when asked.
#include "BusProcesses.h"

#include "host/FileDefaults.h"
#include "host/Paths.h"
#include "host/QtAppBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <grp.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kName = QStringLiteral("com.pelmora.menu");

class SingleInstanceBus : public ::testing::Test {
protected:
    explicit SingleInstanceBus(bool anyUser = false, bool inOwnFolder = false) : bus(anyUser, inOwnFolder) {}

    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

    // A copy of the program with its own home, on the private bus (or on none).
    std::unique_ptr<Child> launch(const std::string& home, std::vector<std::string> arguments, bool onBus = true) {
        std::filesystem::create_directories(scratch.path() / home);
        arguments.insert(arguments.begin(), std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA");
        std::vector<std::string> environment = {
            "HOME=" + (scratch.path() / home).string(), "PELMORA_HOME=" + (scratch.path() / home).string(),
            "XDG_RUNTIME_DIR=" + (scratch.path() / home).string(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        if (onBus)
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        return std::make_unique<Child>(std::move(arguments), std::move(environment), scratch.path() / (home + ".log"));
    }

    std::filesystem::path defaultsOf(const std::string& home) const {
        return Paths::rootedAt(scratch.path() / home, scratch.path() / home).defaultsFile;
    }
    std::optional<std::string> storedPane(const std::string& home) const {
        if (!std::filesystem::exists(defaultsOf(home)))
            return std::nullopt;
        return FileDefaults(defaultsOf(home)).text("pane");
    }

    // The process id that holds the application's name; 0 when none does.
    std::uint32_t holder() {
        QDBusConnection probe = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "probe");
        const QDBusReply<uint> pid = probe.interface()->servicePid(kName);
        return pid.isValid() ? pid.value() : 0;
    }
    bool holds(const Child& child) {
        return eventually([&] { return holder() == static_cast<std::uint32_t>(child.pid()); });
    }

    ~SingleInstanceBus() override { QDBusConnection::disconnectFromBus("probe"); }

    Scratch scratch;
    PrivateBus bus;
};

TEST_F(SingleInstanceBus, ALaterLaunchHandsOverAndEndsBeforeStartingAnything) {
    auto first = launch("a", {"--background"});
    ASSERT_TRUE(holds(*first));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(defaultsOf("a")); })) << "the first copy started";

    auto second = launch("b", {});
    EXPECT_EQ(second->exitCode(), 0);
    auto quiet = launch("c", {"--background"});
    EXPECT_EQ(quiet->exitCode(), 0);
    auto link = launch("d", {"pelmora://media/toggle"});
    EXPECT_EQ(link->exitCode(), 0);
    for (const char* home : {"b", "c", "d"})
        EXPECT_FALSE(std::filesystem::exists(defaultsOf(home))) << home << " started something";
    EXPECT_TRUE(first->running());
    EXPECT_EQ(holder(), static_cast<std::uint32_t>(first->pid()));

    // SIGTERM runs the ordinary quit: the process exits with status 0 instead of dying by it.
    ASSERT_TRUE(first->terminateWhenReady());
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return holder() == 0; }));
}

TEST_F(SingleInstanceBus, APanelDumpRunsBesideTheRunningCopyAndEnds) {
    auto first = launch("a", {"--background"});
    ASSERT_TRUE(holds(*first));
    auto dump = launch("b", {"--dump-panels", (scratch.path() / "panels").string()});
    // The dump draws every picture of the program: a loaded machine takes minutes.
    EXPECT_EQ(dump->exitCode(std::chrono::seconds(240)), 0);
    EXPECT_TRUE(std::filesystem::exists(defaultsOf("b"))) << "the dump did not hand over";
    EXPECT_EQ(holder(), static_cast<std::uint32_t>(first->pid()));
    ASSERT_TRUE(first->terminateWhenReady());
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(SingleInstanceBus, CopiesStartedTogetherLeaveExactlyOne) {
    std::vector<std::unique_ptr<Child>> copies;
    for (const char* home : {"a", "b", "c", "d"})
        copies.push_back(launch(home, {"--background"}));
    int running = 0;
    ASSERT_TRUE(eventually([&] {
        running = 0;
        for (auto& copy : copies)
            running += copy->running() ? 1 : 0;
        return running == 1;
    })) << running << " copies still run";
    for (auto& copy : copies) {
        if (copy->running()) {
            EXPECT_TRUE(holds(*copy));
            ASSERT_TRUE(copy->terminateWhenReady());
        }
        EXPECT_EQ(copy->exitCode(), 0);
    }
}

TEST_F(SingleInstanceBus, ScriptedControlFromTheSameUserWithTheFlag) {
    auto app = launch("a", {"--background", "--qa"});
    ASSERT_TRUE(holds(*app));
    QtAppBus client(bus.address());
    ASSERT_EQ(client.claim(), AppBus::Claim::taken);
    EXPECT_TRUE(client.post("com.pelmora.qa", "panel.work"));
    EXPECT_TRUE(eventually([&] { return storedPane("a") == "work"; }));
    EXPECT_TRUE(client.post("com.pelmora.qa", "..."));
    EXPECT_TRUE(client.post("com.pelmora.qa", "island.expand.agents"));
    EXPECT_TRUE(client.post("com.pelmora.qa", "panel.tools.end"));
    EXPECT_TRUE(eventually([&] { return storedPane("a") == "tools"; }));
    ASSERT_TRUE(app->terminateWhenReady());
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(SingleInstanceBus, ScriptedControlIsIgnoredWithoutTheFlag) {
    auto app = launch("a", {"--background"});
    ASSERT_TRUE(holds(*app));
    QtAppBus client(bus.address());
    EXPECT_TRUE(client.post("com.pelmora.qa", "panel.work"));
    // The command was taken before the signal arrives; the copy quits having done nothing.
    ASSERT_TRUE(app->terminateWhenReady());
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(storedPane("a"), std::nullopt);
}

TEST_F(SingleInstanceBus, WithoutABusTheProgramRunsOnItsOwn) {
    auto app = launch("a", {"--background"}, /*onBus=*/false);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(defaultsOf("a")); }));
    EXPECT_TRUE(app->running());
    ASSERT_TRUE(app->terminateWhenReady());
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(SingleInstanceBus, TheNameGoesToOneConnectionAtATime) {
    auto first = std::make_unique<QtAppBus>(bus.address());
    ASSERT_TRUE(first->connected());
    EXPECT_EQ(first->claim(), AppBus::Claim::owned);
    EXPECT_EQ(first->claim(), AppBus::Claim::owned);
    QtAppBus second(bus.address());
    EXPECT_EQ(second.claim(), AppBus::Claim::taken);
    first.reset();
    ASSERT_TRUE(eventually([&] { return holder() == 0; }));
    QtAppBus third(bus.address());
    EXPECT_EQ(third.claim(), AppBus::Claim::owned);
}

TEST_F(SingleInstanceBus, NothingToAskWhenNobodyHoldsTheNameOrThereIsNoBus) {
    QtAppBus client(bus.address());
    EXPECT_FALSE(client.post("com.pelmora.menu.present", ""));
    QtAppBus nowhere("unix:path=" + (scratch.path() / "no-bus").string());
    EXPECT_FALSE(nowhere.connected());
    EXPECT_EQ(nowhere.claim(), AppBus::Claim::unavailable);
    EXPECT_FALSE(nowhere.post("com.pelmora.menu.present", ""));
}

// A desktop session's bus: its socket in a folder only this user enters.
class SingleInstanceSessionBus : public SingleInstanceBus {
protected:
    SingleInstanceSessionBus() : SingleInstanceBus(/*anyUser=*/false, /*inOwnFolder=*/true) {}
};

// A command sent without waiting for the answer (dbus-send without --print-reply) is carried out:
// the sender has often gone before the bus can be asked whose it was, and on this bus nobody but
// this user can have sent it.
TEST_F(SingleInstanceSessionBus, ScriptedControlSentWithoutWaitingForTheAnswerIsCarriedOut) {
    auto app = launch("a", {"--background", "--qa"});
    ASSERT_TRUE(holds(*app));
    for (const char* pane : {"work", "tools", "settings"}) {
        Child send({"/usr/bin/dbus-send", "--bus=" + bus.address(), "--type=method_call", "--dest=com.pelmora.menu",
                    "/com/pelmora/menu",
                    "com.pelmora.menu.Post", "string:com.pelmora.qa", std::string("string:panel.") + pane},
                   {"PATH=/usr/bin:/bin"}, scratch.path() / "send.log");
        EXPECT_EQ(send.exitCode(), 0);
        EXPECT_TRUE(eventually([&] { return storedPane("a") == pane; })) << pane;
    }
    ASSERT_TRUE(app->terminateWhenReady());
    EXPECT_EQ(app->exitCode(), 0);
}

TEST(AppBusAddress, OnlyASocketInAFolderOfThisUsersOwnKeepsOtherUsersOut) {
    Scratch own;
    std::filesystem::create_directories(own.path() / "open");
    std::filesystem::permissions(own.path() / "open", std::filesystem::perms::all);
    const std::string inside = "unix:path=" + (own.path() / "open" / "bus").string();
    const struct {
        std::string address;
        bool own;
    } cases[] = {{inside + ",guid=0123", true},
                 // A folder open to all is kept closed by the one above it.
                 {"unix:path=" + (own.path() / "bus").string(), true},
                 {"unix:path=/tmp/bus", false},
                 {"unix:abstract=/tmp/dbus-abc,guid=0123", false},
                 {"tcp:host=127.0.0.1,port=4711", false},
                 {inside + ";unix:abstract=/tmp/dbus-abc", false},
                 {"unix:path=relative/bus", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(QtAppBus::onlyThisUserReaches(c.address), c.own) << c.address;
    // Escaped as addresses may be: "%2f" is a slash.
    std::string escaped = inside;
    escaped.replace(escaped.rfind('/'), 1, "%2f");
    EXPECT_TRUE(QtAppBus::onlyThisUserReaches(escaped)) << escaped;
}

// A bus that lets every user connect, as a misconfigured session bus might.
class SingleInstanceOpenBus : public SingleInstanceBus {
protected:
    SingleInstanceOpenBus() : SingleInstanceBus(/*anyUser=*/true) {}
};

TEST_F(SingleInstanceOpenBus, ScriptedControlFromAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    auto app = launch("a", {"--background", "--qa"});
    ASSERT_TRUE(holds(*app));
    const std::vector<std::string> send = {"/usr/bin/dbus-send",
                                           "--bus=" + bus.address(),
                                           "--print-reply",
                                           "--dest=com.pelmora.menu",
                                           "/com/pelmora/menu",
                                           "com.pelmora.menu.Post",
                                           "string:com.pelmora.qa",
                                           "string:panel.work"};
    Child stranger(send, {"PATH=/usr/bin:/bin"}, scratch.path() / "stranger.log", [] {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    });
    EXPECT_EQ(stranger.exitCode(), 1) << "dbus-send reports the refusal";
    std::ifstream log(scratch.path() / "stranger.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("not the same user"), std::string::npos) << said;
    // Nor is it taken when the stranger waits for no answer and is gone before the bus can say
    // whose it was: on a bus others reach, nothing vouches for it then. Calls are taken in order,
    // so once a later one of this user's is answered, the stranger's has been dealt with.
    Child leaving({"/usr/bin/dbus-send", "--bus=" + bus.address(), "--type=method_call", "--dest=com.pelmora.menu",
                   "/com/pelmora/menu", "com.pelmora.menu.Post", "string:com.pelmora.qa", "string:panel.tools"},
                  {"PATH=/usr/bin:/bin"}, scratch.path() / "leaving.log", [] {
                      ::setgroups(0, nullptr);
                      if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                          ::_exit(126);
                  });
    EXPECT_EQ(leaving.exitCode(), 0);
    Child later({"/usr/bin/dbus-send", "--bus=" + bus.address(), "--print-reply", "--dest=com.pelmora.menu",
                 "/com/pelmora/menu", "com.pelmora.menu.Post", "string:com.pelmora.qa", "string:..."},
                {"PATH=/usr/bin:/bin"}, scratch.path() / "later.log");
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_NE(storedPane("a"), "tools");

    Child same(send, {"PATH=/usr/bin:/bin"}, scratch.path() / "same.log");
    EXPECT_EQ(same.exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return storedPane("a") == "work"; }));
    ASSERT_TRUE(app->terminateWhenReady());
    EXPECT_EQ(app->exitCode(), 0);
}

} // namespace
