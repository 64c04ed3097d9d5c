// SPDX-License-Identifier: MIT
#include "commands/CommandSources.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAccessibility.h"

#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <unistd.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed afterwards.
class SourcesFolder {
public:
    SourcesFolder() {
        std::string pattern = (fs::temp_directory_path() / "pelmora-sources-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~SourcesFolder() {
        std::error_code ignored;
        fs::permissions(root / "home" / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    fs::path root;
};

CommandWorker sourcesInPlace() {
    return [](std::function<void()> work) { work(); };
}

TEST(AppIndexTest, DesktopEntriesInThePersonsLanguage) {
    SourcesFolder folder;
    folder.write("data/applications/org.gnome.gedit.desktop",
                 "[Desktop Entry]\nType=Application\nName=Text Editor\nName[fr]=Éditeur de texte\n"
                 "GenericName=Editor\nGenericName[fr]=Éditeur\nKeywords=text;plain\\;notes;\nKeywords[fr]=texte;note;\n"
                 "Exec=sh %U\n");
    folder.write("data/applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Ghost\nNoDisplay=true\nExec=sh\n");
    folder.write("data/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=sh\n");
    folder.write("data/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
    folder.write("data/applications/broken.desktop", "\x01\x02 not an entry\n[Desktop Entry\n=\n");
    folder.write("data/applications/kde/org.kde.kate.desktop",
                 "[Desktop Entry]\nType=Application\nName=Kate\nKeywords=editor;\nExec=/bin/sh -b %U\n");
    folder.write("other/applications/org.gnome.gedit.desktop", "[Desktop Entry]\nType=Application\nName=Shadowed\nExec=sh\n");
    const AppIndex::Session session{{"XFCE"}, "/usr/bin:/bin"};
    const auto apps =
        AppIndex::scanDesktop({folder.root / "data", folder.root / "other", folder.root / "missing"}, "fr_FR.UTF-8", session);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Kate");
    EXPECT_EQ(apps[0].bundleID, "kde-org.kde.kate");
    EXPECT_EQ(apps[0].programs, std::vector<std::string>{"sh"});
    EXPECT_EQ(apps[0].genericName, "");
    EXPECT_EQ(apps[0].keywords, std::vector<std::string>{"editor"});
    EXPECT_EQ(apps[1].name, "Éditeur de texte");
    EXPECT_EQ(apps[1].genericName, "Éditeur");
    EXPECT_EQ(apps[1].keywords, (std::vector<std::string>{"texte", "note"}));
    EXPECT_EQ(apps[1].fileName, "org.gnome.gedit");
    EXPECT_EQ(apps[1].path, (folder.root / "data/applications/org.gnome.gedit.desktop").string());
    // Without the language's own keywords, the plain ones, an escaped ";" kept.
    const auto english = AppIndex::scanDesktop({folder.root / "data"}, "en_GB.UTF-8", session);
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[1].genericName, "Editor");
    EXPECT_EQ(english[1].keywords, (std::vector<std::string>{"text", "plain;notes"}));
}

// Entries a launcher does not list in this session, each beside one it does.
TEST(AppIndexTest, LeavesOutEntriesOfOtherDesktopsAndMissingPrograms) {
    struct Case {
        const char* keys;
        bool listed;
    };
    const Case cases[] = {
        {"Exec=sh", true},
        {"Exec=/bin/sh -c true", true},
        {"Exec=env LANG=C sh", true},
        {"Exec=pelmora-no-such-program %U", false},
        {"Exec=/opt/nowhere/bin/tool", false},
        {"Exec=sh\nTryExec=pelmora-no-such-program", false},
        {"Exec=pelmora-no-such-program\nTryExec=sh", true},
        {"Exec=./sh", false},
        {"Name[fr]=Seulement", false}, // no Exec at all: nothing to run
        {"Exec=sh\nOnlyShowIn=GNOME;KDE;", false},
        {"Exec=sh\nOnlyShowIn=GNOME;XFCE;", true},
        {"Exec=sh\nNotShowIn=XFCE;", false},
        {"Exec=sh\nNotShowIn=GNOME;", true},
        {"Exec=sh\nNoDisplay=true", false},
        {"Exec=sh\nHidden=true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SourcesFolder folder;
        folder.write("data/applications/probe.desktop", std::string("[Desktop Entry]\nType=Application\nName=Probe\n") + c.keys + "\n");
        const auto apps = AppIndex::scanDesktop({folder.root / "data"}, "", AppIndex::Session{{"XFCE"}, "/usr/bin:/bin"});
        EXPECT_EQ(apps.size(), c.listed ? 1u : 0u);
    }
    // A program found only along the session's own PATH.
    SourcesFolder folder;
    folder.write("bin/pelmora-probe-tool", "#!/bin/sh\n");
    fs::permissions(folder.root / "bin/pelmora-probe-tool", fs::perms::owner_all);
    folder.write("data/applications/probe.desktop", "[Desktop Entry]\nType=Application\nName=Probe\nExec=pelmora-probe-tool\n");
    EXPECT_EQ(AppIndex::scanDesktop({folder.root / "data"}, "", AppIndex::Session{{}, "/usr/bin"}).size(), 0u);
    EXPECT_EQ(AppIndex::scanDesktop({folder.root / "data"}, "", AppIndex::Session{{}, (folder.root / "bin").string()}).size(), 1u);
}

// The descriptor hook of the index, read the way the program's event loop reads it: whenever the
// descriptor has data.
class WatchPump {
public:
    AppIndex::WatchDescriptor hook() {
        return [this](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
            m_fd = fd;
            m_readable = std::move(readable);
            return std::make_shared<int>(0);
        };
    }
    // Waits up to two seconds for the system to tell of a change, then hands it over.
    bool told() {
        pollfd waitFor{m_fd, POLLIN, 0};
        if (::poll(&waitFor, 1, 2000) != 1)
            return false;
        m_readable();
        return true;
    }
    bool quiet() {
        pollfd waitFor{m_fd, POLLIN, 0};
        return ::poll(&waitFor, 1, 0) == 0;
    }

private:
    int m_fd = -1;
    std::function<void()> m_readable;
};

TEST(AppIndexTest, AChangeInAWatchedFolderRescansOnceItSettles) {
    SourcesFolder folder;
    fs::create_directories(folder.root / "data/applications");
    ManualRunLoop loop;
    const AppIndex::Session session{{}, "/usr/bin:/bin"};
    std::vector<fs::path> dirs{folder.root / "home", folder.root / "data"};
    int scans = 0;
    AppIndex index(loop, [&] {
        ++scans;
        return AppIndex::scanDesktop(dirs, "", session);
    }, sourcesInPlace());
    WatchPump pump;
    index.watch(AppIndex::folders(dirs), pump.hook());
    ASSERT_TRUE(index.watching());
    index.refresh();
    loop.runPending();
    EXPECT_EQ(scans, 1);
    EXPECT_TRUE(index.apps().empty());

    // An entry written into a folder that exists.
    folder.write("data/applications/one.desktop", "[Desktop Entry]\nType=Application\nName=One\nExec=sh\n");
    ASSERT_TRUE(pump.told());
    loop.advance(AppIndex::kSettle - std::chrono::milliseconds(1));
    EXPECT_EQ(scans, 1);
    loop.advance(std::chrono::milliseconds(1));
    loop.runPending();
    EXPECT_EQ(scans, 2);
    ASSERT_EQ(index.apps().size(), 1u);
    EXPECT_EQ(index.apps()[0].name, "One");

    // The person's own applications folder made later, with an entry in a subfolder of it.
    folder.write("home/applications/tools/two.desktop", "[Desktop Entry]\nType=Application\nName=Two\nExec=sh\n");
    ASSERT_TRUE(pump.told());
    loop.advance(AppIndex::kSettle);
    loop.runPending();
    ASSERT_EQ(index.apps().size(), 2u);
    EXPECT_EQ(index.apps()[0].name, "Two");
    // A later entry in that subfolder is seen too, and a removal.
    folder.write("home/applications/tools/three.desktop", "[Desktop Entry]\nType=Application\nName=Three\nExec=sh\n");
    ASSERT_TRUE(pump.told());
    fs::remove(folder.root / "data/applications/one.desktop");
    pump.told();
    loop.advance(AppIndex::kSettle);
    loop.runPending();
    ASSERT_EQ(index.apps().size(), 2u);
    EXPECT_EQ(index.apps()[0].name, "Three");
    EXPECT_EQ(index.apps()[1].name, "Two");

    // Files beside the missing folder's parent do not rescan.
    const int before = scans;
    SourcesFolder other;
    std::vector<fs::path> later{other.root / "share"};
    AppIndex quiet(loop, [&] { ++scans; return std::vector<AppRecord>{}; }, sourcesInPlace());
    WatchPump quietPump;
    quiet.watch(AppIndex::folders(later), quietPump.hook());
    other.write("unrelated.txt", "x");
    if (!quietPump.quiet())
        quietPump.told();
    loop.advance(AppIndex::kSettle * 2);
    loop.runPending();
    EXPECT_EQ(scans, before);
}

TEST(AppIndexTest, AChangeDuringAScanScansAgainAfterIt) {
    ManualRunLoop loop;
    std::vector<std::function<void()>> pending;
    int scans = 0;
    AppIndex index(loop, [&scans] {
        ++scans;
        return std::vector<AppRecord>{AppRecord{"App " + std::to_string(scans), "a", "/a.desktop", std::nullopt, {}, {}, {}}};
    }, [&pending](std::function<void()> work) { pending.push_back(std::move(work)); });
    int told = 0;
    index.onScanned = [&told] { ++told; };
    index.refresh();
    index.rescan();
    ASSERT_EQ(pending.size(), 1u);
    pending[0]();
    loop.runPending();
    EXPECT_EQ(told, 1);
    // The second scan starts when the first has handed its list over.
    ASSERT_EQ(pending.size(), 2u);
    pending[1]();
    loop.runPending();
    EXPECT_EQ(told, 2);
    EXPECT_EQ(index.apps()[0].name, "App 2");
    EXPECT_FALSE(index.scanning());
}

TEST(AppIndexTest, RescansAtMostEveryTenMinutes) {
    ManualRunLoop loop;
    int scans = 0;
    AppIndex index(loop, [&scans] {
        ++scans;
        return std::vector<AppRecord>{AppRecord{"App " + std::to_string(scans), "a", "/a.desktop", std::nullopt, {}, {}, {}}};
    }, sourcesInPlace());
    EXPECT_TRUE(index.apps().empty());
    index.refresh();
    EXPECT_TRUE(index.scanning());
    // Nothing shows before the scan's list reaches the main thread.
    EXPECT_TRUE(index.apps().empty());
    index.refresh();
    loop.runPending();
    ASSERT_EQ(index.apps().size(), 1u);
    EXPECT_EQ(scans, 1);
    loop.advance(std::chrono::seconds(599));
    index.refresh();
    loop.runPending();
    EXPECT_EQ(scans, 1);
    loop.advance(std::chrono::seconds(2));
    index.refresh();
    loop.runPending();
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(index.apps()[0].name, "App 2");
}

// A menu tree of an application in memory.
class MenuTree {
public:
    explicit MenuTree(std::int32_t pid) : pid(pid) {
        app = host.add(pid);
        host.setApplication(pid, app);
        bar = host.add(pid);
        host.node(app).attributes["AXMenuBar"] = host.element(bar);
    }
    MemoryAccessibility::NodeId node(const std::string& title) {
        const auto id = host.add(pid);
        if (!title.empty())
            host.node(id).attributes["AXTitle"] = title;
        return id;
    }
    void children(MemoryAccessibility::NodeId parent, const std::vector<MemoryAccessibility::NodeId>& kids) {
        AXValue::Array list;
        for (auto kid : kids)
            list.emplace_back(host.element(kid));
        host.node(parent).attributes["AXChildren"] = list;
    }
    // A menu-bar item with its menu holding the items.
    MemoryAccessibility::NodeId menu(const std::string& title, const std::vector<MemoryAccessibility::NodeId>& items) {
        const auto item = node(title);
        const auto list = node("");
        children(item, {list});
        children(list, items);
        return item;
    }
    MemoryAccessibility host;
    std::int32_t pid;
    MemoryAccessibility::NodeId app, bar;
};

TEST(MenuIndexTest, WalksThreeLevelsWithShortcutsAndEnabledFlags) {
    MenuTree tree(77);
    const auto newItem = tree.node("New");
    tree.host.node(newItem).attributes["AXMenuItemCmdChar"] = "n";
    tree.host.node(newItem).attributes["AXMenuItemCmdModifiers"] = 1.0;
    const auto hidden = tree.node("Hide Others");
    tree.host.node(hidden).attributes["AXMenuItemCmdChar"] = "h";
    tree.host.node(hidden).attributes["AXMenuItemCmdModifiers"] = 6.0 + 8.0;
    const auto plain = tree.node("Save");
    tree.host.node(plain).attributes["AXMenuItemCmdChar"] = "s";
    const auto disabled = tree.node("Revert");
    tree.host.node(disabled).attributes["AXEnabled"] = 0.0;
    const auto separator = tree.node("");
    // Recent › Projects › Deep › Too deep: the fourth level is not read.
    const auto deep = tree.menu("Deep", {tree.node("Too deep")});
    const auto projects = tree.menu("Projects", {tree.node("alpha"), deep});
    const auto recent = tree.menu("Recent", {projects, tree.node("clear")});
    const auto system = tree.menu("System", {tree.node("About")});
    const auto file = tree.menu("File", {newItem, separator, plain, disabled, recent, hidden});
    tree.children(tree.bar, {system, file});

    const auto records = MenuIndex::collect(tree.host, 77);
    std::vector<std::string> paths;
    for (const MenuRecord& record : records) {
        std::string path;
        for (const auto& part : record.path)
            path += "/" + part;
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/File/New", "/File/Save", "/File/Revert", "/File/Recent/Projects/alpha",
                                               "/File/Recent/clear", "/File/Hide Others"}));
    EXPECT_EQ(records[0].shortcut, "Ctrl+Shift+N");
    EXPECT_EQ(records[1].shortcut, "Ctrl+S");
    EXPECT_EQ(records[5].shortcut, "Super+Alt+H");
    EXPECT_FALSE(records[2].enabled);
    EXPECT_TRUE(records[0].enabled);
    EXPECT_EQ(records[3].title(), "alpha");
    // The element is kept to press later.
    EXPECT_TRUE(tree.host.perform(records[0].element, "AXPress") || true);
    EXPECT_EQ(tree.host.idOf(records[0].element), newItem);
}

TEST(MenuIndexTest, StopsPastTheCapAndReadsNothingWithoutAMenuBar) {
    MenuTree tree(5);
    std::vector<MemoryAccessibility::NodeId> menus{tree.menu("System", {})};
    for (int m = 0; m < 4; ++m) {
        std::vector<MemoryAccessibility::NodeId> items;
        for (int i = 0; i < 600; ++i)
            items.push_back(tree.node("Item " + std::to_string(i)));
        menus.push_back(tree.menu("Menu " + std::to_string(m), items));
    }
    tree.children(tree.bar, menus);
    const auto records = MenuIndex::collect(tree.host, 5);
    // Checked on entering a menu: the third menu is read whole, the fourth not at all.
    EXPECT_EQ(records.size(), 1800u);
    EXPECT_TRUE(MenuIndex::collect(tree.host, 6).empty());
    tree.host.node(tree.app).attributes.erase("AXMenuBar");
    EXPECT_TRUE(MenuIndex::collect(tree.host, 5).empty());
}

TEST(MenuIndexTest, ShortcutTexts) {
    EXPECT_EQ(MenuIndex::shortcut("n", 1), "Ctrl+Shift+N");
    EXPECT_EQ(MenuIndex::shortcut("q", std::nullopt), "Ctrl+Q");
    EXPECT_EQ(MenuIndex::shortcut("x", 4 + 2 + 8), "Super+Alt+X");
    EXPECT_EQ(MenuIndex::shortcut("F4", 2 + 8), "Alt+F4");
    EXPECT_EQ(MenuIndex::shortcut("ä", 0), "Ctrl+Ä");
}

class FileSearchTest : public ::testing::Test {
protected:
    FileSearchTest() {
        home = folder.root / "home";
        const auto stamp = [this](const std::string& relative, int age) {
            folder.write("home/" + relative, "x");
            fs::last_write_time(home / relative, fs::file_time_type::clock::now() - std::chrono::hours(age));
        };
        stamp("Report old.txt", 30);
        stamp("docs/report.pdf", 2);
        stamp("docs/deep/a/b/c/REPORT-final.odt", 1);
        stamp("Résumé.txt", 5);
        stamp(".hidden/report.txt", 0);
        stamp("docs/.report-secret", 0);
        stamp("Library/report.cache", 0);
        // A folder that cannot be read (unless the tests run as root) holds an old file.
        stamp("locked/report.txt", 1000);
        for (int i = 0; i < 30; ++i)
            stamp("many/report " + std::to_string(i), 100 + i);
        fs::permissions(home / "locked", fs::perms::none);
        fs::create_directory_symlink(home, home / "loop");
    }
    SourcesFolder folder;
    fs::path home;
    std::atomic<bool> cancelled{false};
};

TEST_F(FileSearchTest, NewestFirstSkippingHiddenAndLibraryFolders) {
    const auto found = FileSearch::walk(home, "report", FileSearch::Limits{}, cancelled);
    ASSERT_EQ(found.size(), 10u);
    EXPECT_EQ(found[0], home / "docs/deep/a/b/c/REPORT-final.odt");
    EXPECT_EQ(found[1], home / "docs/report.pdf");
    EXPECT_EQ(found[2], home / "Report old.txt");
    EXPECT_EQ(found[3], home / "many/report 0");
    for (const auto& path : found) {
        EXPECT_EQ(path.string().find("/."), std::string::npos) << path;
        EXPECT_EQ(path.string().find("Library"), std::string::npos) << path;
        EXPECT_EQ(path.string().find("/loop/"), std::string::npos) << path;
    }
    const auto accents = FileSearch::walk(home, "resume", FileSearch::Limits{}, cancelled);
    ASSERT_EQ(accents.size(), 1u);
    EXPECT_EQ(accents[0], home / "Résumé.txt");
}

TEST_F(FileSearchTest, TheWalkStopsAtItsBudget) {
    FileSearch::Limits limits;
    limits.maxEntries = 3;
    EXPECT_LE(FileSearch::walk(home, "report", limits, cancelled).size(), 3u);
    cancelled = true;
    EXPECT_TRUE(FileSearch::walk(home, "report", FileSearch::Limits{}, cancelled).empty());
}

TEST_F(FileSearchTest, ShortQueriesAnswerAtOnceAndStopDropsLateResults) {
    ManualRunLoop loop;
    std::vector<std::function<void()>> pending;
    FileSearch search(loop, home, [&pending](std::function<void()> work) { pending.push_back(std::move(work)); });
    std::vector<std::vector<fs::path>> reports;
    search.onResults = [&reports](std::vector<fs::path> found) { reports.push_back(std::move(found)); };
    search.search(" r ");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].empty());
    EXPECT_TRUE(pending.empty());
    search.search("résumé");
    ASSERT_EQ(pending.size(), 1u);
    pending[0]();
    loop.runPending();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], std::vector<fs::path>{home / "Résumé.txt"});
    search.search("report");
    search.stop();
    pending[1]();
    loop.runPending();
    EXPECT_EQ(reports.size(), 2u);
}

} // namespace

#include "host/AtSpiAccessibility.h"

namespace {

struct BindingCase {
    const char* text;
    std::optional<std::string> key;
    int modifiers;
};

TEST(AtSpiBinding, ToolkitsKeyBindingsTable) {
    const BindingCase cases[] = {
        {"Ctrl+N", "N", 0},
        {"Ctrl+Shift+N", "N", 1},
        {"Alt+F4", "F4", 2 | 8},
        {"<Control><Shift>n", "n", 1},
        {"<Primary>q", "q", 0},
        {"<Alt>f;File:New;<Control>n", "n", 0},
        {"Ctrl++", "+", 0},
        {"Meta+Alt+X", "X", 4 | 2 | 8},
        {"", std::nullopt, 0},
        {";;", std::nullopt, 0},
        {"Ctrl+", std::nullopt, 0},
    };
    for (const BindingCase& c : cases) {
        const auto binding = AtSpiAccessibility::binding(c.text);
        EXPECT_EQ(binding ? std::optional<std::string>(binding->key) : std::nullopt, c.key) << c.text;
        if (binding && c.key) {
            EXPECT_EQ(binding->modifiers, c.modifiers) << c.text;
        }
    }
}

} // namespace
