// SPDX-License-Identifier: MIT
#include "system/FanControl.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

using Mode = FanControl::Mode;

const std::vector<FanReading> kTwoFans = {FanReading{0, 2000, 1200, 6000}, FanReading{1, 2000, 1300, 5800}};

class FanControlTest : public ::testing::Test {
protected:
    void SetUp() override { setCurrentLanguage(Language::en); }
    void TearDown() override { setCurrentLanguage(Language::en); }

    FanLink link() {
        FanLink l;
        l.isFile = [this](const std::string& path) { return installedFiles && (path == FanControl::kHelperPath || path == FanControl::kUnitPath); };
        l.exchange = [this](const std::string& line) -> std::optional<std::string> {
            sent.push_back(line);
            if (line == "hello")
                return greeting;
            return reply;
        };
        l.admin = [this](const std::vector<std::string>& command, const std::string& prompt) -> base::Result<void, AdminError> {
            commands.push_back(command);
            prompts.push_back(prompt);
            if (adminAnswer)
                return base::Failure{*adminAnswer};
            installedFiles = !installedFiles;
            return {};
        };
        l.shippedHelper = [this] { return shipped; };
        l.uid = 1000;
        return l;
    }

    std::unique_ptr<FanControl> make(bool live = true) {
        auto control = std::make_unique<FanControl>(loop, loop, defaults, link(), live);
        loop.runPending();
        return control;
    }

    // One sample a second, as the sampler delivers them.
    void sample(FanControl& control, std::optional<double> temperature, const std::vector<FanReading>& fans = kTwoFans) {
        loop.advance(1s);
        control.update(fans, temperature);
        loop.runPending();
    }

    ManualRunLoop loop;
    MemoryDefaults defaults;
    bool installedFiles = true;
    std::optional<std::string> greeting = std::string("ok pelmora-fans 1");
    std::optional<std::string> reply = std::string("ok");
    std::optional<AdminError> adminAnswer;
    std::optional<std::string> shipped = std::string("/usr/lib/pelmora/pelmora-fan-helper");
    std::vector<std::string> sent;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> prompts;
};

TEST_F(FanControlTest, CommonRangeIsTheHighestMinimumAndTheLowestMaximum) {
    auto control = make();
    control->update(kTwoFans, 50);
    ASSERT_TRUE(control->range());
    EXPECT_EQ(*control->range(), (FanControl::Range{1300, 5800}));
    // A first fan whose limits make no range, and fans with figures that are not numbers, keep the last one.
    control->update({FanReading{0, 0, 3000, 3000}}, 50);
    EXPECT_EQ(*control->range(), (FanControl::Range{1300, 5800}));
    control->update({FanReading{0, 0, 1000, 2000}, FanReading{1, 0, NAN, 4000}}, 50);
    EXPECT_EQ(*control->range(), (FanControl::Range{1300, 5800}));
    control->update({}, 50);
    EXPECT_EQ(*control->range(), (FanControl::Range{1300, 5800}));
}

