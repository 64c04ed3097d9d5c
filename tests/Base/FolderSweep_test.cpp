// SPDX-License-Identifier: MIT
#include <Base/FolderSweep.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace base;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FolderSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "base-sweep-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        ::chmod(m_folder.c_str(), 0700);
        fs::remove_all(m_folder);
    }

    fs::path at(const std::string& name) const { return m_folder / name; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A file last changed `ago` before the real now.
    void put(const std::string& name, std::chrono::seconds ago = 0s) const {
        std::ofstream(at(name), std::ios::binary) << "x";
        const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, at(name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path m_folder;
    ManualClock m_clock{std::chrono::system_clock::now()};
};

} // namespace

TEST(WriterTemporary, IsKnownByItsWholePattern) {
    struct Case {
        const char* name;
        bool temporary;
        const char* file;
    };
    const Case cases[] = {
        {".history.json.tmp-a1B2c3", true, "history.json"},
        {".defaults.json.tmp-ZZZZZZ", true, "defaults.json"},
        {".x.tmp-000000", true, "x"},
        {"history.json.tmp-a1B2c3", false, ""},  // not hidden: not the writer's
        {".history.json.tmp-a1B2c", false, ""},  // five characters
        {".history.json.tmp-a1B2c3d", false, ""}, // seven
        {".history.json.tmp-a1B2-3", false, ""}, // not a letter or digit
        {".tmp-a1B2c3", false, ""},              // for no file
        {".goutputstream-A1B2C3", false, ""},    // another program's
        {".history.json.swp", false, ""},
    };
    for (const Case& c : cases) {
        std::string file;
        EXPECT_EQ(isWriterTemporary(c.name, &file), c.temporary) << c.name;
        if (c.temporary) {
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
}

TEST_F(FolderSweep, RemovesOnlyItsOwnOldTemporariesAndUnlistedFiles) {
    put("history.json");
    put(".history.json.tmp-aaaaaa", 2min); // left by a kill: goes
    put(".history.json.tmp-bbbbbb", 10s);  // may be written right now: stays
    put(".other.json.tmp-cccccc", 2min);   // another store's in the same folder: stays
    put(".goutputstream-DDDDDD", 2min);    // another program's: stays
    put("A.png", 2min);                    // named by an entry
    put("B.png");                          // named by nothing: goes, however new
    put("notes.txt", 2min);                // not the store's pattern: stays
    fs::create_directory(at("C.png"));     // a folder is never the store's file
    fs::create_symlink(at("A.png"), at("D.png"));

    SweepRules rules;
    rules.temporaryOf = temporariesOf({"history.json"});
    rules.unlisted = [](const std::string& name) { return name.ends_with(".png") && name != "A.png"; };
    const SweepReport report = sweepFolder(m_folder, rules, m_clock);

    EXPECT_FALSE(report.error);
    std::vector<std::string> removed = report.removed;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{".history.json.tmp-aaaaaa", "B.png"}));
    EXPECT_EQ(names(), (std::vector<std::string>{".goutputstream-DDDDDD", ".history.json.tmp-bbbbbb",
                                                 ".other.json.tmp-cccccc", "A.png", "C.png", "D.png",
                                                 "history.json", "notes.txt"}));
}

TEST_F(FolderSweep, AFolderThatCannotBeReadLosesNothingAndSaysWhy) {
    SweepRules all;
    all.unlisted = [](const std::string&) { return true; };
    put("history.json");
    const SweepReport notAFolder = sweepFolder(at("history.json"), all, m_clock);
    ASSERT_TRUE(notAFolder.error);
    EXPECT_EQ(notAFolder.error->code, ENOTDIR);
    EXPECT_NE(notAFolder.error->description.find(at("history.json").string()), std::string::npos);
    EXPECT_TRUE(fs::exists(at("history.json")));
    fs::remove(at("history.json"));

    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    put(".history.json.tmp-aaaaaa", 2min);
    put("B.png");
    ASSERT_EQ(::chmod(m_folder.c_str(), 0300), 0); // no reading, still writable
    SweepRules rules;
    rules.unlisted = [](const std::string&) { return true; };
    const SweepReport report = sweepFolder(m_folder, rules, m_clock);
    ASSERT_EQ(::chmod(m_folder.c_str(), 0700), 0);
    ASSERT_TRUE(report.error);
    EXPECT_EQ(report.error->code, EACCES);
    EXPECT_NE(report.error->description.find(m_folder.string()), std::string::npos);
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(names(), (std::vector<std::string>{".history.json.tmp-aaaaaa", "B.png"}));

    EXPECT_FALSE(sweepFolder(at("missing"), rules, m_clock).error); // nothing to sweep is fine
}

// A writer killed at random moments: the file always reads whole as one of the states written,
// and the sweep leaves nothing of the kills behind.
TEST_F(FolderSweep, KilledWritersLeaveOnlyWholeFilesOnceSwept) {
    const fs::path file = at("store.json");
    auto state = [](int n) { return std::string(std::size_t(512 << 10) + std::size_t(n), char('a' + n % 26)); };
    ASSERT_TRUE(writeFileAtomically(file, state(0)).ok());
    std::mt19937 random(147);
    int next = 1, leftovers = 0;
    // Bounded: enough kills for some to land inside a write, never more than 200.
    for (int kill = 0; kill < 200 && (kill < 40 || leftovers == 0); ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const int first = next;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "r", 1);
            for (int n = first;; ++n)
                (void)writeFileAtomically(file, state(n));
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string text = read(file);
        const int n = int(text.size()) - (512 << 10);
        ASSERT_GE(n, 0) << "after kill " << kill;
        ASSERT_EQ(text, state(n)) << "after kill " << kill;
        next = std::max(next, n + 1);
        leftovers = int(names().size()) - 1;
    }
    ASSERT_GT(leftovers, 0) << "no kill landed inside a write";

    // Well over a minute later (file times count whole seconds) the next start sweeps: only the file stays.
    m_clock.advance(2min);
    SweepRules rules;
    rules.temporaryOf = temporariesOf({"store.json"});
    const SweepReport report = sweepFolder(m_folder, rules, m_clock);
    EXPECT_FALSE(report.error);
    EXPECT_EQ(int(report.removed.size()), leftovers);
    EXPECT_EQ(names(), std::vector<std::string>{"store.json"});
}

