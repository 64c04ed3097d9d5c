// SPDX-License-Identifier: MIT
// The utility store with real files, real shell commands, desktop entries in a private data
// folder and GSettings' keyfile backend in a private configuration folder.
#include "tools/UtilityStore.h"

#include "host/ManualRunLoop.h"

#include <Base/Files.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "utilities-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void write(const fs::path& file, const std::string& text, bool executable = false) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    if (executable)
        ::chmod(file.c_str(), 0755);
}

std::string read(const fs::path& file) { return base::readRegularFile(file).value_or("<missing>"); }

class FakeDesktop : public UtilityDesktop {
public:
    void copyText(const std::string& text) override { copied.push_back(text); }
    std::optional<fs::path> chooseApp(const fs::path& start) override {
        started = start;
        return chosen;
    }
    std::vector<std::string> copied;
    std::optional<fs::path> chosen;
    fs::path started;
};

class UtilityStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<UtilityStore> make(std::optional<fs::path> folder = std::nullopt) {
        UtilityStore::Hosts hosts{.loop = loop, .folder = std::nullopt};
        hosts.folder = folder ? folder : std::optional(home.path / "support");
        hosts.desktop = &desktop;
        hosts.displayOff = [this] { ++displayOffs; };
        hosts.dataDirs = {home.path / "data"};
        hosts.programDirs = {home.path / "bin"};
        hosts.shell = "/bin/sh";
        hosts.appsFolder = home.path / "data/applications";
        hosts.commandTimeLimit = timeLimit;
        return std::make_unique<UtilityStore>(std::move(hosts));
    }

    // Waits for work on the store's threads to come back through the loop.
    template <typename Ready>
    bool pump(Ready ready) {
        const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > give)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            loop.runPending();
        }
        return true;
    }

    UtilityOutcome runCommand(UtilityStore& store, const std::string& command) {
        std::optional<UtilityOutcome> got;
        store.launch({"11111111-2222-3333-4444-555555555555", "job", command, true},
                     [&](UtilityOutcome o) { got = o; });
        EXPECT_TRUE(pump([&] { return got.has_value(); }));
        return got.value_or(UtilityOutcome::silent());
    }

    Folder home;
    ManualRunLoop loop;
    FakeDesktop desktop;
    int displayOffs = 0;
    std::chrono::milliseconds timeLimit = std::chrono::seconds(120);
};

// Without its program's own icon each tile keeps a picture of its own: Activity, Settings and
// Disks never share one.
TEST(Utilities, EachBuiltinHasASymbolOfItsOwn) {
    std::set<std::string_view> seen;
    for (BuiltinUtility utility : Utilities::allCases)
        EXPECT_TRUE(seen.insert(Utilities::symbol(utility)).second) << Utilities::symbol(utility);
}

TEST_F(UtilityStoreTest, AddingTrimsBlanksKeepsLineBreaksAndWritesTheFileInItsForm) {
    struct Case {
        std::string name, target;
        bool canAdd;
    };
    const Case cases[] = {{"", "x", false},          {"  \t", "x", false},  {"n", " \t ", false},
                          {"n", "x", true},          {" \u00a0n\u2003", "x", true}, {"n\n", "x", true}};
    auto store = make();
    for (const Case& c : cases) {
        store->setDraftName(c.name);
        store->setDraftTarget(c.target);
        EXPECT_EQ(store->canAdd(), c.canAdd) << c.name << "|" << c.target;
    }
    store->setDraftName("  Build\t");
    store->setDraftTarget(" make -C ~/src ");
    store->setDraftIsCommand(true);
    store->setAdding(true);
    store->add();
    ASSERT_EQ(store->items().size(), 1u);
    const UtilityItem item = store->items()[0];
    EXPECT_EQ(item.name, "Build");
    EXPECT_EQ(item.target, "make -C ~/src");
    EXPECT_TRUE(item.isCommand);
    EXPECT_EQ(item.id.size(), 36u);
    EXPECT_FALSE(store->adding());
    EXPECT_EQ(store->draftName(), "");
    EXPECT_FALSE(store->draftIsCommand());
    EXPECT_EQ(read(home.path / "support/utilities.json"),
              "[{\"id\":\"" + item.id + "\",\"isCommand\":true,\"name\":\"Build\",\"target\":\"make -C ~/src\"}]");

    store->setDraftName("Keep\n");
    store->setDraftTarget("/usr/bin/true");
    store->add();
    auto again = make();
    ASSERT_EQ(again->items().size(), 2u);
    EXPECT_EQ(again->items()[0], item);
    EXPECT_EQ(again->items()[1].name, "Keep\n");
}

