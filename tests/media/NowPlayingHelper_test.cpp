// SPDX-License-Identifier: MIT
// The now-playing helper as the program runs it: /usr/bin/perl loading libPELMORAMedia, on the
// test's own session bus with a scripted MPRIS player.
#include "NowPlayingPeers.h"

#include <Base/Base64.h>
#include <Base/ChildProcess.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONValue;

namespace {

// The 67-byte PNG of one transparent pixel.
std::string onePixelPng() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
        0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class NowPlayingHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::is_regular_file(helperLibrary())) << helperLibrary();
        folder = std::filesystem::temp_directory_path() /
                 ("pelmora-helper-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        helper.reset();
        std::filesystem::remove_all(folder);
    }
    void startHelper() {
        helper = HelperProcess::start({"/usr/bin/perl", "-e", perlScript(), helperLibrary().string()}, lines.sink(),
                                      lines.ended());
        ASSERT_NE(helper, nullptr);
        ASSERT_TRUE(lines.waitFor(0, [](const JSONValue& v) { return v == JSONValue::parse("{\"ready\":true}").value(); }));
    }
    // The next track line from `from` on whose title is the one given.
    std::optional<JSONValue> trackLine(std::size_t from, const std::string& title) {
        return lines.waitFor(from, [&](const JSONValue& v) { return v.find("pid") && v["title"].stringOr("?") == title; });
    }
    void send(const std::string& text) { ASSERT_TRUE(helper->write(text)); }

    std::filesystem::path folder;
    JsonLines lines;
    std::unique_ptr<HelperProcess> helper;
};

// How the launcher and the library end without a player to follow: each case's only output and
// status.
TEST_F(NowPlayingHelper, EndsWithTheStatusOfWhatWentWrong) {
    const auto run = [&](const std::filesystem::path& library, std::vector<std::string> environment) {
        base::ChildProcess child({"/usr/bin/perl", "-e", perlScript(), library.string()});
        if (!environment.empty())
            child.environment = std::move(environment);
        child.timeLimit = std::chrono::minutes(1);
        return child.run().value();
    };
    const auto missing = run(folder / "libNothing.so", {});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.standardOutput, "");

    // A library without the export: a copy of the helper's own dependency, the C library.
    std::string libc;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (auto at = line.find('/'); at != std::string::npos && line.find("/libc.so.6") != std::string::npos)
            libc = line.substr(at);
    ASSERT_FALSE(libc.empty());
    const auto noExport = run(libc, {});
    EXPECT_EQ(noExport.exitCode, 4);

    const auto noBus = run(helperLibrary(), {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string(),
                                             "XDG_RUNTIME_DIR=" + folder.string()});
    EXPECT_EQ(noBus.exitCode, 2);
    EXPECT_EQ(noBus.standardOutput, "{\"error\":\"framework\"}\n");

    // The end of input ends it at once with status 0, after the ready line.
    const auto ended = run(helperLibrary(), {});
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_THAT(ended.standardOutput, ::testing::StartsWith("{\"ready\":true}\n"));
}

TEST_F(NowPlayingHelper, WithoutAPlayerTheLinesCarryDefaults) {
    startHelper();
    const auto line = trackLine(0, "");
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["pid"].asInt(), 0);
    EXPECT_EQ((*line)["playing"].asBool(), false);
    for (const char* key : {"artist", "album"})
        EXPECT_EQ((*line)[key].stringOr("?"), "") << key;
    for (const char* key : {"duration", "elapsed", "rate"})
        EXPECT_EQ((*line)[key].asNumber(), 0.0) << key;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE((*line)["timestamp"].numberOr(0), now);
    EXPECT_GT((*line)["timestamp"].numberOr(0), now - 600);
    EXPECT_EQ(line->find("artworkID"), nullptr);
    EXPECT_EQ(line->find("artwork"), nullptr);
}