TEST_F(FanControlTest, TargetFollowsTheModeTheCurveAndTheHeat) {
    struct Case {
        Mode mode;
        double level, start, full;
        std::vector<std::optional<double>> temperatures; // fed in order; the last decides
        std::optional<int> target;
    };
    const Case cases[] = {
        {Mode::automatic, 0.5, 60, 88, {99}, std::nullopt},
        {Mode::max, 0.5, 60, 88, {40}, 5800},
        {Mode::smart, 0.5, 60, 88, {59.9}, std::nullopt},
        {Mode::smart, 0.5, 60, 88, {60}, 1300},
        {Mode::smart, 0.5, 60, 88, {74}, 3550},
        {Mode::smart, 0.5, 60, 88, {88}, 5800},
        {Mode::smart, 0.5, 60, 88, {120}, 5800},
        {Mode::smart, 0.5, 60, 88, {std::nullopt}, std::nullopt},
        {Mode::smart, 0.5, 60, 88, {NAN}, std::nullopt},
        // A curve of one degree or less is not divided.
        {Mode::smart, 0.5, 60, 60.5, {60.4}, 3100},
        {Mode::manual, 0.5, 60, 88, {50}, 3550},
        {Mode::manual, 1.3, 60, 88, {50}, 5800},
        {Mode::manual, -0.2, 60, 88, {50}, 1300},
        // The heat override: on at 95, kept at 90, off below 85; a sample without a reading keeps it.
        {Mode::manual, 0.5, 60, 88, {95}, 5800},
        {Mode::manual, 0.5, 60, 88, {95, 90}, 5800},
        {Mode::manual, 0.5, 60, 88, {95, std::nullopt}, 5800},
        {Mode::manual, 0.5, 60, 88, {95, 85}, 5800},
        {Mode::manual, 0.5, 60, 88, {95, 84.9}, 3550},
        {Mode::smart, 0.5, 60, 88, {95, 86}, 5800},
        {Mode::smart, 0.5, 60, 88, {95, 70}, 2907},
    };
    for (const Case& c : cases) {
        MemoryDefaults store;
        store.set("fanMode", std::string(FanControl::rawValue(c.mode)));
        store.set("fanLevel", c.level);
        store.set("fanCurveStart", c.start);
        store.set("fanCurveFull", c.full);
        FanControl control(loop, loop, store, link(), false);
        for (const auto& t : c.temperatures)
            control.update(kTwoFans, t);
        EXPECT_EQ(control.target(), c.target) << FanControl::rawValue(c.mode) << " level " << c.level;
    }
}

TEST_F(FanControlTest, SpeedsAreTruncatedNotRounded) {
    defaults.set("fanMode", std::string("manual"));
    defaults.set("fanLevel", (2799.85 - 1300) / 4500);
    FanControl control(loop, loop, defaults, link(), false);
    control.update(kTwoFans, 50);
    EXPECT_EQ(control.target(), 2799);
}

TEST_F(FanControlTest, WithoutARangeOnlyAutoIsSent) {
    defaults.set("fanMode", std::string("max"));
    auto control = make();
    sent.clear();
    sample(*control, 50, {});
    EXPECT_EQ(control->target(), std::nullopt);
    EXPECT_EQ(sent, (std::vector<std::string>{"auto"}));
}

TEST_F(FanControlTest, SettingsOfTheWrongKindReadAsTheirDefaults) {
    defaults.set("fanMode", std::string("turbo"));
    defaults.set("fanLevel", std::string("high"));
    defaults.set("fanCurveStart", true);
    defaults.set("fanCurveFull", NAN);
    auto control = make(false);
    EXPECT_EQ(control->mode(), Mode::automatic);
    EXPECT_EQ(control->level(), 0.5);
    EXPECT_EQ(control->start(), 60);
    EXPECT_EQ(control->full(), 88);
    // Whole numbers stand for reals.
    defaults.set("fanCurveStart", std::int64_t(55));
    EXPECT_EQ(make(false)->start(), 55);
}

TEST_F(FanControlTest, SettersStoreTheirValues) {
    auto control = make(false);
    control->setMode(Mode::smart);
    control->setLevel(0.25);
    control->setStart(58);
    control->setFull(91);
    EXPECT_EQ(defaults.text("fanMode"), "smart");
    EXPECT_EQ(defaults.real("fanLevel"), 0.25);
    EXPECT_EQ(defaults.real("fanCurveStart"), 58);
    EXPECT_EQ(defaults.real("fanCurveFull"), 91);
    auto again = make(false);
    EXPECT_EQ(again->mode(), Mode::smart);
    EXPECT_EQ(again->level(), 0.25);
}

