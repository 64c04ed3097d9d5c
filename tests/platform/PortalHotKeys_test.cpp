// SPDX-License-Identifier: MIT
// The program's shortcuts in a Wayland session whose desktop binds them: through a scripted
// GlobalShortcuts portal (tests/data/portal) on a private session bus that binds, refuses or
// closes the session, and presses a bound shortcut as the desktop would.
#include "platform/HotKeyCenter.h"

#include "host/ManualRunLoop.h"
#include "host/PortalHotKeys.h"

#include "X11Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "portal_keys_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

template <typename F> bool eventually(F done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

constexpr std::uint32_t kKeyS = 1, kKeyV = 9;

class PortalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        root = fs::temp_directory_path() / ("portal-keys-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        log = root / "calls.log";
        // A bus of the test's own: the person's portal is never asked.
        daemon = test::TestProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon);
        const auto address = daemon->readLine(10s);
        ASSERT_TRUE(address);
        this->address = *address;
        bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(this->address),
                                                  QStringLiteral("portal-keys-test-") + QString::number(++count)));
        ASSERT_TRUE(bus->isConnected());
    }
    void TearDown() override {
        keys.reset();
        portalProcess.reset();
        if (bus)
            QDBusConnection::disconnectFromBus(bus->name());
        daemon.reset();
        fs::remove_all(root);
    }
    void startPortal(const std::string& answer) {
        portalProcess = test::TestProcess::start(
            {"/usr/bin/python3", std::string(test::paths::testData) + "/portal/screenshot-portal.py", "shortcuts", answer,
             log.string()},
            {"DBUS_SESSION_BUS_ADDRESS=" + address});
        ASSERT_TRUE(portalProcess);
        ASSERT_EQ(portalProcess->readLine(15s), std::optional<std::string>("ready"));
        keys = std::make_unique<PortalHotKeys>(loop, *bus);
        keys->describe = [](const std::string& name) { return name == "panel" ? "Open the PELMORA panel" : ""; };
        keys->onState = [this](PortalHotKeys::State state) { states.push_back(state); };
    }
    // Lets the registrations gather and waits until the portal has answered.
    void settle() {
        loop.advance(PortalHotKeys::kGather);
        EXPECT_TRUE(eventually([&] { return keys->state() != PortalHotKeys::State::binding; }));
    }
    // The desktop presses a bound shortcut; false when the portal holds none of that name.
    bool press(const std::string& id) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                           "org.pelmora.TestPortal", "Press");
        call << QString::fromStdString(id);
        const QDBusMessage reply = bus->call(call, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    static inline int count = 0;
    ManualRunLoop loop;
    fs::path root, log;
    std::string address;
    std::unique_ptr<test::TestProcess> daemon, portalProcess;
    std::optional<QDBusConnection> bus;
    std::unique_ptr<PortalHotKeys> keys;
    std::vector<PortalHotKeys::State> states;
};

} // namespace

TEST(PortalHotKeysTrigger, CombinationsInThePortalsSyntax) {
    EXPECT_EQ(PortalHotKeys::trigger(kKeyS, KeyCombo::control(kKeyS).modifiers), "CTRL+ALT+s");
    EXPECT_EQ(PortalHotKeys::trigger(kKeyV, KeyCombo::control(kKeyV, true, true).modifiers), "CTRL+ALT+SHIFT+v");
    EXPECT_EQ(PortalHotKeys::trigger(49, KeyCombo::control(49, false, false, true).modifiers), "CTRL+LOGO+space");
    EXPECT_EQ(PortalHotKeys::trigger(kKeyS, KeyCombo::option(kKeyS).modifiers), "ALT+s");
}

