// SPDX-License-Identifier: MIT
#include "system/SelfCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace pelmora;

TEST(SelfCheck, ReportsAnEmptyMachine) {
    SelfCheck::Findings found;
    found.snapshot.memoryTotal = 8.0 * 1024 * 1024 * 1024;
    EXPECT_EQ(SelfCheck::report(found), "PELMORA self-check\n"
                                        "power: logind's settings unreadable\n"
                                        "cpu: 0.0% ready=no\n"
                                        "memory: 0.0 of 8.0 GB, pressure=normal, swap=0.00 GB\n"
                                        "temperature: none\n"
                                        "battery: present=false 0% charging=false adapter=true health=? cycles=?\n"
                                        "balance: n/a\n"
                                        "accessibility: false screen: false\n"
                                        "ip: none\n"
                                        "facility: power settings: missing (no systemd-logind: keep-awake and sleep "
                                        "settings cannot be read)\n");
}

TEST(SelfCheck, NamesEachFacilityAsRealStandInOrMissing) {
    SelfCheck::Findings found;
    found.power = PowerReading{false, 0, {}};
    found.facilities = {{"keyring", SelfCheck::Facility::State::standIn, "for one run only"},
                        {"display", SelfCheck::Facility::State::real, "X11 on :3"},
                        {"Bluetooth", SelfCheck::Facility::State::missing, ""}};
    const std::string text = SelfCheck::report(found);
    EXPECT_NE(text.find("\nfacility: keyring: stand-in (for one run only)\n"
                        "facility: display: real (X11 on :3)\n"
                        "facility: Bluetooth: missing\n"
                        "facility: power settings: real (logind and its configuration files)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pmset"), std::string::npos);
}

TEST(SelfCheck, ReadsFansAndCamerasFromTheMachinesFiles) {
    const auto root = std::filesystem::temp_directory_path() / ("selfcheck-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto has = [](const std::vector<SelfCheck::Facility>& list, const std::string& name, SelfCheck::Facility::State state,
                  const std::string& detail) {
        for (const auto& f : list)
            if (f.name == name)
                return f.state == state && f.detail.find(detail) != std::string::npos;
        return false;
    };
    using State = SelfCheck::Facility::State;
    auto bare = SelfCheck::machineFacilities(root);
    EXPECT_TRUE(has(bare, "fans", State::missing, "no fan sensor"));
    EXPECT_TRUE(has(bare, "camera", State::missing, "/dev/video"));
    EXPECT_TRUE(has(bare, "photo library", State::missing, "chosen folders"));

    std::filesystem::create_directories(root / "sys/class/hwmon/hwmon2");
    std::filesystem::create_directories(root / "dev");
    for (const char* file : {"sys/class/hwmon/hwmon2/fan1_input", "sys/class/hwmon/hwmon2/fan2_input",
                             "sys/class/hwmon/hwmon2/pwm1", "sys/class/hwmon/hwmon2/pwm1_enable", "dev/video0",
                             "dev/video1", "dev/null0"})
        std::ofstream(root / file) << "1\n";
    auto machine = SelfCheck::machineFacilities(root);
    EXPECT_TRUE(has(machine, "fans", State::real, "2 sensor(s) through hwmon"));
    EXPECT_TRUE(has(machine, "camera", State::real, "2 Video4Linux"));
    std::filesystem::remove_all(root);
}