TEST_F(FanControlTest, SendAndRepeatRules) {
    defaults.set("fanMode", std::string("manual"));
    defaults.set("fanLevel", 0.375);
    auto control = make();
    EXPECT_EQ(sent, (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(control->connected());
    sent.clear();
    // The first decision goes at once.
    sample(*control, 50);
    const int first = *control->target();
    EXPECT_EQ(sent, (std::vector<std::string>{"set " + std::to_string(first)}));
    EXPECT_EQ(control->holdingSpeed(), first);
    sent.clear();
    // A change under 120 waits for the repeat, which comes once more than 20 s have passed.
    control->setLevel(0.375 + 100.0 / 4500);
    loop.runPending();
    const int small = *control->target();
    ASSERT_LT(small - first, 120);
    for (int i = 0; i < 19; ++i)
        sample(*control, 50);
    EXPECT_TRUE(sent.empty());
    sample(*control, 50); // 20 s: not yet more than 20
    EXPECT_TRUE(sent.empty());
    sample(*control, 50);
    EXPECT_EQ(sent, (std::vector<std::string>{"set " + std::to_string(small)}));
    sent.clear();
    // A change of 120 or more goes at once.
    control->setLevel(0.375 + 250.0 / 4500);
    const int big = *control->target();
    ASSERT_GE(big - small, 120);
    loop.runPending();
    EXPECT_EQ(sent, (std::vector<std::string>{"set " + std::to_string(big)}));
    loop.runPending();
    sent.clear();
    // Back to the system: "auto" at once, then about once a minute.
    control->setMode(Mode::automatic);
    loop.runPending();
    EXPECT_EQ(sent, (std::vector<std::string>{"auto"}));
    EXPECT_EQ(control->holdingSpeed(), std::nullopt);
    sent.clear();
    for (int i = 0; i < 60; ++i)
        sample(*control, 50);
    EXPECT_TRUE(sent.empty());
    sample(*control, 50);
    EXPECT_EQ(sent, (std::vector<std::string>{"auto"}));
}

TEST_F(FanControlTest, RepliesSetConnectedHoldingAndProblem) {
    struct Case {
        std::optional<std::string> reply;
        bool connected;
        std::optional<int> holding;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"ok", true, 3550, std::nullopt},
        {"ok 3550 held", true, 3550, std::nullopt},
        {"error no fans", true, std::nullopt, "This computer didn’t accept the fan speed. The system keeps control."},
        {"", true, std::nullopt, "This computer didn’t accept the fan speed. The system keeps control."},
        {std::nullopt, false, std::nullopt, "The fan helper isn’t answering. Turn fan control on again."},
    };
    for (const Case& c : cases) {
        MemoryDefaults store;
        store.set("fanMode", std::string("manual"));
        reply = c.reply;
        FanControl control(loop, loop, store, link(), true);
        loop.runPending();
        sample(control, 50);
        EXPECT_EQ(control.connected(), c.connected) << c.reply.value_or("(none)");
        EXPECT_EQ(control.holdingSpeed(), c.holding) << c.reply.value_or("(none)");
        EXPECT_EQ(control.problem(), c.problem) << c.reply.value_or("(none)");
    }
}

TEST_F(FanControlTest, AProblemIsWrittenInTheLanguageOfItsMoment) {
    defaults.set("fanMode", std::string("max"));
    reply.reset();
    auto control = make();
    setCurrentLanguage(Language::fr);
    sample(*control, 50);
    setCurrentLanguage(Language::en);
    EXPECT_EQ(control->problem(), "L’assistant ne répond pas. Réactivez le contrôle.");
    // After a failed "set" no "auto" is sent; the same speed is tried again after the repeat time.
    sent.clear();
    for (int i = 0; i < 21; ++i)
        sample(*control, 50);
    EXPECT_EQ(sent, (std::vector<std::string>{"set 5800"}));
}

TEST_F(FanControlTest, GreetingDecidesConnected) {
    struct Case {
        std::optional<std::string> greeting;
        bool connected;
    };
    for (const Case& c : {Case{"ok pelmora-fans", true}, Case{"ok pelmora-fans 2.1", true}, Case{"ok", false},
                          Case{"hello", false}, Case{std::nullopt, false}}) {
        greeting = c.greeting;
        EXPECT_EQ(make()->connected(), c.connected) << c.greeting.value_or("(none)");
    }
    installedFiles = false;
    sent.clear();
    auto control = make();
    EXPECT_FALSE(control->installed());
    EXPECT_FALSE(control->connected());
    EXPECT_TRUE(sent.empty());
}

TEST_F(FanControlTest, NothingIsSentWhileNotInstalledOrNotLive) {
    defaults.set("fanMode", std::string("max"));
    installedFiles = false;
    auto control = make();
    sample(*control, 50);
    installedFiles = true;
    auto quiet = make(false);
    sample(*quiet, 50);
    EXPECT_TRUE(sent.empty());
    control->shutdown();
    quiet->shutdown();
    EXPECT_TRUE(sent.empty());
}

TEST_F(FanControlTest, QuittingSendsAutoOnlyWhenASpeedMayBeHeld) {
    auto control = make();
    sample(*control, 50); // auto mode: the first "auto" goes out
    sent.clear();
    control->shutdown();
    EXPECT_TRUE(sent.empty());
    control->setMode(Mode::max);
    loop.runPending();
    sent.clear();
    control->shutdown();
    EXPECT_EQ(sent, (std::vector<std::string>{"auto"}));
}

TEST_F(FanControlTest, InstallRunsTheLineAsAdministratorAndLooksAgainASecondLater) {
    installedFiles = false;
    defaults.set("fanMode", std::string("max"));
    auto control = make();
    control->update(kTwoFans, 50);
    control->install();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"/bin/sh", "-c",
                                                     FanControl::installLine("/usr/lib/pelmora/pelmora-fan-helper", 1000)}));
    EXPECT_EQ(prompts[0], "PELMORA needs your password to install its fan helper.");
    EXPECT_FALSE(control->busy());
    EXPECT_TRUE(control->installed());
    loop.runPending();
    sent.clear();
    loop.advance(1s);
    loop.runPending();
    EXPECT_EQ(sent, (std::vector<std::string>{"hello", "set 5800"}));
}