TEST_F(NowPlayingHelper, ReportsThePlayersTrackAndSendsItsCoverOncePerChange) {
    ScriptedPlayer player("scripted");
    ASSERT_TRUE(player.ready());
    const auto cover = folder / "cover 1.png";
    std::ofstream(cover, std::ios::binary) << onePixelPng();
    ASSERT_TRUE(player.set(R"({"title":"Lanterns","artist":["Ada","Bo"],"album":"Harbour","length":214000000,)"
                           R"("position":12500000,"rate":1.0,"status":"Playing","artUrl":"file://)" +
                           folder.string() + "/cover%201.png\"}"));
    startHelper();
    auto line = trackLine(0, "Lanterns");
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["pid"].asInt(), player.pid());
    EXPECT_EQ((*line)["playing"].asBool(), true);
    EXPECT_EQ((*line)["artist"].stringOr(""), "Ada, Bo");
    EXPECT_EQ((*line)["album"].stringOr(""), "Harbour");
    EXPECT_EQ((*line)["duration"].numberOr(0), 214);
    EXPECT_GE((*line)["elapsed"].numberOr(0), 12.5);
    EXPECT_EQ((*line)["rate"].numberOr(0), 1);
    ASSERT_TRUE((*line)["artwork"].isString());
    EXPECT_EQ(base::base64Decode(*(*line)["artwork"].asString()), onePixelPng());
    const std::string id = (*line)["artworkID"].stringOr("");
    EXPECT_THAT(id, ::testing::StartsWith("67-"));

    // Later lines of the same cover carry its identifier only; paused, the rate is 0.
    std::size_t from = lines.count();
    ASSERT_TRUE(player.set(R"({"status":"Paused"})"));
    line = lines.waitFor(from, [](const JSONValue& v) { return v.find("pid") && v["playing"] == JSONValue(false); });
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["rate"].numberOr(-1), 0);
    EXPECT_EQ((*line)["artworkID"].stringOr(""), id);
    EXPECT_EQ(line->find("artwork"), nullptr);

    // A cover that goes away and comes back is sent again.
    from = lines.count();
    ASSERT_TRUE(player.set(R"({"artUrl":""})"));
    ASSERT_TRUE(lines.waitFor(from, [](const JSONValue& v) { return v.find("pid") && !v.find("artworkID"); }));
    from = lines.count();
    ASSERT_TRUE(player.set(R"({"artUrl":"file://)" + folder.string() + "/cover%201.png\"}"));
    ASSERT_TRUE(lines.waitFor(from, [](const JSONValue& v) { return v.find("artwork") != nullptr; }));
}

// Only a regular file under the size limit that starts like a picture is a cover.
TEST_F(NowPlayingHelper, OtherFilesAndAddressesAreNoCover) {
    ScriptedPlayer player("covers");
    ASSERT_TRUE(player.ready());
    std::ofstream(folder / "notes.png") << "just some text, no picture";
    std::ofstream big(folder / "big.png", std::ios::binary);
    big << onePixelPng() << std::string(7u << 20, '\0');
    big.close();
    startHelper();
    const std::vector<std::string> urls = {"file://" + (folder / "notes.png").string(),
                                           "file://" + (folder / "big.png").string(),
                                           "file://" + folder.string(),
                                           "file:///dev/zero",
                                           "http://127.0.0.1:1/cover.png",
                                           "file://elsewhere" + (folder / "notes.png").string()};
    int n = 0;
    for (const std::string& url : urls) {
        const std::string title = "Track " + std::to_string(++n);
        const std::size_t from = lines.count();
        ASSERT_TRUE(player.set(R"({"status":"Playing","title":")" + title + R"(","artUrl":")" + url + "\"}"));
        const auto line = trackLine(from, title);
        ASSERT_TRUE(line) << url;
        EXPECT_EQ(line->find("artworkID"), nullptr) << url;
    }
}

TEST_F(NowPlayingHelper, MetadataOfWrongTypesOrNoPositionGivesDefaults) {
    ScriptedPlayer player("odd");
    ASSERT_TRUE(player.ready());
    ASSERT_TRUE(player.set(R"({"status":"Playing","wrongTypes":true,"noPosition":true})"));
    startHelper();
    const auto line = lines.waitFor(0, [](const JSONValue& v) { return v.find("pid") && v["playing"] == JSONValue(true); });
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["title"].stringOr("?"), "");
    EXPECT_EQ((*line)["artist"].stringOr("?"), "");
    EXPECT_EQ((*line)["album"].stringOr("?"), "");
    EXPECT_EQ((*line)["duration"].asNumber(), 0.0);
    EXPECT_EQ((*line)["elapsed"].asNumber(), 0.0);
    EXPECT_EQ(line->find("artworkID"), nullptr);
    // The helper goes on.
    const std::size_t from = lines.count();
    ASSERT_TRUE(player.set(R"({"wrongTypes":false,"title":"Back"})"));
    EXPECT_TRUE(trackLine(from, "Back"));
}

