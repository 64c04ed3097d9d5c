// SPDX-License-Identifier: MIT
#include <Base/Files.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace base;
namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "base-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path at(const std::string& name) const { return m_folder / name; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path m_folder;
};

} // namespace

TEST_F(Files, AtomicWriteReplacesWholeWithTheChosenMode) {
    auto settings = at("settings.json");
    ASSERT_TRUE(writeFileAtomically(settings, "{\"a\":1}", 0600).ok());
    EXPECT_EQ(read(settings), "{\"a\":1}");
    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    ASSERT_TRUE(writeFileAtomically(settings, "{\"a\":2}", 0640).ok());
    EXPECT_EQ(read(settings), "{\"a\":2}");
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"}); // no temporary file left

    auto nowhere = writeFileAtomically(at("missing/settings.json"), "x");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().code, ENOENT);
}

TEST_F(Files, WriteStoppedBeforeTheRenameLeavesTheOldFileWhole) {
    auto file = at("journal.json");
    const std::string old = "old contents that must survive";
    put(file, old);
    const std::string large(4 << 20, 'n');

    // The child's file-size limit stops the write half way: once as a failing write it sees,
    // once as a kill in the middle of the write.
    for (bool killed : {false, true}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
            rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto written = writeFileAtomically(file, large);
            ::_exit(written.ok() ? 0 : 7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7); // the failure came back as a value
            EXPECT_EQ(names(), std::vector<std::string>{"journal.json"}); // and cleaned up
        }
        EXPECT_EQ(read(file), old);
    }
}

TEST_F(Files, RenameNeverReplaces) {
    put(at("a"), "first");
    put(at("b"), "second");
    auto refused = renameNoReplace(at("a"), at("b"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(read(at("a")), "first");
    EXPECT_EQ(read(at("b")), "second");

    ASSERT_TRUE(renameNoReplace(at("a"), at("c")).ok());
    EXPECT_FALSE(fs::exists(at("a")));
    EXPECT_EQ(read(at("c")), "first");
    EXPECT_FALSE(renameNoReplace(at("a"), at("d")).ok());
}

TEST_F(Files, FreeNameCountsUpBeforeTheExtension) {
    put(at("report.pdf"), "");
    put(at("report 2.pdf"), "");
    put(at("notes"), "");
    put(at(".hidden"), "");
    fs::create_symlink(at("nowhere"), at("link.txt")); // a dangling link still holds its name
    const std::pair<std::string, std::string> cases[] = {
        {"fresh.txt", "fresh.txt"}, {"report.pdf", "report 3.pdf"}, {"notes", "notes 2"},
        {".hidden", ".hidden 2"},   {"link.txt", "link 2.txt"},
    };
    for (const auto& [wanted, expected] : cases)
        EXPECT_EQ(freeName(m_folder, wanted), at(expected)) << wanted;
}

TEST_F(Files, TwoSetAsidesInOneSecondKeepBothFiles) {
    ManualClock clock(WallTime{std::chrono::seconds{1'800'000'123}});
    auto file = at("memory.sqlite");
    put(file, "first damage");
    auto first = setAside(file, clock);
    ASSERT_TRUE(first.ok()) << first.error().description;
    EXPECT_EQ(*first, at("memory.sqlite.damaged-1800000123"));

    put(file, "second damage");
    auto second = setAside(file, clock);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, at("memory.sqlite.damaged-1800000123-2"));

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(*first), "first damage");
    EXPECT_EQ(read(*second), "second damage");

    clock.advance(std::chrono::seconds{1});
    put(file, "later");
    EXPECT_EQ(*setAside(file, clock), at("memory.sqlite.damaged-1800000124"));

    auto missing = setAside(at("absent.json"), clock);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(Files, ReadRegularFileTakesOnlyPlainFiles) {
    put(at("plain.json"), std::string(70000, 'x') + "end");
    fs::create_directory(at("folder"));
    fs::create_symlink(at("plain.json"), at("link.json"));

    auto whole = readRegularFile(at("plain.json"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 70003u); // more than one read's buffer
    EXPECT_EQ(whole->substr(70000), "end");
    EXPECT_TRUE(readRegularFile(at("link.json")));
    EXPECT_FALSE(readRegularFile(at("link.json"), false));
    EXPECT_FALSE(readRegularFile(at("folder")));
    EXPECT_FALSE(readRegularFile(at("absent")));
    EXPECT_FALSE(readRegularFile("/dev/null"));
    // A FIFO nobody writes to is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(at("pipe.json").c_str(), 0600), 0);
    EXPECT_FALSE(readRegularFile(at("pipe.json")));
}

TEST_F(Files, PrivateFoldersAreMadeFromTheFirstMissingOneDown) {
    fs::create_directory(at("kept"));
    ::chmod(at("kept").c_str(), 0755);
    makePrivateFolders(at("kept/a/b"));
    struct stat info {};
    ASSERT_EQ(::stat(at("kept/a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(at("kept/a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(at("kept").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u); // what existed stays as it was
}

TEST_F(Files, AnAtomicWriteIsPrivateUnlessToldOtherwise) {
    const mode_t old = ::umask(022);
    ASSERT_TRUE(writeFileAtomically(at("shelf.json"), "[\"bank PIN\"]").ok());
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(at("shelf.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Files, APrivateTreeKeepsWhatIsInItFromOthers) {
    const mode_t old = ::umask(022);
    fs::create_directories(at("data/Shelf/files"));
    put(at("data/activity.json"), "{}");
    put(at("data/Shelf/files/note.txt"), "bank PIN");
    put(at("data/run.sh"), "#!/bin/sh");
    ::chmod(at("data/run.sh").c_str(), 0755);
    put(at("outside.txt"), "not ours to change");
    ::chmod(at("outside.txt").c_str(), 0644);
    fs::create_symlink(at("outside.txt"), at("data/link"));
    ::umask(old);

    makePrivateTree(at("data"));
    makePrivateTree(at("fresh/PELMORA"));
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(at("data")), 0700u);
    EXPECT_EQ(mode(at("data/Shelf")), 0700u);
    EXPECT_EQ(mode(at("data/Shelf/files")), 0700u);
    EXPECT_EQ(mode(at("data/activity.json")), 0600u);
    EXPECT_EQ(mode(at("data/Shelf/files/note.txt")), 0600u);
    EXPECT_EQ(mode(at("data/run.sh")), 0700u) << "the owner's own permissions stay";
    EXPECT_EQ(mode(at("outside.txt")), 0644u) << "a link is not followed";
    EXPECT_EQ(mode(at("fresh/PELMORA")), 0700u);
    EXPECT_EQ(mode(at("fresh")), 0700u);
}

TEST_F(Files, HomeFolderPrefersAnAbsoluteHome) {
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    ::setenv("HOME", m_folder.c_str(), 1);
    EXPECT_EQ(homeFolder(), m_folder.string());
    ::setenv("HOME", "relative/home", 1);
    const std::string fallback = homeFolder(); // the password database's entry
    EXPECT_EQ(fallback.front(), '/');
    if (saved)
        ::setenv("HOME", before.c_str(), 1);
    else
        ::unsetenv("HOME");
}