TEST_F(UtilityStoreTest, RemovingKeepsOrderAndRewritesEvenForAnUnknownId) {
    auto store = make();
    for (const char* name : {"a", "b", "c"}) {
        store->setDraftName(name);
        store->setDraftTarget("true");
        store->add();
    }
    const std::string b = store->items()[1].id;
    store->remove(b);
    ASSERT_EQ(store->items().size(), 2u);
    EXPECT_EQ(store->items()[0].name, "a");
    EXPECT_EQ(store->items()[1].name, "c");
    fs::remove(home.path / "support/utilities.json");
    store->remove("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(make()->items().size(), 2u);
}

TEST_F(UtilityStoreTest, ADamagedFileReadsEmptyAndIsSetAsideBeforeTheFirstWrite) {
    const std::string id = "\"id\":\"6F1C2A4E-0B1D-4C39-9A77-3E2D1F0A9B10\"";
    const std::string damaged[] = {
        "[{" + id + ",\"name\":\"a\",\"target\":\"b\"}]",                           // no isCommand
        "[{\"id\":\"nope\",\"name\":\"a\",\"target\":\"b\",\"isCommand\":false}]",  // not a UUID
        "[{" + id + ",\"name\":\"a\",\"target\":\"b\",\"isCommand\":1}]",           // a number for a Boolean
        "{\"items\":[]}",
        "[{" + id + ",\"name\":\"a\"",
        std::string("\xff\xfe[", 3),
    };
    for (const std::string& text : damaged) {
        Folder folder;
        write(folder.path / "utilities.json", text);
        auto store = make(folder.path);
        EXPECT_TRUE(store->items().empty()) << text;
        EXPECT_EQ(read(folder.path / "utilities.json"), text) << "read alone changes nothing";
        store->setDraftName("n");
        store->setDraftTarget("t");
        store->add();
        int asides = 0;
        for (const auto& entry : fs::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("utilities.json.damaged-")) {
                ++asides;
                EXPECT_EQ(read(entry.path()), text);
            }
        EXPECT_EQ(asides, 1) << text;
        EXPECT_EQ(make(folder.path)->items().size(), 1u);
    }
}

// What a writer killed mid-save left beside the list: its own temporaries go at the next start
// once old, a fresh one (perhaps still being written) and another file's stay.
TEST_F(UtilityStoreTest, AStartRemovesTheOldTemporariesAKilledWriterLeft) {
    const fs::path folder = home.path / "support";
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".utilities.json.tmp-Kil1ed", ".utilities.json.tmp-Fresh1", ".other.json.tmp-Kil1ed"})
        std::ofstream(folder / name) << "[{";
    fs::last_write_time(folder / ".utilities.json.tmp-Kil1ed", old);
    fs::last_write_time(folder / ".other.json.tmp-Kil1ed", old);
    const auto store = make();
    EXPECT_FALSE(fs::exists(folder / ".utilities.json.tmp-Kil1ed"));
    EXPECT_TRUE(fs::exists(folder / ".utilities.json.tmp-Fresh1"));
    EXPECT_TRUE(fs::exists(folder / ".other.json.tmp-Kil1ed"));
}