TEST_F(FanControlTest, InstallFailures) {
    installedFiles = false;
    shipped.reset();
    auto control = make();
    control->install();
    EXPECT_EQ(control->problem(), "The helper is missing from this copy of PELMORA.");
    EXPECT_TRUE(commands.empty());
    shipped = "/usr/lib/pelmora/pelmora-fan-helper";
    adminAnswer = AdminError{AdminError::Kind::cancelled, ""};
    control->install();
    EXPECT_EQ(control->problem(), std::nullopt);
    EXPECT_FALSE(control->installed());
    adminAnswer = AdminError{AdminError::Kind::failed, "cp: cannot stat"};
    control->install();
    EXPECT_EQ(control->problem(), "cp: cannot stat");
    EXPECT_FALSE(control->busy());
}

TEST_F(FanControlTest, RemovalHandsTheFansBackAndAlwaysEndsInAuto) {
    for (bool cancelled : {false, true}) {
        installedFiles = true;
        sent.clear();
        commands.clear();
        adminAnswer = cancelled ? std::optional<AdminError>(AdminError{AdminError::Kind::cancelled, ""}) : std::nullopt;
        defaults.set("fanMode", std::string("manual"));
        auto control = make();
        sample(*control, 50);
        ASSERT_TRUE(control->holdingSpeed());
        sent.clear();
        control->uninstall();
        loop.runPending();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), "auto");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0], (std::vector<std::string>{"/bin/sh", "-c", FanControl::removalLine()}));
        EXPECT_EQ(prompts.back(), "PELMORA needs your password to remove its fan helper.");
        EXPECT_EQ(control->mode(), Mode::automatic);
        EXPECT_EQ(defaults.text("fanMode"), "auto");
        EXPECT_EQ(control->holdingSpeed(), std::nullopt);
        EXPECT_EQ(control->lastSent(), std::nullopt);
        EXPECT_EQ(control->installed(), cancelled);
        EXPECT_EQ(control->problem(), std::nullopt);
    }
}

