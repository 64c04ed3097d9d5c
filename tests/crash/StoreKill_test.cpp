// SPDX-License-Identifier: MIT
// Each store of the person's data written in a loop by its own writer in a child process, which
// is killed with SIGKILL at random moments. After each kill the store's next start must find the
// last state it committed or the one it was writing, whole; what the kill left must not stop the
// next writer, and the next start of the store clears it once it is old enough to be nobody's.
#include "automations/AutomationFile.h"
#include "automations/SeenFolders.h"
#include "clipboard/ClipboardHistory.h"
#include "host/FileDefaults.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "island/TimerCenter.h"
#include "photos/PhotoIndex.h"
#include "system/ActivityTracker.h"

#include <Base/FolderSweep.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What the child tells the parent through a pipe: "W n" before it starts writing state n and
// "C n" once the writer returned with it.
class Tell {
public:
    explicit Tell(int fd) : m_fd(fd) {}
    void writing(int n) { say('W', n); }
    void committed(int n) { say('C', n); }

private:
    void say(char kind, int n) {
        const std::string line = std::string(1, kind) + " " + std::to_string(n) + "\n";
        (void)!::write(m_fd, line.data(), line.size());
    }
    int m_fd;
};

struct Store {
    std::string name;
    // The store's main file under the home; its folder holds whatever else the store keeps.
    fs::path file;
    // Child side: from the state the store holds now, writes the next ones for ever.
    std::function<void(const fs::path& home, Tell& tell)> write;
    // Parent side: the store's next start; the state it found, or nothing when it did not read whole.
    std::function<std::optional<int>(const fs::path& home)> start;
    // Microseconds after the first commit within which the kill falls.
    int window = 4000;
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

// --- settings, and the timers kept in them ---------------------------------------------------

fs::path settingsFile(const fs::path& home) { return home / "config" / "defaults.json"; }

Store settings() {
    return {"Settings", "config/defaults.json",
            [](const fs::path& home, Tell& tell) {
                FileDefaults defaults(settingsFile(home));
                for (int n = int(defaults.integer("count").value_or(0)) + 1;; ++n) {
                    tell.writing(n);
                    // Other keys around the counter: a torn write would lose them too.
                    defaults.set("count", DefaultsValue(std::int64_t(n)));
                    defaults.set("name" + std::to_string(n % 7), DefaultsValue(std::string(300, char('a' + n % 26))));
                    tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                FileDefaults defaults(settingsFile(home));
                if (!defaults.lastError().empty())
                    return std::nullopt;
                return int(defaults.integer("count").value_or(0));
            }};
}

Store timers() {
    return {"Timers", "config/defaults.json",
            [](const fs::path& home, Tell& tell) {
                FileDefaults defaults(settingsFile(home));
                ManualRunLoop loop;
                TimerCenter center(loop, &defaults);
                for (int n = int(center.timers().size()) + 1;; ++n) {
                    tell.writing(n);
                    center.add(5, std::to_string(n));
                    tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                FileDefaults defaults(settingsFile(home));
                ManualRunLoop loop;
                TimerCenter center(loop, &defaults);
                if (!defaults.lastError().empty())
                    return std::nullopt;
                // Whole means every timer, in the order they were started.
                for (std::size_t i = 0; i < center.timers().size(); ++i)
                    if (center.timers()[i].label != std::to_string(i + 1))
                        return std::nullopt;
                return int(center.timers().size());
            }};
}

// --- automations -------------------------------------------------------------------------------

fs::path automationsFile(const fs::path& home) { return home / "data" / "automations.json"; }

std::vector<Automation> automationsOf(int n) {
    std::vector<Automation> list(3);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].name = "Tidy the downloads " + std::to_string(i);
        list[i].runs = n;
    }
    return list;
}

Store automations() {
    return {"Automations", "data/automations.json",
            [](const fs::path& home, Tell& tell) {
                AutomationFile file(automationsFile(home));
                const auto now = file.read();
                for (int n = now && !now->empty() ? int(now->front().runs) + 1 : 1;; ++n) {
                    tell.writing(n);
                    if (file.write(automationsOf(n)))
                        tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                AutomationFile file(automationsFile(home));
                const auto list = file.read();
                if (!list)
                    return std::nullopt;
                if (list->empty())
                    return 0;
                for (const auto& automation : *list)
                    if (automation.runs != list->front().runs)
                        return std::nullopt;
                return list->size() == 3 ? std::optional(int(list->front().runs)) : std::nullopt;
            }};
}

// What the file automations leave unfinished: the names each watched folder held, and the runs
// of its files still under way.
Store watchedFolders() {
    static const std::string folder = "/home/ann/Downloads";
    return {"WatchedFolders", "data/automations-folders.json",
            [](const fs::path& home, Tell& tell) {
                SeenFolders seen(home / "data" / "automations-folders.json");
                seen.read();
                // A run the kill cut short ends now, as the engine's next start carries it on.
                const std::vector<SeenFolders::Run> cut = seen.runs();
                for (const SeenFolders::Run& run : cut)
                    seen.end(run.id);
                const auto names = seen.of(folder);
                for (int n = names ? int(names->size()) + 1 : 1;; ++n) {
                    std::set<std::string> now;
                    for (int i = 1; i <= n; ++i)
                        now.insert(std::to_string(i) + ".pdf");
                    SeenFolders::Run run;
                    run.automation = QUuid::createUuid();
                    run.origin = folder + "/" + std::to_string(n) + ".pdf";
                    run.event.title = std::string(200, 'r');
                    const std::uint64_t id = seen.begin(run);
                    tell.writing(n);
                    seen.remember(folder, std::move(now));
                    seen.end(id);
                    seen.commit();
                    tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                SeenFolders seen(home / "data" / "automations-folders.json");
                seen.read();
                const auto names = seen.of(folder);
                if (!names)
                    return fs::exists(home / "data" / "automations-folders.json") ? std::nullopt : std::optional(0);
                for (int i = 1; i <= int(names->size()); ++i)
                    if (!names->contains(std::to_string(i) + ".pdf"))
                        return std::nullopt;
                // The run of the newest name is there only while its name is being written.
                if (seen.runs().size() > 1)
                    return std::nullopt;
                return int(names->size());
            }};
}

// --- the photo index ------------------------------------------------------------------------------

fs::path photoIndexFile(const fs::path& home) { return home / "data" / "Photos" / "index.plist"; }

Store photoIndex() {
    return {"PhotoIndex", "data/Photos/index.plist",
            [](const fs::path& home, Tell& tell) {
                PhotoIndex index = PhotoIndex::load(photoIndexFile(home));
                for (int n = int(index.records.size()) + 1;; ++n) {
                    PhotoRecord record;
                    record.location = "/home/ann/Pictures/IMG_" + std::to_string(n) + ".jpg";
                    record.name = "IMG_" + std::to_string(n) + ".jpg";
                    record.text = std::string(200, 'x');
                    index.records[record.id()] = record;
                    tell.writing(n);
                    if (index.save(photoIndexFile(home)).ok())
                        tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                const PhotoIndex index = PhotoIndex::load(photoIndexFile(home));
                std::set<std::string> names;
                for (const auto& [id, record] : index.records)
                    names.insert(record.name);
                for (int n = 1; n <= int(index.records.size()); ++n)
                    if (!names.contains("IMG_" + std::to_string(n) + ".jpg"))
                        return std::nullopt;
                // A damaged file loads as an empty index: it is set aside by the next save, so
                // such a start shows here as a lost state.
                return int(index.records.size());
            }};
}

// --- activity counts -------------------------------------------------------------------------------

struct Activity {
    explicit Activity(const fs::path& home)
        : tracker(loop, ActivityHosts{loop, keyboard, presence, sleep, workspace, home / "data", 999999}, true) {}
    int seconds() const {
        for (const AppUsage& usage : tracker.today())
            if (usage.bundleID == "org.example.Editor")
                return int(std::lround(usage.seconds));
        return 0;
    }
    ManualRunLoop loop;
    MemoryKeyboardWatch keyboard;
    MemorySessionPresence presence;
    MemorySleepWatch sleep;
    std::shared_ptr<ostrel::MemoryWorkspace> workspace = std::make_shared<ostrel::MemoryWorkspace>();
    ActivityTracker tracker;
};

Store activity() {
    return {"Activity", "data/activity.json",
            [](const fs::path& home, Tell& tell) {
                Activity a(home);
                a.tracker.start();
                a.workspace->setApplications(
                    {ostrel::Workspace::Application{4242, "Editor", "org.example.Editor", true, false, true}});
                a.workspace->post(ostrel::Workspace::Change::activated);
                a.loop.runPending();
                for (;;) {
                    a.loop.advance(1s);
                    a.tracker.tick(true);
                    const int n = a.seconds();
                    tell.writing(n);
                    a.tracker.save(true);
                    tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                Activity a(home);
                a.tracker.start();
                if (a.tracker.setAsidePath())
                    return std::nullopt;
                return a.seconds();
            }};
}

// --- the clipboard history and its payload files ---------------------------------------------------

// Long enough that every entry keeps its whole text in a payload file beside the index.
std::string copied(int n) {
    std::string text = "copy " + std::to_string(n) + "\n";
    text.resize(ClipboardHistory::textLimit + 5000, char('a' + n % 26));
    return text;
}

struct History {
    explicit History(const fs::path& home) : history(loop, board, home / "data" / "Clipboard") { history.start(); }
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    ClipboardHistory history;
};

Store clipboardHistory() {
    return {"ClipboardHistory", "data/Clipboard/history.json",
            [](const fs::path& home, Tell& tell) {
                History h(home);
                int n = 0;
                if (!h.history.items().empty())
                    n = std::stoi(h.history.fullText(h.history.items().front()).substr(5));
                for (++n;; ++n) {
                    tell.writing(n);
                    h.board.copy({{std::string(Pasteboard::text), copied(n)}});
                    h.loop.advance(ClipboardHistory::pollInterval);
                    h.loop.runPending();
                    h.loop.advance(ClipboardHistory::saveDelay);
                    h.history.flushFiles();
                    tell.committed(n);
                }
            },
            [](const fs::path& home) -> std::optional<int> {
                History h(home);
                const auto& items = h.history.items();
                if (items.empty())
                    return 0;
                const int newest = std::stoi(h.history.fullText(items.front()).substr(5));
                // Every entry the list names reads whole, newest first, none missing between.
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (h.history.fullText(items[i]) != copied(newest - int(i)))
                        return std::nullopt;
                return newest;
            },
            8000};
}

// ----------------------------------------------------------------------------------------------------

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path());
    return out;
}

std::vector<fs::path> temporariesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& path : filesIn(folder))
        if (base::isWriterTemporary(path.filename().string()))
            out.push_back(path);
    return out;
}

class StoreKill : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelmora-kill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // One child writing until killed; what it said, in order.
    std::vector<std::pair<char, int>> runAndKill(const Store& store, std::mt19937& random) {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            Tell tell(pipe[1]);
            store.write(home, tell);
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string heard;
        char buffer[4096];
        // Killed only once it has committed a state: its start is no moment of interest here.
        while (heard.find('C') == std::string::npos) {
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            heard.append(buffer, std::size_t(got));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, useconds_t(store.window))(random));
        ::kill(pid, SIGKILL);
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            heard.append(buffer, std::size_t(got));
        ::close(pipe[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
        std::vector<std::pair<char, int>> said;
        std::istringstream lines(heard);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 2)
                said.emplace_back(line[0], std::stoi(line.substr(2)));
        return said;
    }

