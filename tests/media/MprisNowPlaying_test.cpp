// SPDX-License-Identifier: MIT
// The now-playing source on virtual time: its lines, its commands, its restarts, and the whole
// way from a scripted MPRIS player through perl and the library to the item.
#include "NowPlayingPeers.h"

#include "host/ManualRunLoop.h"

#include "platform/kit/Palette.h"

#include <Base/Base64.h>
#include <Base/ChildProcess.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t lineCount(const std::filesystem::path& path) {
    const std::string text = fileText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

QImage filled(const QColor& color, int side = 40) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class MprisNowPlayingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("pelmora-nowplaying-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        record = folder / "record";
    }
    void TearDown() override {
        source.reset();
        std::filesystem::remove_all(folder);
    }

    // A program that stands in for perl: it gets the same arguments, the third being the
    // "library", which here names the file it records into.
    std::filesystem::path standIn(const std::string& name, const std::string& body) {
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\necho launch >> \"$3.launches\"\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    void make(std::optional<std::filesystem::path> perl, std::optional<std::filesystem::path> library) {
        MprisNowPlaying::Hosts hosts{loop, library};
        if (perl)
            hosts.perl = *perl;
        hosts.appOf = [this](std::int32_t pid) -> std::optional<MprisNowPlaying::App> {
            lookedUp.push_back(pid);
            return MprisNowPlaying::App{"/usr/share/applications/player-" + std::to_string(pid) + ".desktop",
                                        "Player " + std::to_string(pid)};
        };
        hosts.launch = [this](const std::string& entry) { launched.push_back(entry); };
        source = std::make_unique<MprisNowPlaying>(std::move(hosts));
        source->onTrackChange = [this](const NowPlayingItem& item) { tracks.push_back(item.title); };
    }
    // Runs what the helper's thread handed to the loop until the condition holds.
    bool pump(const std::function<bool()>& until) {
        const auto limit = std::chrono::steady_clock::now() + 1min;
        while (std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            if (until())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::size_t launches() const { return lineCount(record.string() + ".launches"); }

    ManualRunLoop loop;
    std::filesystem::path folder;
    std::filesystem::path record;
    std::unique_ptr<MprisNowPlaying> source;
    std::vector<std::string> tracks;
    std::vector<std::int32_t> lookedUp;
    std::vector<std::string> launched;
};

TEST_F(MprisNowPlayingTest, LinesSplitAcrossReadsAreAppliedOnceEachInOrder) {
    make(std::nullopt, std::nullopt);
    source->received(R"({"title":"A","art)");
    source->received(R"(ist":"B","rate":1})");
    source->received("\n{\"title\":\"C\"}\n\nplain text\n[1,2]\n\"x\"\n{\"title\":\"D\"");
    EXPECT_THAT(tracks, ::testing::ElementsAre("A", "C"));
    EXPECT_EQ(source->item()->title, "C");
    EXPECT_EQ(source->buffered(), std::string(R"({"title":"D")").size());
    source->received("}\n");
    EXPECT_THAT(tracks, ::testing::ElementsAre("A", "C", "D"));
    EXPECT_EQ(source->buffered(), 0u);
}

TEST_F(MprisNowPlayingTest, ALineOverTheLimitIsDroppedWhole) {
    make(std::nullopt, std::nullopt);
    source->received(R"({"title":")");
    source->received(std::string(MprisNowPlaying::kLineLimit, 'a'));
    EXPECT_EQ(source->buffered(), 0u);
    source->received(std::string(1000, 'a') + "\"}\n{\"title\":\"After\"}\n");
    EXPECT_THAT(tracks, ::testing::ElementsAre("After"));
}

