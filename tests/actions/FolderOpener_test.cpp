// SPDX-License-Identifier: MIT
// A folder opened with the desktop's own file manager when none answers on the session bus:
// the application xdg-mime names for folders, started with the folder, never this program's own
// entry; and a clear reason when there is none.
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/FolderOpener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An environment variable set for the test and put back after.
class Setting {
public:
    Setting(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void executable(const std::filesystem::path& file) { ::chmod(file.c_str(), 0755); }

} // namespace

TEST(FolderOpener, TheEntryForFoldersGivesTheCommandWithTheFolderInPlace) {
    ActionsFolder data;
    data.write("applications/fm-uri.desktop", "[Desktop Entry]\nType=Application\nName=Files\nExec=example-fm %U\n");
    data.write("applications/fm-path.desktop",
               "[Desktop Entry]\nType=Application\nName=Files\nIcon=fm\nExec=\"example fm\" --new-window %i %F\n");
    data.write("applications/fm-plain.desktop", "[Desktop Entry]\nType=Application\nName=Plain\nExec=example-plain\n");
    data.write("applications/fm-hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=gone %U\n");
    data.write("applications/com.pelmora.menu.desktop",
               "[Desktop Entry]\nType=Application\nName=PELMORA\nExec=/usr/bin/PELMORA --background %U\n"
               "MimeType=inode/directory;\n");
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    data.write("applications/renamed-self.desktop",
               "[Desktop Entry]\nType=Application\nName=Renamed\nExec=" + self.string() + " %U\n");
    data.write("applications/self-by-name.desktop",
               "[Desktop Entry]\nType=Application\nName=By name\nExec=" + self.filename().string() + " %U\n");
    const std::filesystem::path folder = "/tmp/some folder";
    struct Case {
        std::string id;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"fm-uri.desktop", {"example-fm", "file:///tmp/some%20folder"}},
        {"fm-path.desktop", {"example fm", "--new-window", "/tmp/some folder"}},
        {"fm-plain.desktop", {"example-plain", "/tmp/some folder"}},
        {"fm-hidden.desktop", {}},
        {"com.pelmora.menu.desktop", {}},
        {"renamed-self.desktop", {}},
        {"self-by-name.desktop", {}},
        {"missing.desktop", {}},
        {"../fm-uri.desktop", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(FolderOpener::command(c.id, {data.path()}, folder), c.command);
    }
}

TEST(FolderOpener, TheDesktopsFileManagerOpensTheFolderOrTheReasonIsGiven) {
    CurrentLanguage language{Language::en};
    ActionsFolder root;
    const auto bin = root / "bin";
    const auto said = root / "said.txt";
    const auto started = root / "started.txt";
    executable(root.write("bin/xdg-mime", "#!/bin/sh\n[ \"$*\" = 'query default inode/directory' ] || exit 2\ncat '" +
                                              said.string() + "'\n"));
    executable(root.write("bin/example-fm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.string() + "'\n"));
    root.write("data/applications/example-fm.desktop",
               "[Desktop Entry]\nType=Application\nName=Files\nExec=example-fm %U\nMimeType=inode/directory;\n");
    root.write("data/applications/com.pelmora.menu.desktop",
               "[Desktop Entry]\nType=Application\nName=PELMORA\nExec=PELMORA --background %U\nMimeType=inode/directory;\n");
    const auto folder = root / "Documents";
    std::filesystem::create_directories(folder);
    root.write("Documents/report.txt", "x");

    Setting path("PATH", bin.string() + ":/usr/bin:/bin");
    Setting home("XDG_DATA_HOME", (root / "data").string());
    Setting dirs("XDG_DATA_DIRS", (root / "none").string());

    root.write("said.txt", "example-fm.desktop\n");
    EXPECT_EQ(FolderOpener::open(folder), std::nullopt);
    const auto waitStarted = [&] {
        for (int i = 0; i < 200 && slurp(started).empty(); ++i)
            std::this_thread::sleep_for(20ms);
        return slurp(started);
    };
    EXPECT_EQ(waitStarted(), "file://" + folder.string() + "\n");

    // Shown from a file in it: the folder opens (no file manager answers on the test's bus).
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool busManager = bus.isConnected() && bus.interface() &&
                            (bus.interface()->isServiceRegistered("org.freedesktop.FileManager1").value() ||
                             bus.interface()->activatableServiceNames().value().contains("org.freedesktop.FileManager1"));
    if (!busManager) {
        std::filesystem::remove(started);
        EXPECT_EQ(FolderOpener::reveal({folder / "report.txt"}), std::nullopt);
        EXPECT_EQ(waitStarted(), "file://" + folder.string() + "\n");
    }

    for (const char* answer : {"com.pelmora.menu.desktop\n", "", "unknown.desktop\n"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(started);
        root.write("said.txt", answer);
        EXPECT_EQ(FolderOpener::open(folder), std::string("No file manager answers, and none is set to open folders."));
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(std::filesystem::exists(started)) << "nothing was started";
    }
}
