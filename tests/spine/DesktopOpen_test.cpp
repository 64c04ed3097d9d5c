// SPDX-License-Identifier: MIT
// The desktop's "Open With": org.freedesktop.Application.Open on the application's name, sent by
// gdbus as a file manager would, arrives as the call "convertFiles".
#include "BusProcesses.h"

#include "host/QtAppBus.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>

using namespace pelmora;
using namespace pelmora::test;

namespace {

class DesktopOpen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

    // gdbus's exit code, the application answering meanwhile.
    int gdbus(const std::string& method, std::vector<std::string> arguments) {
        std::vector<std::string> command = {"/usr/bin/gdbus", "call", "--address", bus.address(), "--dest",
                                            "com.pelmora.menu", "--object-path", "/com/pelmora/menu", "--method",
                                            "org.freedesktop.Application." + method};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Child child(command, {"PATH=/usr/bin:/bin"}, scratch.path() / "gdbus.log");
        eventually([&] {
            QCoreApplication::processEvents();
            return !child.running();
        });
        return child.exitCode().value_or(-1);
    }

    PrivateBus bus;
    Scratch scratch;
};

TEST_F(DesktopOpen, OpenedFilesBecomeTheConvertCall) {
    QtAppBus app(bus.address());
    ASSERT_EQ(app.claim(), AppBus::Claim::owned);
    std::vector<AppBus::Fields> calls;
    app.answer("convertFiles", [&](const AppBus::Fields& fields, AppBus::Reply reply) {
        calls.push_back(fields);
        reply.answer({});
    });
    EXPECT_EQ(gdbus("Open", {"['file:///tmp/a%20b.png', 'https://example.org/x.png', 'file:///srv/c.pdf']", "{}"}), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (AppBus::Fields{{"files", "/tmp/a b.png\n/srv/c.pdf"}}));
    // Nothing local: answered, but no call.
    EXPECT_EQ(gdbus("Open", {"['https://example.org/x.png']", "{}"}), 0);
    EXPECT_EQ(gdbus("Activate", {"{}"}), 0);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_NE(gdbus("Open", {"'not a list'", "{}"}), 0);
}

// A "%0A" decodes to a line break inside one path: that address is refused with a message, and
// nothing of the call is opened, least of all a second path made of its end.
TEST_F(DesktopOpen, AnAddressWithAControlCharacterIsRefusedWhole) {
    QtAppBus app(bus.address());
    ASSERT_EQ(app.claim(), AppBus::Claim::owned);
    std::vector<AppBus::Fields> calls;
    app.answer("convertFiles", [&](const AppBus::Fields& fields, AppBus::Reply reply) {
        calls.push_back(fields);
        reply.answer({});
    });
    for (const std::string uri : {"file:///tmp/a.png%0A/etc/shadow", "file:///tmp/a%0D.png", "file:///tmp/a%09.png",
                                   "file:///tmp/a%C2%85.png", "file:///tmp/a%7F.png"}) {
        EXPECT_NE(gdbus("Open", {"['file:///tmp/first.png', '" + uri + "']", "{}"}), 0) << uri;
        const std::string log = [&] {
            std::ifstream in(scratch.path() / "gdbus.log");
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }();
        EXPECT_NE(log.find(std::string(AppBus::kControlInFileName)), std::string::npos) << log;
    }
    EXPECT_TRUE(calls.empty());
    // Other escapes still decode into the one path they name.
    EXPECT_EQ(gdbus("Open", {"['file:///tmp/caf%C3%A9%25.png']", "{}"}), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (AppBus::Fields{{"files", "/tmp/caf\u00E9%.png"}}));
}

TEST_F(DesktopOpen, OpenedLinksGoToTheLinksListenersOneByOne) {
    QtAppBus app(bus.address());
    ASSERT_EQ(app.claim(), AppBus::Claim::owned);
    std::vector<std::string> links;
    app.observe(std::string(AppBus::kOpenLink), [&](const std::string& link) { links.push_back(link); });
    int converts = 0;
    app.answer("convertFiles", [&](const AppBus::Fields&, AppBus::Reply reply) {
        ++converts;
        reply.answer({});
    });
    EXPECT_EQ(gdbus("Open", {"['pelmora://media/toggle', 'PELMORA://open/system', 'file:///tmp/a.png']", "{}"}), 0);
    EXPECT_EQ(links, (std::vector<std::string>{"pelmora://media/toggle", "PELMORA://open/system"}));
    EXPECT_EQ(converts, 1) << "the file still goes to the format wheel";
}

TEST_F(DesktopOpen, TheDesktopEntryIsActivatedOnTheBus) {
    std::ifstream entry(std::string(PELMORA_BINARY_DIR) + "/share/applications/com.pelmora.menu.desktop");
    const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nDBusActivatable=true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("image/heic;"), std::string::npos) << "a type the desktop has no everyday opener for";
    EXPECT_EQ(text.find("image/png;"), std::string::npos) << "the program is never the opener of everyday pictures";
    EXPECT_NE(text.find("x-scheme-handler/pelmora;"), std::string::npos) << "the widgets' links open the program";
    EXPECT_NE(text.find("/bin/PELMORA --background %U\n"), std::string::npos) << "a launcher without the bus passes the link";
    EXPECT_NE(text.find("Exec=" + std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA"), std::string::npos);
    std::ifstream service(std::string(PELMORA_BINARY_DIR) + "/share/dbus-1/services/com.pelmora.menu.service");
    const std::string activation((std::istreambuf_iterator<char>(service)), std::istreambuf_iterator<char>());
    EXPECT_NE(activation.find("Name=com.pelmora.menu\n"), std::string::npos);
}

} // namespace