TEST_F(MprisNowPlayingTest, AppliesTheTrackLinesRules) {
    make(std::nullopt, std::nullopt);
    int heard = 0;
    source->observe([&] { ++heard; });
    const std::string cover = base::base64Encode(pngOf(filled(Qt::red)));
    source->received(R"({"title":"Song","artist":"Ada","album":"One","duration":200,"elapsed":10,"rate":0,)"
                     R"("playing":true,"timestamp":1800000000.5,"pid":4242,"artworkID":"x","artwork":")" + cover +
                     "\"}\n");
    ASSERT_TRUE(source->item());
    EXPECT_EQ(source->item()->artist, "Ada");
    EXPECT_TRUE(source->item()->playing); // rate 0 but the player says it plays
    EXPECT_EQ(source->item()->stamp, base::WallTime(std::chrono::milliseconds(1'800'000'000'500)));
    EXPECT_EQ(source->appPath(), "/usr/share/applications/player-4242.desktop");
    EXPECT_EQ(source->appName(), "Player 4242");
    EXPECT_FALSE(source->artwork().isNull());
    EXPECT_NEAR(source->tint().redF(), 1.0, 0.01);

    // The same line again tells nobody.
    const int before = heard;
    source->received(R"({"title":"Song","artist":"Ada","album":"One","duration":200,"elapsed":10,"rate":0,)"
                     R"("playing":true,"timestamp":1800000000.5,"pid":4242,"artworkID":"x"})"
                     "\n");
    EXPECT_EQ(heard, before);

    // Another album of the same artist and title is the same track: no change of track, the
    // app path is not looked up again, the cover stays.
    source->received(R"({"title":"Song","artist":"Ada","album":"Two","pid":4242,"rate":1})"
                     "\n");
    EXPECT_THAT(tracks, ::testing::ElementsAre("Song"));
    EXPECT_THAT(lookedUp, ::testing::ElementsAre(4242));
    EXPECT_FALSE(source->artwork().isNull());
    EXPECT_TRUE(source->item()->playing);

    // A new track naming the cover only keeps it; one with neither gets none and the accent.
    source->received(R"({"title":"Next","artist":"Ada","artworkID":"x"})"
                     "\n");
    EXPECT_FALSE(source->artwork().isNull());
    source->received(R"({"title":"Third","artist":"Ada","playing":false})"
                     "\n");
    EXPECT_TRUE(source->artwork().isNull());
    EXPECT_EQ(source->tint(), Palette::accent());
    EXPECT_FALSE(source->item()->playing);

    // An empty title clears the item, the cover and the app, keeps the tint and is no track; the
    // same song after it is a new track. Values of the wrong kinds read as their defaults.
    source->received(R"({"title":"Song","artist":"Ada","pid":7,"artwork":")" + cover + "\"}\n");
    const QColor tint = source->tint();
    source->received(R"({"title":"","pid":7})"
                     "\n");
    EXPECT_FALSE(source->item());
    EXPECT_TRUE(source->artwork().isNull());
    EXPECT_FALSE(source->appPath());
    EXPECT_EQ(source->tint(), tint);
    source->received(R"({"title":"Song","artist":"Ada","duration":"long","rate":true,"pid":99999999999})"
                     "\n");
    EXPECT_THAT(tracks, ::testing::ElementsAre("Song", "Next", "Third", "Song", "Song"));
    EXPECT_EQ(source->item()->duration, 0);
    EXPECT_EQ(source->item()->pid, 0);
    EXPECT_EQ(source->item()->stamp, loop.now());

    // A ready line and an error line carry no track.
    source->received("{\"ready\":true}\n");
    EXPECT_TRUE(source->available());
    source->received("{\"error\":\"framework\"}\n");
    EXPECT_FALSE(source->available());
    EXPECT_EQ(source->item()->title, "Song");
}

TEST_F(MprisNowPlayingTest, TintOfACover) {
    const struct {
        QImage image;
        double r, g, b;
    } cases[] = {
        {filled(Qt::black), 0.18, 0.18, 0.18},
        {filled(QColor(255, 0, 0)), 1, 0.18, 0.18},
        // Grey has no colour to pick: the average, raised to 0.62 and lifted.
        {filled(QColor(51, 51, 51)), 0.62 * 0.82 + 0.18, 0.62 * 0.82 + 0.18, 0.62 * 0.82 + 0.18},
    };
    for (const auto& c : cases) {
        const QColor tint = MprisNowPlaying::tint(c.image);
        EXPECT_NEAR(tint.redF(), c.r, 0.01);
        EXPECT_NEAR(tint.greenF(), c.g, 0.01);
        EXPECT_NEAR(tint.blueF(), c.b, 0.01);
    }
    EXPECT_EQ(MprisNowPlaying::tint(QImage()), Palette::accent());
}