TEST_F(PortalHotKeysTest, TheProgramsShortcutsAreBoundTogetherAndAPressRunsTheirAction) {
    startPortal("allow");
    HotKeyCenter center(*keys);
    int panel = 0, clipboard = 0;
    HotKey::onPress = [&] { ++panel; };
    ASSERT_TRUE(HotKey::registerHotKey(center));
    ASSERT_TRUE(center.registerHotKey("clipboard.panel", KeyCombo::control(kKeyV), [&] { ++clipboard; }));
    settle();
    ASSERT_EQ(keys->state(), PortalHotKeys::State::bound);
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "CreateSession",
                              "BindShortcuts clipboard.panel=CTRL+ALT+v(PELMORA: clipboard.panel) "
                              "panel=CTRL+ALT+s(Open the PELMORA panel)",
                          }))
        << "one session for all of them, each under its name with the keys it asks for";
    EXPECT_EQ(keys->bound().at("panel"), "Press CTRL+ALT+s");

    ASSERT_TRUE(press("panel"));
    EXPECT_TRUE(eventually([&] { return panel == 1; }));
    EXPECT_EQ(clipboard, 0);
    ASSERT_TRUE(press("clipboard.panel"));
    EXPECT_TRUE(eventually([&] { return clipboard == 1; }));
    EXPECT_EQ(panel, 1) << "the release runs no press";

    // A shortcut let go: the desktop's session holds the others alone.
    center.unregister("clipboard.panel");
    settle();
    EXPECT_TRUE(eventually([&] { return lines(log).size() == 5; }));
    const auto calls = lines(log);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2], "Close");
    EXPECT_EQ(calls[3], "CreateSession");
    EXPECT_EQ(calls[4], "BindShortcuts panel=CTRL+ALT+s(Open the PELMORA panel)");
    EXPECT_FALSE(press("clipboard.panel"));
    ASSERT_TRUE(press("panel"));
    EXPECT_TRUE(eventually([&] { return panel == 2; }));
    HotKey::onPress = nullptr;
}

TEST_F(PortalHotKeysTest, ARefusedOrClosedSessionIsToldOnceAndNotAskedAgain) {
    using S = PortalHotKeys::State;
    const struct {
        const char* answer;
        PortalHotKeys::State state;
        std::vector<PortalHotKeys::State> told;
        std::vector<std::string> calls;
    } cases[] = {
        // The session made for the refused binding is closed again.
        {"refuse", S::refused, {S::binding, S::refused}, {"CreateSession", "BindShortcuts command.bar=CTRL+ALT+s(PELMORA: command.bar)", "Close"}},
        // Bound, then the desktop ends the session (the person took the keys back).
        {"close", S::closed, {S::binding, S::bound, S::closed}, {"CreateSession", "BindShortcuts command.bar=CTRL+ALT+s(PELMORA: command.bar)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TearDown();
        states.clear();
        SetUp();
        startPortal(c.answer);
        HotKeyCenter center(*keys);
        int pressed = 0;
        ASSERT_TRUE(center.registerHotKey("command.bar", KeyCombo::control(kKeyS), [&] { ++pressed; }));
        settle();
        EXPECT_TRUE(eventually([&] { return keys->state() == c.state; }));
        EXPECT_EQ(states, c.told);
        EXPECT_TRUE(eventually([&] { return lines(log) == c.calls; })) << lines(log).size();

        // Another shortcut and a long while later: the desktop is not asked again.
        ASSERT_TRUE(center.registerHotKey("clipboard.panel", KeyCombo::control(kKeyV), [] {}));
        loop.advance(1h);
        EXPECT_FALSE(press("command.bar")) << "the portal holds nothing";
        EXPECT_EQ(lines(log), c.calls) << "no second request";
        EXPECT_EQ(states, c.told);
        EXPECT_EQ(pressed, 0);
    }
}

TEST_F(PortalHotKeysTest, WithoutAPortalTheKeysAreToldAsFailedOnce) {
    keys = std::make_unique<PortalHotKeys>(loop, *bus);
    keys->onState = [this](PortalHotKeys::State state) { states.push_back(state); };
    HotKeyCenter center(*keys);
    ASSERT_TRUE(center.registerHotKey("panel", KeyCombo::control(kKeyS), [] {}));
    settle();
    EXPECT_EQ(keys->state(), PortalHotKeys::State::failed);
    ASSERT_TRUE(center.registerHotKey("mind.panel", KeyCombo::control(4), [] {}));
    loop.advance(1h);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(states, (std::vector<PortalHotKeys::State>{PortalHotKeys::State::binding, PortalHotKeys::State::failed}));
}