TEST_F(FanControlTest, PrivilegedLinesAreBuiltFromConstantsTheUserIdAndQuotedText) {
    EXPECT_EQ(FanControl::shellQuote("/opt/Team's Apps/helper"), "'/opt/Team'\\''s Apps/helper'");
    EXPECT_EQ(FanControl::shellQuote("$(rm -rf ~)`x`"), "'$(rm -rf ~)`x`'");
    const std::string line = FanControl::installLine("/opt/Team's Apps/pelmora-fan-helper", 1000);
    EXPECT_EQ(line,
              "systemctl disable --now com.pelmora.fanhelper.service 2>/dev/null; true"
              " && mkdir -p /usr/local/libexec"
              " && cp '/opt/Team'\\''s Apps/pelmora-fan-helper' /usr/local/libexec/com.pelmora.fanhelper"
              " && chown root:root /usr/local/libexec/com.pelmora.fanhelper"
              " && chmod 755 /usr/local/libexec/com.pelmora.fanhelper"
              " && printf %s '" + FanControl::unitText(1000) + "' > /etc/systemd/system/com.pelmora.fanhelper.service"
              " && chown root:root /etc/systemd/system/com.pelmora.fanhelper.service"
              " && chmod 644 /etc/systemd/system/com.pelmora.fanhelper.service"
              " && systemctl daemon-reload"
              " && systemctl enable --now com.pelmora.fanhelper.service");
    EXPECT_NE(FanControl::unitText(1000).find("ExecStart=/usr/local/libexec/com.pelmora.fanhelper --serve --owner 1000\n"),
              std::string::npos);
    EXPECT_EQ(FanControl::removalLine(),
              "systemctl disable --now com.pelmora.fanhelper.service 2>/dev/null; rm -f "
              "/etc/systemd/system/com.pelmora.fanhelper.service /usr/local/libexec/com.pelmora.fanhelper "
              "/run/com.pelmora.fans.sock; systemctl daemon-reload 2>/dev/null; true");
}

TEST_F(FanControlTest, TheInstallLineRunsInAShellWithTheQuotedPathIntact) {
    // The line's quoting checked by a real shell: printf stands in for every command.
    const std::string path = "/opt/Team's Apps/$(touch x)";
    const std::string script = "printf %s " + FanControl::shellQuote(path);
    FILE* pipe = ::popen(("/bin/sh -c " + FanControl::shellQuote(script)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    EXPECT_EQ(std::string(buffer, got), path);
}

TEST(FanLinkTest, OnlyAHelperNobodyElseCanSwapIsCopiedAsRoot) {
    namespace fs = std::filesystem;
    // Trees under the build folder, checked up to their own top, since the folders above a
    // checkout (a temporary folder, say) may be anyone's; the tester stands in for root.
    const unsigned me = static_cast<unsigned>(::getuid());
    const fs::path base = fs::path(PELMORA_BINARY_DIR) / ("fan-copy-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    fs::permissions(base, fs::perms(0755));
    const fs::path top = fs::canonical(base);
    const auto helperIn = [&base](const std::string& name) {
        const fs::path file = base / name / "usr" / "libexec" / "pelmora" / FanControl::kResource;
        fs::create_directories(file.parent_path());
        for (fs::path folder = file.parent_path(); folder != base; folder = folder.parent_path())
            fs::permissions(folder, fs::perms(0755));
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, fs::perms(0755));
        return file;
    };
    struct Case {
        const char* name;
        std::function<fs::path(fs::path helper)> arrange; // gives the path to check
        bool copyable;
    };
    const Case cases[] = {
        {"sound", [](fs::path helper) { return helper; }, true},
        {"fileGroupWritable", [](fs::path helper) { fs::permissions(helper, fs::perms(0775)); return helper; }, false},
        {"folderOthersWritable",
         [](fs::path helper) { fs::permissions(helper.parent_path(), fs::perms(0757)); return helper; }, false},
        {"grandparentGroupWritable",
         [](fs::path helper) { fs::permissions(helper.parent_path().parent_path(), fs::perms(0775)); return helper; }, false},
        {"topGroupWritable",
         [](fs::path helper) {
             fs::permissions(helper.parent_path().parent_path().parent_path(), fs::perms(0775));
             return helper;
         },
         false},
        // As in the system's temporary folder.
        {"folderSticky",
         [](fs::path helper) { fs::permissions(helper.parent_path(), fs::perms(01777)); return helper; }, false},
        {"missing", [](fs::path helper) { return helper.parent_path() / "absent"; }, false},
        {"aFolder", [](fs::path helper) { return helper.parent_path(); }, false},
        // A link is followed to the file it names, which is what gets checked and copied.
        {"linkToSoundFile",
         [](fs::path helper) {
             const fs::path link = helper.parent_path().parent_path() / "link";
             fs::create_symlink(helper, link);
             return link;
         },
         true},
        {"linkIntoAWritableFolder",
         [](fs::path helper) {
             const fs::path open = helper.parent_path().parent_path() / "open";
             fs::create_directory(open);
             fs::permissions(open, fs::perms(0777));
             fs::copy_file(helper, open / "helper");
             fs::permissions(open / "helper", fs::perms(0755));
             const fs::path link = helper.parent_path() / "link";
             fs::create_symlink(open / "helper", link);
             return link;
         },
         false},
    };
    for (const Case& c : cases) {
        const fs::path checked = c.arrange(helperIn(c.name));
        const auto copyable = FanLink::copyableAsRoot(checked, me, top);
        EXPECT_EQ(copyable.has_value(), c.copyable) << c.name;
        if (copyable) {
            EXPECT_EQ(*copyable, fs::canonical(checked).string()) << c.name;
        }
    }
    // Only root counts when no other owner is named: the tester's own tree is refused unless the
    // tester is root.
    EXPECT_EQ(FanLink::copyableAsRoot(helperIn("notRoot"), 0, top).has_value(), me == 0);
    if (me == 0) {
        const fs::path helper = helperIn("someoneElses");
        ASSERT_EQ(::chown(helper.parent_path().c_str(), 4242, 4242), 0);
        EXPECT_FALSE(FanLink::copyableAsRoot(helper, 0, top));
    }
    fs::remove_all(base);
}

TEST_F(FanControlTest, ModeTitlesInFourLanguages) {
    EXPECT_EQ(FanControl::title(Mode::smart).text(Language::uk), "Розумний");
    EXPECT_EQ(FanControl::title(Mode::manual).text(Language::fr), "Manuel");
    setCurrentLanguage(Language::fr);
    EXPECT_NE(FanPhrases::holding("3550").find("Maintien à 3550 tr/min"), std::string::npos);
}

// --- the socket

class FanSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-fans-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        path = (folder / "s").string();
    }
    void TearDown() override {
        if (server.joinable())
            server.join();
        if (fd >= 0)
            ::close(fd);
        std::filesystem::remove_all(folder);
    }

    // A peer that answers each connection with the given bytes (none: closes at once; hang:
    // keeps it open without a word until the client gives up).
    void listen(std::optional<std::string> answer, bool hang = false) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        server = std::thread([this, answer, hang] {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                return;
            char buffer[256];
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got > 0)
                received.assign(buffer, static_cast<std::size_t>(got));
            if (answer)
                ::send(peer, answer->data(), answer->size(), MSG_NOSIGNAL);
            if (hang) {
                char rest;
                ::recv(peer, &rest, 1, 0); // until the client closes
            }
            ::close(peer);
        });
    }

    std::filesystem::path folder;
    std::string path;
    int fd = -1;
    std::thread server;
    std::string received;
};

