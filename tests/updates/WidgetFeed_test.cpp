// SPDX-License-Identifier: MIT
// The widget feed on virtual time: what a tick writes into a temporary container, which kinds it
// reloads, and the commands it carries out.
#include "../island/HomeDoubles.h"
#include "HubFixture.h"

#include "updates/WidgetFeed.h"

#include "island/FeatureHub.h"

#include <Base/FolderSweep.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string music(WidgetShared::Kind::music), mac(WidgetShared::Kind::mac), agents(WidgetShared::Kind::agents);

class WidgetFeedTest : public test::HubFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/widget-feed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("PELMORA_HOME", root.c_str(), 1);
        makeModel();
        hub().setNowPlaying(&player);
        player.current = song();
        player.cover = cover(Qt::red);
        player.app = "/usr/share/applications/player.desktop";
        player.name = "Player";
        sample.battery.present = true;
        sample.battery.percent = 50.2;
        sample.battery.onAdapter = false;
        sample.battery.minutesToEmpty = 90;
        sample.cpu = 37;
        sample.cpuReady = true;
        sample.memoryUsed = 4e9;
        sample.memoryTotal = 16e9;
        statuses = {status(AgentKind::claude, true, "PELMORA"), status(AgentKind::codex, false, std::nullopt)};
    }
    void TearDown() override {
        feed.reset();
        unsetenv("PELMORA_HOME");
        std::filesystem::remove_all(root);
    }

    FeatureHub& hub() { return model->hub(); }
    std::filesystem::path folder() const { return root / "data" / "Widgets"; }

    NowPlayingItem song() {
        NowPlayingItem item;
        item.title = "Song";
        item.artist = "Artist";
        item.album = "Album";
        item.duration = 2000;
        item.elapsed = 10;
        item.rate = 1;
        item.playing = true;
        item.stamp = loop.now();
        return item;
    }
    static QImage cover(QColor colour) {
        QImage image(800, 800, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    static AgentStatus status(AgentKind kind, bool working, std::optional<std::string> project) {
        AgentStatus s;
        s.kind = kind;
        s.installed = true;
        s.working = working;
        s.project = std::move(project);
        s.tokensToday = 1000;
        return s;
    }

    WidgetFeed& make(bool available = true) {
        WidgetFeed::Hosts hosts{loop, center};
        hosts.available = available;
        hosts.freeDisk = [] { return std::optional(5e11); };
        hosts.computerName = [this] { ++nameReads; return std::string("Desk"); };
        hosts.agents = [this](FeatureHub&) { return statuses; };
        hosts.write = writer;
        WidgetFeed::Links links;
        links.sample = [this](FeatureHub&) { return withSample ? std::optional(sample) : std::nullopt; };
        links.showSystem = [this](FeatureHub&) { ++systems; };
        links.previewStage = [this](FeatureHub&) { ++stages; };
        feed = std::make_unique<WidgetFeed>(std::move(hosts), std::move(links));
        return *feed;
    }
    // The reload requests of one tick.
    std::vector<std::string> tick(std::chrono::nanoseconds by = WidgetFeed::kInterval) {
        center.reloads.clear();
        loop.advance(by);
        return center.reloads;
    }
    std::optional<WidgetSnapshot> onDisk() const { return WidgetShared::read(folder()); }
    ino_t artworkInode() const {
        struct stat info {};
        return ::stat((folder() / "artwork.jpg").c_str(), &info) == 0 ? info.st_ino : 0;
    }

    std::filesystem::path root;
    test::FakeNowPlaying player{loop};
    SystemSnapshot sample;
    bool withSample = true;
    std::vector<AgentStatus> statuses;
    MemoryWidgetCenter center;
    // Where the feed's writes go; none: written in the tick.
    std::function<void(std::function<void()>)> writer;
    std::unique_ptr<WidgetFeed> feed;
    int systems = 0, stages = 0, nameReads = 0;
};

TEST_F(WidgetFeedTest, TheFirstTickWritesTheCoverThenTheSnapshotAndReloadsEveryKind) {
    make().start(hub());
    EXPECT_THAT(center.reloads, ElementsAre(music, mac, agents));
    const auto snapshot = onDisk();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, *feed->written());
    EXPECT_EQ(snapshot->language, "en");
    ASSERT_TRUE(snapshot->track);
    EXPECT_EQ(snapshot->track->title, "Song");
    EXPECT_EQ(snapshot->track->app, "Player");
    EXPECT_TRUE(snapshot->track->artwork);
    EXPECT_EQ(snapshot->track->tint.size(), 3u);
    ASSERT_TRUE(snapshot->mac);
    EXPECT_EQ(snapshot->mac->name, "Desk");
    EXPECT_DOUBLE_EQ(*snapshot->mac->battery, 0.502);
    EXPECT_DOUBLE_EQ(snapshot->mac->cpu, 0.37);
    EXPECT_DOUBLE_EQ(snapshot->mac->memory, 0.25);
    EXPECT_EQ(snapshot->mac->minutesLeft, 90);
    EXPECT_EQ(snapshot->mac->diskFree, 5e11);
    ASSERT_EQ(snapshot->agents.size(), 2u);
    EXPECT_EQ(snapshot->agents[0].kind, "claude");
    EXPECT_EQ(snapshot->agents[0].name, "Claude");
    const QImage jpeg((folder() / "artwork.jpg").c_str());
    EXPECT_EQ(jpeg.size(), QSize(600, 600));
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder() / "snapshot.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A disk slow to flush holds up neither the start nor the ticks: the writes wait on their own
// thread (here, until the test runs them), and their kinds are reloaded once they landed.
TEST_F(WidgetFeedTest, AWriteOnItsWayHoldsNoTickAndItsKindsReloadOnceItLanded) {
    std::vector<std::function<void()>> held;
    writer = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
    make().start(hub());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(onDisk());
    EXPECT_EQ(artworkInode(), 0u);
    EXPECT_FALSE(feed->written());
    player.current->playing = false;
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_EQ(held.size(), 1u) << "nothing more written while a write is on its way";

    held.front()();
    ASSERT_TRUE(onDisk());
    EXPECT_TRUE(onDisk()->track->playing) << "what the start saw";
    EXPECT_NE(artworkInode(), 0u);
    EXPECT_TRUE(center.reloads.empty()) << "reloaded on the loop, not on the writer's thread";
    loop.runPending();
    EXPECT_THAT(center.reloads, ElementsAre(music, mac, agents));
    ASSERT_TRUE(feed->written());
    EXPECT_EQ(*feed->written(), *onDisk());

    EXPECT_THAT(tick(), IsEmpty());
    ASSERT_EQ(held.size(), 2u) << "the pause is written at the next tick";
    held.back()();
    loop.runPending();
    EXPECT_FALSE(onDisk()->track->playing);
}

TEST_F(WidgetFeedTest, ASongPlayingOnIsNotReloadedButASeekIs) {
    make().start(hub());
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_THAT(tick(), IsEmpty());
    player.current->elapsed += 3; // exactly 3 s: not more than 3
    EXPECT_THAT(tick(), IsEmpty());
    player.current->elapsed += 2.5; // 5.5 s from the written start
    EXPECT_THAT(tick(), ElementsAre(music));
}

TEST_F(WidgetFeedTest, APausedSongRewritesTheSnapshotEveryTickButNotTheCover) {
    player.current->playing = false;
    make().start(hub());
    const ino_t first = artworkInode();
    ASSERT_NE(first, 0u);
    EXPECT_THAT(tick(), ElementsAre(music));
    EXPECT_THAT(tick(), ElementsAre(music));
    EXPECT_EQ(artworkInode(), first);
}

TEST_F(WidgetFeedTest, TheMacKindFollowsWholePercentsAndTheAdapterAndOtherwiseEveryFiveMinutes) {
    make().start(hub());
    sample.battery.percent = 50.4;
    EXPECT_THAT(tick(), IsEmpty());
    sample.battery.percent = 50.6;
    EXPECT_THAT(tick(), ElementsAre(mac));
    sample.battery.onAdapter = true;
    EXPECT_THAT(tick(), ElementsAre(mac));
    sample.cpu = 80;
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_THAT(tick(300s - 4s), IsEmpty()) << "300 s since the last reload, not more";
    EXPECT_THAT(tick(4s), ElementsAre(mac));
    EXPECT_DOUBLE_EQ(onDisk()->mac->cpu, 0.8);
}

TEST_F(WidgetFeedTest, TheAgentsKindFollowsWorkProjectsAndOrderAndOtherwiseEveryTenMinutes) {
    make().start(hub());
    statuses[0].tokensToday += 5000;
    EXPECT_THAT(tick(), IsEmpty());
    statuses[1].working = true;
    EXPECT_THAT(tick(), ElementsAre(agents));
    std::swap(statuses[0], statuses[1]);
    EXPECT_THAT(tick(), ElementsAre(agents));
    statuses.push_back(status(AgentKind::cursor, false, std::nullopt));
    statuses.back().installed = false;
    EXPECT_THAT(tick(), IsEmpty()) << "not installed";
    statuses.back().installed = true;
    EXPECT_THAT(tick(), ElementsAre(agents));
    statuses[0].tokensToday += 1;
    center.reloads.clear();
    loop.advance(604s); // more than 600 s after the last reload
    EXPECT_THAT(center.reloads, ::testing::Contains(agents));
}

TEST_F(WidgetFeedTest, ANewLanguageReloadsEveryKind) {
    make().start(hub());
    hub().setLanguage(Language::fr);
    EXPECT_THAT(tick(), ElementsAre(music, mac, agents));
    EXPECT_EQ(onDisk()->language, "fr");
}

TEST_F(WidgetFeedTest, ALostCoverIsRemovedOnceAndANewCoverObjectIsWrittenAgain) {
    make().start(hub());
    player.cover = QImage();
    EXPECT_THAT(tick(), ElementsAre(music));
    EXPECT_FALSE(std::filesystem::exists(folder() / "artwork.jpg"));
    EXPECT_FALSE(onDisk()->track->artwork);
    player.cover = cover(Qt::red);
    EXPECT_THAT(tick(), ElementsAre(music));
    const ino_t first = artworkInode();
    EXPECT_NE(first, 0u);
    player.cover = cover(Qt::red); // the same pixels, another picture
    player.current->title = "Next";
    tick();
    EXPECT_NE(artworkInode(), first);
}

TEST_F(WidgetFeedTest, ANonFiniteNumberStopsTheTickAndKeepsTheWrittenSnapshot) {
    make().start(hub());
    const WidgetSnapshot before = *feed->written();
    sample.cpu = std::nan("");
    sample.battery.charging = true;
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_EQ(*feed->written(), before);
    EXPECT_EQ(*onDisk(), before);
    sample.cpu = 10;
    EXPECT_THAT(tick(), ElementsAre(mac)) << "compared with the older snapshot again";
}

TEST_F(WidgetFeedTest, WithoutAModelTheMacIsLeftOutAndStillRefreshed) {
    withSample = false;
    make().start(hub());
    EXPECT_FALSE(onDisk()->mac);
    EXPECT_EQ(nameReads, 0);
    EXPECT_THAT(tick(300s), IsEmpty());
    EXPECT_THAT(tick(4s), ElementsAre(mac));
}

TEST_F(WidgetFeedTest, ASampleNotYetTakenLeavesTheMacOutUntilTheFirstReadingAtTheNextTick) {
    // The model's sample before the sampler's second reading: no load, no memory in use.
    sample.cpuReady = false;
    sample.cpu = 0;
    sample.memoryUsed = 0;
    make().start(hub());
    ASSERT_TRUE(onDisk());
    EXPECT_FALSE(onDisk()->mac) << "zeros written as the computer's reading";
    EXPECT_THAT(tick(), IsEmpty());
    sample.cpuReady = true;
    sample.cpu = 12;
    sample.memoryUsed = 4e9;
    EXPECT_THAT(tick(), ElementsAre(mac));
    ASSERT_TRUE(onDisk()->mac);
    EXPECT_DOUBLE_EQ(onDisk()->mac->memory, 0.25);
    EXPECT_DOUBLE_EQ(onDisk()->mac->cpu, 0.12);
}

TEST_F(WidgetFeedTest, AFeedThatCannotWriteNeverTicksButItsCommandsWork) {
    make(false).start(hub());
    EXPECT_FALSE(feed->running());
    EXPECT_FALSE(std::filesystem::exists(folder()));
    feed->perform(WidgetShared::Command::toggle);
    EXPECT_EQ(player.toggles, 1);
}

TEST_F(WidgetFeedTest, AContainerThatIsNoFolderOfOursGetsNothingWritten) {
    std::ofstream(folder()) << "a file in the way";
    make().start(hub());
    EXPECT_THAT(center.reloads, IsEmpty());
    EXPECT_FALSE(feed->written());
    std::filesystem::remove(folder());
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", folder());
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_FALSE(feed->written());
    EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere")) << "nothing written through the link";
    std::filesystem::remove(folder());
    EXPECT_THAT(tick(), ElementsAre(music, mac, agents)) << "compared with nothing written yet";
}

TEST_F(WidgetFeedTest, StartingTwiceKeepsOneTimerAndARestartReloadsOnlyWhatChanged) {
    make();
    const std::size_t before = loop.timerCount();
    feed->start(hub());
    feed->start(hub());
    EXPECT_EQ(loop.timerCount(), before + 1);
    feed->stop();
    EXPECT_FALSE(feed->running());
    EXPECT_EQ(loop.timerCount(), before);
    center.reloads.clear();
    feed->start(hub());
    EXPECT_THAT(center.reloads, IsEmpty());
    EXPECT_TRUE(feed->running());
}

TEST_F(WidgetFeedTest, CommandsDoNothingBeforeTheFirstStartAndThenReachTheirServices) {
    make();
    feed->perform(WidgetShared::Command::toggle);
    feed->perform(WidgetShared::Command::system);
    EXPECT_EQ(player.toggles, 0);
    EXPECT_EQ(systems, 0);
    feed->start(hub());
    feed->stop();
    feed->perform(WidgetShared::Command::toggle);
    feed->perform(WidgetShared::Command::next);
    feed->perform(WidgetShared::Command::previous);
    feed->perform(WidgetShared::Command::stage);
    feed->perform(WidgetShared::Command::system);
    EXPECT_EQ(player.toggles, 1);
    EXPECT_EQ(player.nexts, 1);
    EXPECT_EQ(player.previouses, 1);
    EXPECT_EQ(stages, 1);
    EXPECT_EQ(systems, 1);
    hub().settings.island = false;
    feed->perform(WidgetShared::Command::agents);
    EXPECT_TRUE(hub().settings.island) << "the island is switched on to show its agents tab";
}

TEST(WidgetFeedTests, TheChangeTestsFollowTheirKeys) {
    using Track = WidgetSnapshot::Track;
    const auto track = [](double elapsed, double at) {
        Track t;
        t.title = "a";
        t.elapsed = elapsed;
        t.at = WidgetDate(std::chrono::duration<double>(at));
        return t;
    };
    EXPECT_FALSE(WidgetFeed::trackChanged(std::nullopt, std::nullopt));
    EXPECT_TRUE(WidgetFeed::trackChanged(track(0, 0), std::nullopt));
    EXPECT_FALSE(WidgetFeed::trackChanged(track(10, 100), track(14, 104)));
    EXPECT_FALSE(WidgetFeed::trackChanged(track(10, 100), track(10, 103)));
    EXPECT_TRUE(WidgetFeed::trackChanged(track(10, 100), track(10, 103.5)));
    Track other = track(10, 100);
    other.album = "b";
    other.tint = {1, 0, 0};
    other.duration = 9;
    EXPECT_FALSE(WidgetFeed::trackChanged(track(10, 100), other));
    other.app = "Player";
    EXPECT_TRUE(WidgetFeed::trackChanged(track(10, 100), other));

    WidgetSnapshot::Mac a, b;
    EXPECT_FALSE(WidgetFeed::macChanged(a, b));
    b.battery = 0.5;
    EXPECT_TRUE(WidgetFeed::macChanged(a, b));
    a.battery = 0.505;
    EXPECT_TRUE(WidgetFeed::macChanged(a, b)) << "0.505 rounds to 51 %, away from zero";
    a.battery = 0.504;
    b.name = "x";
    b.cpu = 1;
    b.minutesLeft = 5;
    EXPECT_FALSE(WidgetFeed::macChanged(a, b));

    using Agent = WidgetSnapshot::Agent;
    const std::vector<Agent> one = {{"claude", "Claude", true, "p", std::nullopt, 1}};
    std::vector<Agent> tokens = one;
    tokens[0].tokensToday = 99;
    tokens[0].name = "C";
    EXPECT_FALSE(WidgetFeed::agentsChanged(one, tokens));
    std::vector<Agent> project = one;
    project[0].project = std::nullopt;
    EXPECT_TRUE(WidgetFeed::agentsChanged(one, project));
}

} // namespace

