// SPDX-License-Identifier: MIT
// A link is handed to xdg-open, which may run the browser itself: whatever it starts must outlive
// anything the program does to its own children.
#include "host/LinkOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string awaited(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(LinkOpener, TheOpenerLeadsASessionOfItsOwn) {
    char pattern[] = "/tmp/pelmora-opener-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    // An xdg-open that names its session and group and the link, then stays, as a browser would.
    const std::filesystem::path opener = folder / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\n"
                             "read -r pid comm state ppid group session rest < /proc/$$/stat\n"
                             "echo \"$pid $group $session $1\" > \"" << folder.string() << "/report.part\"\n"
                             "mv \"" << folder.string() << "/report.part\" \"" << folder.string() << "/report\"\n"
                             "while [ ! -e \"" << folder.string() << "/stop\" ]; do sleep 0.05; done\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

    pelmora::LinkOpener::open("https://example.org/a?b=c&d");
    std::istringstream report(awaited(folder / "report"));
    ::setenv("PATH", oldPath.c_str(), 1);
    long pid = 0, group = 0, session = 0;
    std::string link;
    report >> pid >> group >> session >> link;
    EXPECT_EQ(link, "https://example.org/a?b=c&d");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(session, pid);
    EXPECT_EQ(group, pid);
    EXPECT_NE(session, static_cast<long>(::getsid(0)));

    std::ofstream(folder / "stop").put('x');
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::filesystem::exists(proc)) << "left as a zombie";
    std::filesystem::remove_all(folder);
}

// Where no file manager answers, a folder goes to xdg-open, unless the desktop would open folders
// with this program itself.
TEST(LinkOpener, AFolderIsNeverHandedBackToTheProgramItself) {
    char pattern[] = "/tmp/pelmora-folder-opener-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::filesystem::path answer = folder / "answer";
    // An xdg-mime that names the opener the test chose, and an xdg-open that notes each folder.
    std::ofstream(folder / "xdg-mime") << "#!/bin/sh\n[ \"$*\" = \"query default inode/directory\" ] || exit 1\n"
                                          "cat \"" << answer.string() << "\"\n";
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << folder.string() << "/opened\"\n";
    for (const char* program : {"xdg-mime", "xdg-open"})
        std::filesystem::permissions(folder / program, std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);

    struct Case {
        std::string opener;
        bool itself;
    };
    for (const Case& c : {Case{"com.pelmora.menu.desktop\n", true}, Case{"com.pelmora.menu.convert.desktop\n", true},
                          Case{"org.gnome.Nautilus.desktop\n", false}, Case{"", false}}) {
        std::ofstream(answer) << c.opener;
        EXPECT_EQ(pelmora::LinkOpener::foldersOpenWithItself(), c.itself) << c.opener;
    }
    // Handed back to itself, nothing is opened; then, with a file manager as the opener, the next
    // folder is: it alone is noted.
    std::ofstream(answer) << "com.pelmora.menu.desktop\n";
    pelmora::LinkOpener::openFolder("file:///tmp/first");
    std::ofstream(answer) << "org.gnome.Nautilus.desktop\n";
    pelmora::LinkOpener::openFolder("file:///tmp/second");
    EXPECT_EQ(awaited(folder / "opened"), "file:///tmp/second\n");
    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::remove_all(folder);
}