TEST_F(UtilityStoreTest, CommandsReportDoneOrTheirLastLine) {
    auto store = make();
    struct Case {
        std::string command;
        UtilityOutcome outcome;
    };
    const Case cases[] = {
        {"true", UtilityOutcome::done("job")},
        {"printf 'ok\\n\\nboom\\n'; exit 2", UtilityOutcome::failed("job", "boom")},
        {"exit 3", UtilityOutcome::failed("job", "exit 3")},
        {"echo to-stderr >&2; false", UtilityOutcome::failed("job", "to-stderr")},
        {"printf 'first\\n\\033[31mred\\033[0m\\r\\n  \\n'; exit 1", UtilityOutcome::failed("job", "[31mred[0m")},
        {"printf 'bad \\377\\376 bytes\\n'; exit 1", UtilityOutcome::failed("job", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes")},
        {"head -c 3000000 /dev/zero | tr '\\000' a; echo; echo last; exit 1", UtilityOutcome::failed("job", "last")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runCommand(*store, c.command), c.outcome) << c.command;
    const UtilityOutcome longLine = runCommand(*store, "printf '%0500d\\n' 7; exit 1");
    EXPECT_EQ(longLine.detail, std::string(UtilityStore::kDetailLimit, '0') + "…");
    EXPECT_TRUE(store->running().empty());
}

TEST_F(UtilityStoreTest, OneCommandRunsOnceAtATimeAndTheTimeLimitEndsIt) {
    auto store = make();
    const fs::path flag = home.path / "go";
    const UtilityItem item{"AAAAAAAA-2222-3333-4444-555555555555", "wait", "while [ ! -e '" + flag.string() + "' ]; do sleep 0.01; done", true};
    int calls = 0;
    store->launch(item, [&](UtilityOutcome o) {
        ++calls;
        EXPECT_EQ(o, UtilityOutcome::done("wait"));
    });
    EXPECT_TRUE(store->running().contains(item.id));
    store->launch(item, [&](UtilityOutcome) { ++calls; });
    write(flag, "");
    EXPECT_TRUE(pump([&] { return calls > 0; }));
    loop.runPending();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(store->running().contains(item.id));

    timeLimit = std::chrono::milliseconds(100);
    auto limited = make();
    EXPECT_EQ(runCommand(*limited, "exec sleep 30"), UtilityOutcome::failed("job", "exit 15"));
}

TEST_F(UtilityStoreTest, AMissingShellFailsWithItsName) {
    UtilityStore::Hosts hosts{.loop = loop, .folder = std::nullopt};
    hosts.shell = (home.path / "no/zsh").string();
    UtilityStore store(std::move(hosts));
    EXPECT_EQ(runCommand(store, "true"), UtilityOutcome::failed("job", "zsh"));
}

TEST_F(UtilityStoreTest, TheBuiltInProgramsStartFromTheirDesktopEntries) {
    const fs::path started = home.path / "started";
    write(home.path / "data/applications/org.gnome.Terminal.desktop",
          "[Desktop Entry]\nType=Application\nName=Terminal\nExec=/bin/sh -c \"touch '" + started.string() + "'\" %U\n");
    auto store = make();
    ASSERT_TRUE(store->entryOf(BuiltinUtility::terminal));
    std::optional<UtilityOutcome> got;
    store->run(BuiltinUtility::terminal, [&](UtilityOutcome o) { got = o; });
    EXPECT_FALSE(got) << "the answer comes later";
    EXPECT_TRUE(pump([&] { return got.has_value() && fs::exists(started); }));
    EXPECT_EQ(*got, UtilityOutcome::silent());

    std::optional<UtilityOutcome> disk;
    store->run(BuiltinUtility::disk, [&](UtilityOutcome o) { disk = o; });
    ASSERT_TRUE(disk) << "a missing program answers at once";
    EXPECT_EQ(*disk, UtilityOutcome::couldNotOpen("disk"));
}

TEST_F(UtilityStoreTest, TheTerminalIsTheDesktopsDefaultElseAnyListedTerminalEmulator) {
    // What each place would start: a script or an entry that leaves a file named after it.
    const auto program = [&](const std::string& name) {
        const fs::path file = home.path / "bin" / name;
        write(file, "#!/bin/sh\ntouch '" + (home.path / ("started-" + name)).string() + "'\n");
        fs::permissions(file, fs::perms::owner_all);
    };
    const auto entry = [&](const std::string& id, const std::string& categories) {
        write(home.path / "data/applications" / (id + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=/bin/sh -c \"touch '" +
                  (home.path / ("started-" + id)).string() + "'\"\n" + (categories.empty() ? "" : "Categories=" + categories + "\n"));
    };
    struct Case {
        std::vector<std::string> programs;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string started; // empty: nothing opens
    };
    const Case cases[] = {
        // Debian with xterm alone: its entries are neither of the well-known names.
        {{}, {{"debian-uxterm", "System;TerminalEmulator;"}, {"debian-xterm", "System;TerminalEmulator;"}}, "debian-uxterm"},
        {{"x-terminal-emulator"}, {{"org.gnome.Terminal", "GNOME;GTK;System;TerminalEmulator;"}}, "x-terminal-emulator"},
        {{"x-terminal-emulator", "xdg-terminal-exec"}, {}, "xdg-terminal-exec"},
        {{}, {{"org.gnome.Terminal", ""}, {"debian-xterm", "System;TerminalEmulator;"}}, "org.gnome.Terminal"},
        {{}, {{"org.example.Editor", "Utility;TextEditor;"}, {"mc", "Utility;ConsoleOnly;"}}, ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(home.path / "bin");
        fs::remove_all(home.path / "data");
        for (const auto& name : c.programs)
            program(name);
        for (const auto& [id, categories] : c.entries)
            entry(id, categories);
        auto store = make();
        std::optional<UtilityOutcome> got;
        store->run(BuiltinUtility::terminal, [&](UtilityOutcome o) { got = o; });
        if (c.started.empty()) {
            ASSERT_TRUE(got) << "a missing terminal answers at once";
            EXPECT_EQ(*got, UtilityOutcome::couldNotOpen("terminal"));
            continue;
        }
        const fs::path started = home.path / ("started-" + c.started);
        EXPECT_TRUE(pump([&] { return got.has_value() && fs::exists(started); })) << c.started;
        EXPECT_EQ(got.value_or(UtilityOutcome::couldNotOpen("terminal")), UtilityOutcome::silent()) << c.started;
        int others = 0;
        for (const auto& item : fs::directory_iterator(home.path))
            others += item.path().filename().string().starts_with("started-") && item.path() != started;
        EXPECT_EQ(others, 0) << c.started << ": another terminal opened too";
        fs::remove(started);
    }
}

TEST_F(UtilityStoreTest, ExecLinesLoseTheirFieldCodesAndOnlyApplicationsLaunch) {
    struct Case {
        std::string entry;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=gnome-terminal --window %U\n", {"gnome-terminal", "--window"}},
        {"[Desktop Entry]\nType=Application\nExec=\"/opt/My App/run\" --x=%% %f %i\n", {"/opt/My App/run", "--x=%"}},
        {"[Desktop Entry]\nType=Link\nExec=app\n", {}},
        {"[Desktop Entry]\nHidden=true\nExec=app\n", {}},
        {"[Desktop Action new]\nExec=other\n[Desktop Entry]\nName=x\n", {}},
    };
    for (const Case& c : cases) {
        const fs::path file = home.path / "e.desktop";
        write(file, c.entry);
        EXPECT_EQ(UtilityStore::entryCommand(file), c.argv) << c.entry;
    }
    EXPECT_TRUE(UtilityStore::entryCommand(home.path / "missing.desktop").empty());
}

TEST_F(UtilityStoreTest, OwnProgramsOpenWithTheHomeFolderExpanded) {
    const fs::path mark = home.path / "opened";
    write(home.path / "Apps/tool.sh", "#!/bin/sh\ntouch '" + mark.string() + "'\n", true);
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.path.c_str(), 1);
    auto store = make();
    std::optional<UtilityOutcome> got;
    store->launch({"BBBBBBBB-2222-3333-4444-555555555555", "Tool", "~/Apps/tool.sh", false}, [&](UtilityOutcome o) { got = o; });
    std::optional<UtilityOutcome> missing;
    store->launch({"CCCCCCCC-2222-3333-4444-555555555555", "Gone", "~/Apps/gone", false},
                  [&](UtilityOutcome o) { missing = o; });
    ::setenv("HOME", saved.c_str(), 1);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, UtilityOutcome::couldNotOpen("Gone"));
    EXPECT_TRUE(pump([&] { return got.has_value() && fs::exists(mark); }));
    EXPECT_EQ(*got, UtilityOutcome::silent());
    EXPECT_TRUE(store->running().empty()) << "programs never show as running";
}

TEST_F(UtilityStoreTest, TheAddressChooserPrefersWiredAndWirelessInterfaces) {
    using Rows = std::vector<InterfaceAddress>;
    struct Case {
        Rows rows;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"lo", "127.0.0.1", true, true}}, std::nullopt},
        {{{"tun0", "10.8.0.2", true, false}}, "10.8.0.2"},
        {{{"tun0", "10.8.0.2", true, false}, {"wlp2s0", "192.168.1.20", true, false}}, "192.168.1.20"},
        {{{"docker0", "172.17.0.1", true, false}, {"enp3s0", "192.168.1.5", true, false}}, "192.168.1.5"},
        {{{"eth0", "10.0.0.3", false, false}, {"br0", "10.1.0.1", true, false}}, "10.1.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UtilityStore::chooseIPv4(c.rows), c.chosen);
}

TEST_F(UtilityStoreTest, CopyIPCopiesTheAddressOrSaysThereIsNone) {
    auto store = make();
    std::optional<UtilityOutcome> got;
    store->run(BuiltinUtility::copyIP, [&](UtilityOutcome o) { got = o; });
    ASSERT_TRUE(got);
    if (const auto address = UtilityStore::localIPv4()) {
        EXPECT_EQ(*got, UtilityOutcome::ipCopied(*address));
        EXPECT_EQ(desktop.copied, std::vector<std::string>{*address});
    } else {
        EXPECT_EQ(*got, UtilityOutcome::noAddress());
        EXPECT_TRUE(desktop.copied.empty());
    }
    std::optional<UtilityOutcome> off;
    store->run(BuiltinUtility::displayOff, [&](UtilityOutcome o) { off = o; });
    ASSERT_TRUE(off);
    EXPECT_EQ(*off, UtilityOutcome::silent());
    EXPECT_EQ(displayOffs, 1);
}

TEST_F(UtilityStoreTest, HiddenFilesFlipTheFileChooserKeyAndReadItBack) {
    const auto readKey = [] {
        std::string text;
        if (FILE* pipe = ::popen("/usr/bin/gsettings get org.gtk.Settings.FileChooser show-hidden 2>/dev/null", "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            ::pclose(pipe);
        }
        return text;
    };
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
    if (readKey().empty())
        GTEST_SKIP() << "the GTK file chooser's schema is not installed";
    auto store = make();
    std::vector<UtilityOutcome> outcomes;
    store->run(BuiltinUtility::hiddenFiles, [&](UtilityOutcome o) { outcomes.push_back(o); });
    EXPECT_TRUE(store->hiddenFilesVisible()) << "at once";
    EXPECT_TRUE(pump([&] { return readKey() == "true\n"; }));

    auto other = make();
    other->refreshHiddenFiles();
    EXPECT_TRUE(pump([&] { return other->hiddenFilesVisible(); }));

    store->run(BuiltinUtility::hiddenFiles, [&](UtilityOutcome o) { outcomes.push_back(o); });
    EXPECT_TRUE(pump([&] { return readKey() == "false\n"; }));
    EXPECT_EQ(outcomes, (std::vector{UtilityOutcome::hiddenFiles(true), UtilityOutcome::hiddenFiles(false)}));

    // Quick presses reach the key in order: the last one wins, and a later read sees it.
    for (int i = 0; i < 3; ++i)
        store->run(BuiltinUtility::hiddenFiles, [](UtilityOutcome) {});
    auto third = make();
    third->refreshHiddenFiles();
    EXPECT_TRUE(pump([&] { return third->hiddenFilesVisible(); }));
    EXPECT_EQ(readKey(), "true\n");
}

TEST_F(UtilityStoreTest, GSettingsAnswersReadAsOnOnlyWhenTrue) {
    for (const char* on : {"true\n", " 1", "YES"})
        EXPECT_TRUE(UtilityStore::readsOn(on)) << on;
    for (const char* off : {"", "false", "No such schema “org.gtk.Settings.FileChooser”", "truely"})
        EXPECT_FALSE(UtilityStore::readsOn(off)) << off;
}

TEST_F(UtilityStoreTest, ChoosingAnAppFillsTheTargetAndOnlyAnEmptyName) {
    write(home.path / "data/applications/org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\nExec=notes\n");
    desktop.chosen = home.path / "data/applications/org.example.Notes.desktop";
    auto store = make();
    store->setDraftIsCommand(true);
    store->setDraftName(" \t");
    store->chooseApp();
    EXPECT_EQ(desktop.started, home.path / "data/applications");
    EXPECT_EQ(store->draftTarget(), desktop.chosen->string());
    EXPECT_FALSE(store->draftIsCommand());
    EXPECT_EQ(store->draftName(), "Notes");
    store->setDraftName("Mine");
    desktop.chosen = "/usr/bin/true";
    store->chooseApp();
    EXPECT_EQ(store->draftName(), "Mine");
    EXPECT_EQ(store->draftTarget(), "/usr/bin/true");
    desktop.chosen.reset();
    store->chooseApp();
    EXPECT_EQ(store->draftTarget(), "/usr/bin/true") << "a cancelled chooser changes nothing";
}

} // namespace