// A copy set aside of a damaged file stays a while for the person to look into, never for ever:
// one older than the bound goes, and so does each past the newest few of one file.
TEST_F(FolderSweep, SetAsideCopiesAreKeptAWhileAndOnlyTheNewestFew) {
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now().time_since_epoch()).count();
    const long long day = 86400;
    auto copy = [&](const char* file, long long ago, const char* order = "") {
        return std::string(file) + ".damaged-" + std::to_string(now - ago) + order;
    };
    const std::vector<std::string> stay{copy("store.json", 2 * day), copy("store.json", day),
                                        copy("store.json", day, "-2"), copy("other.json", 40 * day),
                                        "store.json.damaged-x1", "store.json.damaged-", "store.json.damaged-12-1"};
    const std::vector<std::string> go{copy("store.json", 31 * day), copy("store.json", 3 * day)};
    for (const auto& name : stay)
        put(name);
    for (const auto& name : go)
        put(name);
    put("store.json");

    SweepRules rules;
    rules.temporaryOf = temporariesOf({"store.json"});
    rules.setAsideOf = rules.temporaryOf;
    SweepReport report = sweepFolder(m_folder, rules, m_clock);
    std::sort(report.removed.begin(), report.removed.end());
    EXPECT_EQ(report.removed, go);
    std::vector<std::string> expected = stay;
    expected.push_back("store.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);

    // With no age at all every copy of the file goes; the one-file sweep keeps to the bound.
    EXPECT_EQ(sweepTemporariesOf(at("store.json"), m_clock).removed.size(), 0u);
    rules.asideAge = std::chrono::seconds::zero();
    EXPECT_EQ(sweepFolder(m_folder, rules, m_clock).removed.size(), 3u);
    EXPECT_TRUE(fs::exists(at(copy("other.json", 40 * day))));
}

TEST(SetAsideCopy, IsKnownByItsWholePattern) {
    struct Case {
        const char* name;
        bool copy;
        const char* file;
        long long seconds;
        unsigned order;
    };
    const Case cases[] = {
        {"undo.json.damaged-1700000000", true, "undo.json", 1700000000, 1},
        {"undo.json.damaged-1700000000-3", true, "undo.json", 1700000000, 3},
        {"noextension.damaged-5", true, "noextension", 5, 1},
        {"a.damaged-1.damaged-2", true, "a.damaged-1", 2, 1},
        {".damaged-1700000000", false, "", 0, 0},
        {"undo.json.damaged-", false, "", 0, 0},
        {"undo.json.damaged-17x", false, "", 0, 0},
        {"undo.json.damaged-1700000000-", false, "", 0, 0},
        {"undo.json.damaged-1700000000-1", false, "", 0, 0},
        {"undo.json.damaged-01700000000", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string file;
        long long seconds = 0;
        unsigned order = 0;
        EXPECT_EQ(isSetAsideCopy(c.name, &file, &seconds, &order), c.copy) << c.name;
        if (c.copy) {
            EXPECT_EQ(file, c.file) << c.name;
            EXPECT_EQ(seconds, c.seconds) << c.name;
            EXPECT_EQ(order, c.order) << c.name;
        }
    }
}