TEST_F(FanSocketTest, NothingListeningGivesNoReply) {
    EXPECT_EQ(FanControl::exchange("hello", path), std::nullopt);
}

TEST_F(FanSocketTest, RepliesAreTrimmedAndCut) {
    struct Case {
        std::string answer;
        std::optional<std::string> reply;
    };
    const Case cases[] = {
        {"ok\n", "ok"},
        {"\n", ""},
        {"  ok pelmora-fans 1\r\n", "ok pelmora-fans 1"},
        {std::string(600, 'a'), std::string(511, 'a')},
        {"ok \xff\xfe", "ok \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        listen(c.answer);
        EXPECT_EQ(FanControl::exchange("set 3550", path), c.reply);
        server.join();
        EXPECT_EQ(received, "set 3550\n");
        ::close(fd);
        fd = -1;
        std::filesystem::remove(path);
    }
}

TEST_F(FanSocketTest, APeerThatClosesOrNeverAnswersGivesNoReply) {
    listen(std::nullopt);
    EXPECT_EQ(FanControl::exchange("auto", path), std::nullopt);
    server.join();
    ::close(fd);
    fd = -1;
    std::filesystem::remove(path);
    // Silent until the client's 2 s limit ends the wait.
    listen(std::nullopt, true);
    EXPECT_EQ(FanControl::exchange("hello", path), std::nullopt);
}

} // namespace
