// SPDX-License-Identifier: MIT
// Desktop entries found from what a running program shows: its window class and its program.
#include "host/DesktopEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pelmora-entries-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& dir, const std::string& id, const std::string& keys,
               const std::string& type = "Application") {
        const auto file = dir / "applications" / (id + ".desktop");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "# a comment\n[Desktop Entry]\nType=" << type << "\n" << keys
                            << "[Desktop Action other]\nName=Not the name\nStartupWMClass=Elsewhere\n";
    }
    fs::path root;
};

TEST_F(DesktopEntriesTest, TheClassThenTheIdThenTheProgramFindTheEntry) {
    const fs::path user = root / "user", system = root / "system";
    write(user, "org.example.Notes", "Name=Notes\nIcon=org.example.Notes\nStartupWMClass=NotesWindow\n");
    write(user, "viewer", "Name=Viewer\nExec=env LANG=C \"/opt/View Pro/viewer-bin\" %f\n");
    write(user, "shadowed", "Name=Mine\nIcon=mine\n");
    write(user, "gone", "Name=Gone\nHidden=true\n");
    write(user, "link", "Name=A link\nStartupWMClass=Linked\n", "Link");
    write(system, "shadowed", "Name=Theirs\nStartupWMClass=Shadow\n");
    write(system, "gone", "Name=Gone here\nStartupWMClass=Gone\n");
    write(system, "vendor/suite-writer", "Name=Writer\nTryExec=suite\nExec=suite --writer\n");
    write(system, "org.example.Mail", "Name=Mail\n");
    DesktopEntries entries({user, system}, "");

    struct Case {
        const char* instance;
        const char* className;
        const char* executable;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases{
        {"notes", "NotesWindow", "", "org.example.Notes"},
        {"NotesWindow", "Other", "", "org.example.Notes"},
        {"viewer", "Whatever", "", "viewer"},
        {"", "VIEWER", "", "viewer"},
        {"mail", "Mail", "", "org.example.Mail"},
        {"x", "Y", "/opt/View Pro/viewer-bin", "viewer"},
        {"x", "Y", "/usr/lib/suite/suite", "vendor-suite-writer"},
        {"shadow", "Shadow", "", std::nullopt},
        {"gone", "Gone", "", std::nullopt},
        {"link", "Linked", "", std::nullopt},
        {"x", "Elsewhere", "", std::nullopt},
        {"x", "Y", "", std::nullopt},
        {"", "", "/usr/bin/unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = entries.match(c.instance, c.className, c.executable);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.instance << " " << c.className;
    }
    const auto notes = entries.match("notes", "NotesWindow", "");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, "Notes");
    EXPECT_EQ(notes->icon, "org.example.Notes");
    EXPECT_EQ(notes->path, user / "applications" / "org.example.Notes.desktop");
    EXPECT_EQ(entries.match("shadowed", "", "")->name, "Mine") << "the first folder's entry hides the later one";
}

TEST_F(DesktopEntriesTest, TheNameIsInTheLanguageOfTheMessages) {
    write(root, "notes", "Name=Notes\nName[fr]=Bloc-notes\nName[pt_BR]=Notas BR\nName[pt]=Notas\n"
                         "Name[sr@latin]=Beleške\nName[sr]=Белешке\n");
    struct Case {
        const char* language;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{{"", "Notes"},
                                           {"C.UTF-8", "Notes"},
                                           {"fr_CA.UTF-8", "Bloc-notes"},
                                           {"pt_BR.UTF-8", "Notas BR"},
                                           {"pt_PT", "Notas"},
                                           {"sr_RS@latin", "Beleške"},
                                           {"sr_RS.UTF-8", "Белешке"},
                                           {"de_DE.UTF-8", "Notes"}}) {
        DesktopEntries entries({root}, c.language);
        const auto found = entries.match("notes", "Notes", "");
        ASSERT_TRUE(found) << c.language;
        EXPECT_EQ(found->name, c.name) << c.language;
    }
}

TEST_F(DesktopEntriesTest, AnEntryInstalledLaterIsFoundAfterARefresh) {
    fs::create_directories(root / "applications");
    DesktopEntries entries({root}, "");
    EXPECT_FALSE(entries.match("late", "Late", ""));
    write(root, "late", "Name=Late\n");
    entries.refresh();
    ASSERT_TRUE(entries.match("late", "Late", ""));
    fs::remove(root / "applications" / "late.desktop");
    entries.refresh();
    EXPECT_FALSE(entries.match("late", "Late", ""));
}

TEST_F(DesktopEntriesTest, TheFoldersComeFromTheEnvironment) {
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto home = keep("HOME"), dataHome = keep("XDG_DATA_HOME"), dataDirs = keep("XDG_DATA_DIRS");
    ::setenv("HOME", "/home/person", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(DesktopEntries::dataDirsFromEnvironment(),
              (std::vector<fs::path>{"/home/person/.local/share", "/usr/local/share", "/usr/share"}));
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ::setenv("XDG_DATA_DIRS", "/one::relative:/two", 1);
    EXPECT_EQ(DesktopEntries::dataDirsFromEnvironment(), (std::vector<fs::path>{"/data/home", "/one", "/two"}));
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("HOME", home);
    restore("XDG_DATA_HOME", dataHome);
    restore("XDG_DATA_DIRS", dataDirs);
}

} // namespace

namespace {

// One entry file as the music chips, the icon cache, the phone link and the app finder read it.
TEST_F(DesktopEntriesTest, OneEntryFileReadWithItsLocalName) {
    write(root, "viewer",
          "Name=Viewer\nName[fr]=Visionneuse\nName[fr_CA]=Visionneur\nIcon=/opt/viewer.png\nNoDisplay=true\n"
          "Exec=env LANG=C \"/opt/View Pro/viewer-bin\" %f\nTryExec=viewer-bin\n");
    const fs::path file = root / "applications" / "viewer.desktop";
    const auto plain = DesktopEntries::read(file, "");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->application);
    EXPECT_TRUE(plain->noDisplay);
    EXPECT_FALSE(plain->hidden);
    EXPECT_EQ(plain->name, "Viewer");
    EXPECT_EQ(plain->localName, "");
    EXPECT_EQ(plain->icon, "/opt/viewer.png");
    EXPECT_EQ(plain->programs, (std::vector<std::string>{"/opt/View Pro/viewer-bin", "viewer-bin"}));
    EXPECT_EQ(DesktopEntries::read(file, "fr")->localName, "Visionneuse");
    EXPECT_EQ(DesktopEntries::read(file, "fr_CA.UTF-8")->localName, "Visionneur");
    EXPECT_EQ(DesktopEntries::read(file, "fr_BE")->localName, "Visionneuse");
    EXPECT_FALSE(DesktopEntries::read(root / "applications" / "missing.desktop", ""));
}

} // namespace