TEST(SelfCheck, ReportsEveryReading) {
    SelfCheck::Findings found;
    found.power = PowerReading{true, std::nullopt, {"backupd", "player"}};
    SystemSnapshot& s = found.snapshot;
    s.cpu = 12.345;
    s.cpuReady = true;
    s.memoryUsed = 3.0 * 1024 * 1024 * 1024;
    s.memoryTotal = 16.0 * 1024 * 1024 * 1024;
    s.pressure = MemoryPressure::warning;
    s.swapUsed = 0.5 * 1024 * 1024 * 1024;
    s.temperature = 61.25;
    s.fans = {FanReading{0, 2400.4, 1200, 5600}, FanReading{1, 0, 0, 0}};
    s.battery = BatteryInfo{true, 87.9, true, true, {}, 30, 97.5, 312};
    found.outputs = {{"Built-in Audio", "laptopcomputer", 0.5, false, true}, {"Null Output", "waveform", std::nullopt, std::nullopt, false}};
    found.inputs = {{"Desk Mic", "mic", std::nullopt, std::nullopt, true}};
    found.balance = 0.25;
    found.ipv4 = "192.168.1.20";
    found.access = SessionAccess{false, true};
    const std::string text = SelfCheck::report(found);
    EXPECT_NE(text.find("output: Built-in Audio [laptopcomputer] volume=0.500 muted=false default\n"
                        "output: Null Output [waveform] volume=none muted=n/a\n"
                        "input: Desk Mic [mic] default\n"
                        "balance: 0.250\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\naccessibility: false screen: true\n"), std::string::npos);
    EXPECT_NE(text.find("power: SleepDisabled=true sleep=? holders=[\"backupd\", \"player\"]\n"), std::string::npos);
    EXPECT_NE(text.find("cpu: 12.3% ready=yes\n"), std::string::npos);
    EXPECT_NE(text.find("memory: 3.0 of 16.0 GB, pressure=warning, swap=0.50 GB\n"), std::string::npos);
    EXPECT_NE(text.find("temperature: 61.2°C\n"), std::string::npos);
    EXPECT_NE(text.find("fan 0: 2400 rpm (1200–5600)\nfan 1: 0 rpm (0–0)\n"), std::string::npos);
    EXPECT_NE(text.find("battery: present=true 87% charging=true adapter=true health=97.5% cycles=312\n"),
              std::string::npos);
    EXPECT_NE(text.find("ip: 192.168.1.20\n"), std::string::npos);
    found.power = PowerReading{false, 0, {}};
    EXPECT_NE(SelfCheck::report(found).find("power: SleepDisabled=false sleep=0 holders=[]\n"), std::string::npos);
}

TEST(SelfCheck, RunsOnThisMachine) {
    std::ostringstream out;
    SelfCheck::run(out, SessionAccess{true, false});
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("PELMORA self-check\npower: ", 0), 0u);
    // Three snapshots arrive well within the limit, so the processor figure is ready.
    EXPECT_NE(text.find("ready=yes"), std::string::npos) << text;
    EXPECT_NE(text.find("\nip: "), std::string::npos);
    EXPECT_NE(text.find("\naccessibility: true screen: false\n"), std::string::npos) << "as the caller decided";
}