// The feed in a child, a new song each tick, killed at random moments: the widgets always read a
// whole snapshot, the last one written or the one being written, and a later start of the feed
// removes what the killed writes left once they are older than a live writer's could be.
TEST_F(WidgetFeedTest, AKillAtAnyMomentLeavesAWholeSnapshotAndTheNextStartClearsItsTemporaries) {
    std::mt19937 random(142);
    int kept = 0;
    for (int kill = 0; kill < 25; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            // No cover: Qt scales pictures on its thread pool, whose threads a forked child lacks.
            player.cover = QImage();
            player.current->title = "Song " + std::to_string(kept);
            make().start(hub());
            for (int n = kept + 1;; ++n) {
                player.current->title = "Song " + std::to_string(n);
                tick();
                const std::string line = std::to_string(n) + "\n";
                (void)!::write(report[1], line.data(), line.size());
            }
        }
        ::close(report[1]);
        std::string heard;
        char buffer[4096];
        while (heard.find('\n') == std::string::npos) {
            const ssize_t got = ::read(report[0], buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            heard.append(buffer, std::size_t(got));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
        ::kill(pid, SIGKILL);
        for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
            heard.append(buffer, std::size_t(got));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        heard.erase(heard.find_last_of('\n') + 1);
        heard.pop_back();
        const int committed = std::stoi(heard.substr(heard.find_last_of('\n') + 1));
        const auto snapshot = onDisk();
        ASSERT_TRUE(snapshot && snapshot->track) << "kill " << kill << ": the snapshot does not read whole";
        const int found = std::stoi(snapshot->track->title.substr(5));
        ASSERT_TRUE(found == committed || found == committed + 1)
            << "kill " << kill << ": found song " << found << ", written " << committed;
        kept = found;
    }
    ASSERT_GE(kept, 25);
    // One temporary is laid there whatever the kills hit.
    std::ofstream(folder() / ".snapshot.json.tmp-Kil1ed") << R"({"track": )";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        if (base::isWriterTemporary(entry.path().filename().string()))
            std::filesystem::last_write_time(entry.path(), old);
    make().start(hub());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        if (base::isWriterTemporary(entry.path().filename().string()))
            left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, IsEmpty());
}
