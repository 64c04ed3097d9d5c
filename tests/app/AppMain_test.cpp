// SPDX-License-Identifier: MIT
#include "app/AppMain.h"

#include <gtest/gtest.h>

using pelmora::decideLaunch;
using pelmora::LaunchMode;

namespace {

struct Case {
    std::vector<std::string> args;
    LaunchMode mode;
    std::string folder = {};
    double seconds = 300;
};

const std::filesystem::path kCwd = "/work/here";

} // namespace

TEST(DecideLaunch, EachRowAndItsFallThrough) {
    const std::vector<Case> cases = {
        {{"PELMORA"}, LaunchMode::Application},
        {{"PELMORA", "--unknown", "x"}, LaunchMode::UnknownOption},
        {{"PELMORA", "x", "-session", "-id"}, LaunchMode::Application},
        {{"PELMORA", "-session", "id", "-nograb", "--login-launch", "--", "--x"}, LaunchMode::Application},
        {{"PELMORA", "--dump-panels", "-x"}, LaunchMode::Application},
        {{"PELMORA", "--background", "--help", "--bogus"}, LaunchMode::Help},
        {{"PELMORA", "-h"}, LaunchMode::Help},
        {{"PELMORA", "--version"}, LaunchMode::Version},
        {{"PELMORA", "--self-check", "--bogus"}, LaunchMode::SelfCheck},
        {{"PELMORA", "chrome-extension://abc/", "--self-check"}, LaunchMode::BrowserHost},
        {{"chrome-extension://abc/"}, LaunchMode::Application},
        {{"chrome-extension://abc/", "--agent-hook"}, LaunchMode::AgentHook},
        // Firefox's call: the host manifest's absolute path and the extension's id, nothing more.
        {{"PELMORA", "/home/a b/.mozilla/native-messaging-hosts/com.pelmora.bridge.json", "bridge@pelmora.com"},
         LaunchMode::BrowserHost},
        {{"PELMORA", "/usr/lib/mozilla/native-messaging-hosts/x.json", "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"},
         LaunchMode::BrowserHost},
        {{"PELMORA", "/tmp/notes.json", "--self-check"}, LaunchMode::SelfCheck},
        {{"PELMORA", "notes.json", "bridge@pelmora.com"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.json", "summary.txt"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.json", "a@b@c"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.json", "me@"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.json", "{not-a-uuid}"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.txt", "bridge@pelmora.com"}, LaunchMode::Application},
        {{"PELMORA", "/tmp/notes.json", "bridge@pelmora.com", "/tmp/more.json"}, LaunchMode::Application},
        {{"PELMORA", "--self-check", "--probe-screen"}, LaunchMode::ProbeScreen},
        {{"PELMORA", "--agent-hook", "--self-check"}, LaunchMode::SelfCheck},
        {{"PELMORA", "--agent-report", "--agent-hook"}, LaunchMode::AgentHook},
        {{"PELMORA", "--agent-report"}, LaunchMode::AgentReport},
        {{"PELMORA", "--format-check", "out"}, LaunchMode::FormatCheck, "/work/here/out"},
        {{"PELMORA", "--format-check", "/abs"}, LaunchMode::FormatCheck, "/abs"},
        {{"PELMORA", "--format-check"}, LaunchMode::UnknownOption},
        {{"PELMORA", "--format-check", "--agent-watch"}, LaunchMode::FormatCheck, "/work/here/--agent-watch"},
        {{"PELMORA", "--agent-watch", "--format-check"}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch"}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch", "12.5"}, LaunchMode::AgentWatch, "", 12.5},
        {{"PELMORA", "--agent-watch", "1e1"}, LaunchMode::AgentWatch, "", 10},
        {{"PELMORA", "--agent-watch", "abc"}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch", "5s"}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch", " 5"}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch", ""}, LaunchMode::AgentWatch},
        {{"PELMORA", "--agent-watch", "7", "--agent-watch", "9"}, LaunchMode::AgentWatch, "", 7},
        {{"PELMORA", "--render-icon", "icons"}, LaunchMode::RenderIcon, "/work/here/icons"},
        {{"PELMORA", "--render-icon"}, LaunchMode::UnknownOption},
        {{"PELMORA", "--render-icon", "--render-extension-icons", "x"}, LaunchMode::RenderIcon,
         "/work/here/--render-extension-icons"},
        {{"PELMORA", "--render-extension-icons", "/e"}, LaunchMode::RenderExtensionIcons, "/e"},
        {{"PELMORA", "--render-extension-icons"}, LaunchMode::UnknownOption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto decision = decideLaunch(c.args, kCwd);
        EXPECT_EQ(decision.mode, c.mode);
        EXPECT_EQ(decision.folder.string(), c.folder);
        EXPECT_DOUBLE_EQ(decision.watchSeconds, c.seconds);
    }
    EXPECT_EQ(decideLaunch({"PELMORA", "--qa", "--nope=1"}, kCwd).optionError, "unknown option --nope=1");
    EXPECT_EQ(decideLaunch({"PELMORA", "--format-check"}, kCwd).optionError, "--format-check needs a folder");
}

TEST(DecideLaunch, ApplicationFlags) {
    auto plain = decideLaunch({"PELMORA"}, kCwd);
    EXPECT_FALSE(plain.dumpFolder);
    EXPECT_FALSE(plain.background);

    auto dumpHere = decideLaunch({"PELMORA", "--dump-panels"}, kCwd);
    ASSERT_TRUE(dumpHere.dumpFolder);
    EXPECT_EQ(*dumpHere.dumpFolder, kCwd);

    auto dumpBackground = decideLaunch({"PELMORA", "--dump-panels", "--background"}, kCwd);
    ASSERT_TRUE(dumpBackground.dumpFolder);
    EXPECT_EQ(*dumpBackground.dumpFolder, kCwd / "--background");
    EXPECT_TRUE(dumpBackground.background);

    auto background = decideLaunch({"PELMORA", "--qa", "--background"}, kCwd);
    EXPECT_EQ(background.mode, LaunchMode::Application);
    EXPECT_TRUE(background.background);
    EXPECT_FALSE(background.dumpFolder);
}

// The files a launcher hands over on the command line, as the desktop entry's %U gives them.
TEST(DecideLaunch, FilesAreThePathsAndFileAddressesAmongTheArguments) {
    const auto files = [](const std::vector<std::string>& args) {
        std::vector<std::string> out;
        for (const auto& file : decideLaunch(args, kCwd).files)
            out.push_back(file.string());
        return out;
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(files({"PELMORA", "--background", "file:///home/a/Harbour%20Lights.png", "/tmp/b.pdf", "c.txt"}),
              (List{"/home/a/Harbour Lights.png", "/tmp/b.pdf", "/work/here/c.txt"}));
    EXPECT_EQ(files({"PELMORA", "file://localhost/x/y.png", "file:/z.png"}), (List{"/x/y.png", "/z.png"}));
    // Links, web and other machines' addresses, option values and broken escapes are no files.
    EXPECT_EQ(files({"PELMORA", "pelmora://media/next", "https://a/b.png", "file://far/x.png", "file://", "file:a",
                     "file:///n%00ul", "-session", "id", "--dump-panels", "out", "--background"}),
              List{});
    // One address is one path: a decoded line break or other control character refuses it.
    EXPECT_EQ(files({"PELMORA", "file:///tmp/a.png%0A/etc/shadow", "file:///tmp/b%0D.png", "file:///tmp/c%1B.png",
                     "file:///tmp/d%C2%85.png", "file:///tmp/e%7F.png", "/tmp/f\ng.png", "file:///tmp/ok%C3%A9.png"}),
              (List{"/tmp/ok\u00E9.png"}));
    // After "--" everything is a file, even what looks like an option.
    EXPECT_EQ(files({"PELMORA", "--", "--background", "/a:b"}), (List{"/work/here/--background", "/a:b"}));
    EXPECT_EQ(files({"PELMORA"}), List{});
}