TEST_F(NowPlayingHelper, FollowsThePlayerThatChangedLastAmongThosePlaying) {
    ScriptedPlayer first("first");
    ScriptedPlayer second("second");
    ASSERT_TRUE(first.ready() && second.ready());
    ASSERT_TRUE(first.set(R"({"status":"Playing","title":"One"})"));
    ASSERT_TRUE(second.set(R"({"status":"Paused","title":"Two"})"));
    startHelper();
    ASSERT_TRUE(trackLine(0, "One"));
    std::size_t from = lines.count();
    ASSERT_TRUE(second.set(R"({"status":"Playing"})"));
    ASSERT_TRUE(trackLine(from, "Two"));
    // Paused again, the one still playing is followed; when it leaves mid-play, the other one.
    from = lines.count();
    ASSERT_TRUE(second.set(R"({"status":"Paused"})"));
    ASSERT_TRUE(trackLine(from, "One"));
    from = lines.count();
    first.quit();
    const auto line = trackLine(from, "Two");
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["playing"].asBool(), false);
    from = lines.count();
    second.quit();
    EXPECT_TRUE(trackLine(from, ""));
}

TEST_F(NowPlayingHelper, ObeysEachCommandWordAndRefreshesAfterEveryLine) {
    ScriptedPlayer player("obedient");
    ASSERT_TRUE(player.ready());
    ASSERT_TRUE(player.set(R"({"status":"Paused","title":"Song","length":200000000})"));
    startHelper();
    ASSERT_TRUE(trackLine(0, "Song"));
    const struct {
        std::string line;
        std::string call;
    } cases[] = {
        {"toggle\n", "PlayPause"},
        {"play\r\n", "Play"},
        {"pause\r\r\n\n", "Pause"},
        {"next\n", "Next"},
        {"previous\n", "Previous"},
        // A line of 300 bytes is two pieces; the second is a command of its own.
        {std::string(255, 'x') + "next\n", "Next"},
    };
    for (const auto& c : cases) {
        const std::size_t from = player.lines().count();
        send(c.line);
        EXPECT_TRUE(player.call(from, c.call)) << c.line;
    }
    // Seeks in seconds go to the track's position in microseconds; "abc" reads as 0.
    for (const auto& [text, micro] : {std::pair{"seek 12.5\n", 12'500'000}, {"seek abc\n", 0}}) {
        const std::size_t from = player.lines().count();
        send(text);
        const auto call = player.call(from, "SetPosition");
        ASSERT_TRUE(call) << text;
        EXPECT_EQ((*call)["position"].asInt(), micro);
        EXPECT_EQ((*call)["track"].stringOr(""), "/org/pelmora/track/1");
    }
    // Words it does not know, a negative or endless time, and a player that cannot seek: no call,
    // but a refresh follows each line. The player's record of "Play" after them shows the order.
    ASSERT_TRUE(player.set(R"({"canSeek":false})"));
    const std::size_t from = player.lines().count();
    const std::size_t linesFrom = lines.count();
    send("Toggle\n toggle\nseek\nseek -3\nseek inf\nseek nan\nseek 1e400\n");
    send("seek 5\nplay\n");
    ASSERT_TRUE(player.call(from, "Play"));
    const auto calls = player.calls();
    EXPECT_THAT(std::vector<std::string>(calls.end() - 1, calls.end()), ::testing::ElementsAre("Play"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetPosition"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PlayPause"), 1);
    EXPECT_TRUE(trackLine(linesFrom, "Song"));
}

TEST_F(NowPlayingHelper, RefreshWritesALineAtOnceAndAnotherAfterTheDebounce) {
    startHelper();
    ASSERT_TRUE(trackLine(0, ""));
    const std::size_t from = lines.count();
    send("refresh\n");
    ASSERT_TRUE(trackLine(from, ""));
    const std::size_t second = lines.count();
    EXPECT_TRUE(trackLine(second, ""));
}

} // namespace