TEST_F(MprisNowPlayingTest, SeeksToAFractionOfTheTrackAndWritesCommands) {
    make(standIn("echoes", "printf '{\"ready\":true}\\n'\nexec cat >> \"$3\""), record);
    source->seek(0.5); // no item: nothing
    source->start();
    ASSERT_TRUE(source->running());
    source->seek(0.5);
    source->received("{\"title\":\"Short\",\"duration\":0}\n");
    source->seek(0.5); // no length: nothing
    source->received("{\"title\":\"Song\",\"duration\":200,\"elapsed\":3,\"rate\":1,\"timestamp\":1}\n");
    loop.advance(5s);
    source->seek(1.5);
    EXPECT_EQ(source->item()->elapsed, 200);
    EXPECT_EQ(source->item()->stamp, loop.now());
    EXPECT_EQ(source->item()->rate, 1);
    source->seek(-0.2);
    source->seek(0.42);
    source->seek(0.123);
    source->toggle();
    source->next();
    source->previous();
    const std::string expected = "seek 200.0\nseek 0.0\nseek 84.0\nseek 24.6\ntoggle\nnext\nprevious\n";
    EXPECT_TRUE(pump([&] { return fileText(record) == expected; })) << fileText(record);
}

TEST_F(MprisNowPlayingTest, RestartsAfterGrowingDelaysAndGivesUpAfterTheSeventhEnd) {
    // A helper that runs until it is killed, so each end comes when the test makes it and a
    // restarted one is still there to be seen.
    make(standIn("waits", "exec cat > /dev/null"), record);
    const auto endHelper = [&](std::size_t launched) {
        // Its start recorded first: killed before that, the record would be missing.
        if (!pump([&] { return launches() == launched; }))
            return false;
        const auto pid = source->helperPid();
        return pid && ::kill(*pid, SIGKILL) == 0 && pump([&] { return !source->running(); });
    };
    source->start();
    for (int end = 1; end <= 6; ++end) {
        ASSERT_TRUE(endHelper(static_cast<std::size_t>(end))) << end;
        EXPECT_EQ(source->restarts(), end);
        const auto delay = std::chrono::seconds(std::min(3 * end, 15));
        loop.advance(delay - 10ms);
        EXPECT_FALSE(source->running());
        EXPECT_EQ(launches(), static_cast<std::size_t>(end));
        loop.advance(10ms);
        EXPECT_TRUE(source->running());
        EXPECT_TRUE(source->available());
    }
    ASSERT_TRUE(endHelper(7));
    EXPECT_FALSE(source->available());
    loop.advance(1min);
    EXPECT_FALSE(source->running());
    EXPECT_EQ(launches(), 7u);
    EXPECT_EQ(loop.timerCount(), 0u);
    // A later start tries again.
    source->start();
    EXPECT_TRUE(source->running());
    EXPECT_TRUE(source->available());
    EXPECT_TRUE(pump([&] { return launches() == 8u; }));
}

TEST_F(MprisNowPlayingTest, AReadyLineStartsTheCountAgain) {
    make(standIn("readies", "printf '{\"ready\":true}\\n'\nexit 0"), record);
    source->start();
    for (int end = 1; end <= 3; ++end) {
        ASSERT_TRUE(pump([&] { return !source->running(); }));
        EXPECT_EQ(source->restarts(), 1);
        loop.advance(3s);
        // Back after the first delay again, with virtual time standing still; it may have ended
        // again already, so its start is what shows it came.
        EXPECT_TRUE(pump([&] { return launches() == static_cast<std::size_t>(end) + 1; })) << end;
    }
}

TEST_F(MprisNowPlayingTest, StartsOneHelperAndStopEndsItWithoutARestart) {
    make(standIn("waits", "exec cat > /dev/null"), record);
    source->start();
    const auto pid = source->helperPid();
    source->start();
    EXPECT_EQ(source->helperPid(), pid);
    EXPECT_TRUE(pump([&] { return launches() == 1u; }));
    source->received("{\"title\":\"Song\"}\n");
    source->stop();
    EXPECT_FALSE(source->item());
    EXPECT_FALSE(source->running());
    EXPECT_NE(::kill(*pid, 0), 0); // ended and reaped
    loop.advance(1min);
    EXPECT_EQ(launches(), 1u);

    // Stopped while a restart waits: none comes.
    make(standIn("quits", "exit 0"), record);
    source->start();
    ASSERT_TRUE(pump([&] { return !source->running(); }));
    source->stop();
    loop.advance(1min);
    EXPECT_FALSE(source->running());
    EXPECT_EQ(launches(), 2u);
}