    fs::path home;
};

TEST_P(StoreKill, EveryKillLeavesTheOldOrTheNewStateAndTheNextStartKeepsEveryCommit) {
    const Store& store = GetParam();
    std::mt19937 random(std::hash<std::string>{}(store.name) & 0xffff);
    const fs::path folder = (home / store.file).parent_path();
    int kept = 0;
    std::size_t leftovers = 0;
    for (int kill = 0; kill < 30; ++kill) {
        const auto said = runAndKill(store, random);
        int committed = -1, writing = -1;
        for (const auto& [kind, n] : said)
            (kind == 'C' ? committed : writing) = n;
        ASSERT_GE(committed, kept) << "kill " << kill << ": the writer did not start from what was kept";
        const auto found = store.start(home);
        ASSERT_TRUE(found.has_value()) << "kill " << kill << ": the store did not read back whole";
        EXPECT_TRUE(*found == committed || *found == writing)
            << "kill " << kill << ": found state " << *found << ", committed " << committed << ", writing " << writing;
        ASSERT_GE(*found, committed) << "kill " << kill << ": a committed state was lost";
        kept = *found;
        for (const auto& path : filesIn(folder))
            EXPECT_EQ(path.filename().string().find(".damaged-"), std::string::npos)
                << "kill " << kill << ": " << path.filename() << " was set aside";
        leftovers = temporariesIn(folder).size();
    }
    EXPECT_GE(kept, 30) << "the writer hardly wrote";
    // What a kill leaves is a writer's temporary; once older than a live writer could be, the
    // next start removes it. One is laid there too, so that this holds whatever the kills hit.
    std::printf("%s: state %d, %zu writer temporaries left by 30 kills\n", store.name.c_str(), kept, leftovers);
    (void)base::writeFileAtomically(folder / ("." + store.file.filename().string() + ".tmp-Kil1ed"), "{\"torn\": ");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& path : temporariesIn(folder))
        fs::last_write_time(path, old);
    ASSERT_EQ(store.start(home), std::optional(kept));
    EXPECT_EQ(temporariesIn(folder), std::vector<fs::path>{}) << "the next start left the killed writers' temporaries";
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreKill,
                         ::testing::Values(settings(), timers(), automations(), watchedFolders(), photoIndex(), activity(),
                                           clipboardHistory()),
                         [](const auto& info) { return info.param.name; });

} // namespace
