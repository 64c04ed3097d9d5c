// SPDX-License-Identifier: MIT
// The picture dump's sample applications go into a folder of the dump's own making: a name
// planted beforehand in the shared temporary folder is neither used nor written through.
#include "platform/kit/SampleDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(SampleDesktop, MakesItsOwnFolderWhateverWasPlanted) {
    char pattern[] = "/tmp/pelmora-sample-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path shared = pattern;
    const fs::path decoy = shared / "someone-elses";
    fs::create_directories(decoy / "applications");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", shared.c_str(), 1);
    // The names a dump of this process would once have taken: a link to another's folder, and a
    // link where an entry would go.
    const std::string pid = std::to_string(::getpid());
    fs::create_directory_symlink(decoy, shared / ("pelmora-sample-desktop-" + pid));
    fs::create_symlink(decoy / "victim", decoy / "applications" / "org.gnome.Terminal.desktop");

    pelmora::SampleDesktop::install();
    const fs::path entry = pelmora::SampleDesktop::entry("org.gnome.Terminal");
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    EXPECT_FALSE(fs::exists(decoy / "victim")) << "an entry was written through a planted link";
    EXPECT_EQ(fs::canonical(entry).parent_path().parent_path().parent_path(), fs::canonical(shared));
    EXPECT_FALSE(fs::is_symlink(entry.parent_path().parent_path()));
    struct stat info {};
    ASSERT_EQ(::lstat(entry.parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    std::ifstream in(entry);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Desktop Entry]");
    const std::string dirs = std::getenv("XDG_DATA_DIRS");
    EXPECT_NE(dirs.find(entry.parent_path().parent_path().string()), std::string::npos);
    fs::remove_all(shared);
}