TEST_F(MprisNowPlayingTest, ACommandToAHelperThatJustEndedOnlyFails) {
    make(standIn("gone", "exec 0<&-\nexit 0"), record);
    source->start();
    const auto pid = source->helperPid();
    ASSERT_TRUE(pid);
    // Reaped by its reading thread, but its end not yet applied here: the write meets a closed pipe.
    const auto limit = std::chrono::steady_clock::now() + 1min;
    while (std::filesystem::exists("/proc/" + std::to_string(*pid)) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    source->toggle();
    source->next();
    EXPECT_TRUE(source->running());
    EXPECT_TRUE(pump([&] { return !source->running(); }));
}

TEST_F(MprisNowPlayingTest, WithoutTheLibraryTheSourceIsUnavailable) {
    make(std::nullopt, std::nullopt);
    source->start();
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(source->available());
    make(folder / "no-perl", record);
    source->start();
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(source->available());
}

// The whole way: a scripted player on the bus, perl with the library, the source on the loop.
TEST_F(MprisNowPlayingTest, FollowsARealPlayerAndCommandsIt) {
    ScriptedPlayer player("whole");
    ASSERT_TRUE(player.ready());
    std::ofstream(folder / "cover.png", std::ios::binary) << pngOf(filled(QColor(0, 0, 255)));
    ASSERT_TRUE(player.set(R"({"title":"Lanterns","artist":["Ada"],"length":200000000,"status":"Playing",)"
                           R"("artUrl":"file://)" +
                           (folder / "cover.png").string() + "\"}"));
    make(std::nullopt, helperLibrary());
    source->start();
    ASSERT_TRUE(pump([&] { return source->item() && !source->artwork().isNull(); }));
    EXPECT_EQ(source->item()->title, "Lanterns");
    EXPECT_EQ(source->item()->pid, player.pid());
    EXPECT_TRUE(source->item()->playing);
    EXPECT_NEAR(source->tint().blueF(), 1.0, 0.01);
    EXPECT_THAT(tracks, ::testing::ElementsAre("Lanterns"));
    EXPECT_EQ(source->appPath(), "/usr/share/applications/player-" + std::to_string(player.pid()) + ".desktop");
    source->openPlayer();
    EXPECT_THAT(launched, ::testing::ElementsAre(*source->appPath()));

    std::size_t from = player.lines().count();
    source->toggle();
    EXPECT_TRUE(player.call(from, "PlayPause"));
    EXPECT_TRUE(pump([&] { return source->item() && !source->item()->playing; }));
    from = player.lines().count();
    source->seek(0.5);
    const auto call = player.call(from, "SetPosition");
    ASSERT_TRUE(call);
    EXPECT_EQ((*call)["position"].asInt(), 100'000'000);

    const auto helper = source->helperPid();
    source->stop();
    EXPECT_NE(::kill(*helper, 0), 0);
    EXPECT_FALSE(source->item());
}

// A real player: mpv with its MPRIS plugin playing a generated tone, as playerctl sees it too.
TEST_F(MprisNowPlayingTest, FollowsMpvAsPlayerctlSeesIt) {
    const auto playerctl = [](std::vector<std::string> words) {
        words.insert(words.begin(), {"playerctl", "--player=mpv"});
        base::ChildProcess child(std::move(words));
        child.timeLimit = 1min;
        const auto result = child.run();
        std::string out = result ? result.value().standardOutput : std::string();
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    ASSERT_TRUE(std::filesystem::exists("/usr/lib/mpv-mpris/mpris.so"));
    JsonLines output;
    auto mpv = HelperProcess::start({"/usr/bin/mpv", "--no-config", "--no-input-terminal", "--really-quiet",
                                     "--no-video", "--ao=null", "--script=/usr/lib/mpv-mpris/mpris.so",
                                     "--force-media-title=Test tone", "--loop-file=inf",
                                     "av://lavfi:sine=frequency=440:duration=600"},
                                    output.sink(), output.ended());
    ASSERT_NE(mpv, nullptr);
    make(std::nullopt, helperLibrary());
    source->start();
    ASSERT_TRUE(pump([&] { return source->item() && source->item()->playing; }));
    EXPECT_EQ(source->item()->title, "Test tone");
    EXPECT_EQ(source->item()->pid, mpv->pid());
    EXPECT_EQ(playerctl({"metadata", "title"}), source->item()->title);
    EXPECT_EQ(playerctl({"status"}), "Playing");
    EXPECT_THAT(tracks, ::testing::ElementsAre("Test tone"));

    source->toggle();
    ASSERT_TRUE(pump([&] { return source->item() && !source->item()->playing; }));
    EXPECT_EQ(source->item()->rate, 0);
    EXPECT_EQ(playerctl({"status"}), "Paused");
    source->stop();
}

} // namespace