// In a Wayland session each feature XWayland keeps from the program has a line of its own;
// an X11 session has the display's line alone.
TEST(SelfCheck, ASessionsLinesSayWhatWaylandKeepsAndHowToGetX11) {
    using State = SelfCheck::Facility::State;
    const auto lines = [](const std::vector<SelfCheck::Facility>& list) {
        SelfCheck::Findings found;
        found.power = PowerReading{false, 0, {}};
        found.facilities = list;
        return SelfCheck::report(found);
    };
    const auto x11 = SelfCheck::sessionFacilities(DesktopSession::from("x11", nullptr, "GNOME", ":3"), true, {});
    ASSERT_EQ(x11.size(), 1u);
    EXPECT_EQ(x11[0].state, State::real);
    EXPECT_EQ(x11[0].detail, "X11 on :3");

    const auto gnome = SelfCheck::sessionFacilities(DesktopSession::from("wayland", "wayland-0", "GNOME", ":1"), true,
                                                    {.screenshot = true, .globalShortcuts = false});
    const std::string text = lines(gnome);
    for (const char* expected : {
             "facility: display: stand-in (XWayland on :1 in a Wayland session of GNOME: it sees only the programs that "
             "run on it. For an X11 session, log out and choose \"GNOME on Xorg\" under the gear on the login screen.)\n",
             "facility: global keys: stand-in (In a Wayland session these keys work only while a PELMORA window has the "
             "keyboard. The desktop offers no GlobalShortcuts portal.)\n",
             "facility: windows: missing (In a Wayland session only programs running on XWayland",
             "facility: panel: stand-in (In a Wayland session the panel is an X11 window on XWayland",
             "facility: island: stand-in (In a Wayland session the island is an X11 window on XWayland",
             "facility: clipboard: stand-in (In a Wayland session copies reach the history through XWayland’s bridge",
             "facility: face unlock: missing (",
             "facility: screenshots: real (xdg-desktop-portal's Screenshot portal)\n",
             "facility: screen recording: missing (No screen recording service answers in this Wayland session",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    const std::string bare = lines(SelfCheck::sessionFacilities(DesktopSession::from("wayland", "wayland-0", "KDE", nullptr),
                                                                false, {.screenshot = false, .globalShortcuts = true}));
    for (const char* expected : {
             "facility: display: missing (a Wayland session of KDE Plasma without XWayland: PELMORA needs it",
             "facility: global keys: real (xdg-desktop-portal's GlobalShortcuts portal: the desktop binds PELMORA's "
             "shortcuts and may ask once which keys they get)\n",
             "facility: screenshots: missing (No screenshot service answers in this Wayland session",
         })
        EXPECT_NE(bare.find(expected), std::string::npos) << expected << "\n" << bare;
}

// The features that run a recommended program say which are missing and how to install them,
// each as it finds the program: on the PATH, or at the full path it starts.
TEST(SelfCheck, NamesTheMissingRecommendedProgramsOfEachFeature) {
    const auto root = std::filesystem::temp_directory_path() / ("selfcheck-programs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "usr/bin");
    std::filesystem::create_directories(root / "opt/tools");
    const auto install = [&](const std::string& file, bool runnable = true) {
        std::ofstream(root / file) << "#!/bin/sh\n";
        std::filesystem::permissions(root / file, runnable ? std::filesystem::perms::owner_all
                                                           : std::filesystem::perms::owner_read);
    };
    install("usr/bin/ffmpeg");
    install("opt/tools/zip");
    install("usr/bin/tesseract", false);
    install("usr/bin/xdg-open");
    install("usr/bin/maim");
    install("opt/tools/slop");
    std::filesystem::create_directories(root / "usr/bin/gs");
    const auto found = SelfCheck::programFacilities("/usr/bin:relative:/opt/tools", root);
    struct Case {
        const char* feature;
        SelfCheck::Facility::State state;
        const char* detail;
    };
    using State = SelfCheck::Facility::State;
    const std::vector<Case> cases{
        {"video and sound conversion, screen recordings", State::missing, "ffprobe is not installed: sudo apt install ffmpeg"},
        {"EPUB books", State::real, "zip"},
        {"text in pictures", State::missing, "tesseract is not installed: sudo apt install tesseract-ocr"},
        {"documents, Pages, Numbers and Keynote", State::missing,
         "soffice is not installed: sudo apt install libreoffice-writer libreoffice-calc libreoffice-impress"},
        {"PDF pages", State::missing, "gs is not installed: sudo apt install ghostscript"},
        {"screenshots", State::real, "maim and slop"},
        {"opening files and links", State::missing, "gio is not installed: sudo apt install libglib2.0-bin"},
        {"fan helper's installation", State::missing, "pkexec is not installed: sudo apt install pkexec"},
        {"phone link's relay", State::missing, "node is not installed: sudo apt install nodejs"},
    };
    for (const Case& c : cases) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.name == c.feature; });
        ASSERT_NE(it, found.end()) << c.feature;
        EXPECT_EQ(it->state, c.state) << c.feature;
        EXPECT_EQ(it->detail, c.detail) << c.feature;
    }
    // Nothing found anywhere: each feature names all its programs.
    const auto none = SelfCheck::programFacilities("", root / "nothing");
    const auto screenshots = std::find_if(none.begin(), none.end(), [](const auto& f) { return f.name == "screenshots"; });
    ASSERT_NE(screenshots, none.end());
    EXPECT_EQ(screenshots->detail, "maim and slop are not installed: sudo apt install maim slop");
    std::filesystem::remove_all(root);
}
