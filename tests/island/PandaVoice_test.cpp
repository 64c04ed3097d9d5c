// SPDX-License-Identifier: MIT
#include "ClipFiles.h"
#include "NoticeHelpers.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "island/PandaVoice.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace islandtest;
using pelmora::IslandModel;
using pelmora::ManualRunLoop;
using pelmora::MemorySoundPlayer;
using pelmora::PandaMood;
using pelmora::PandaVoice;
using Kind = MemorySoundPlayer::Event::Kind;

// libsndfile 1.2.0 does not free the Vorbis header state when an Ogg file is cut short; the
// leak checker of sanitised builds reads this.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

namespace {

struct Voice : testing::Test {
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    PandaVoice::Conditions now{true, true, true, false};
    PandaVoice voice{player, loop, shippedClips()};

    Voice() {
        voice.conditions = [this] { return now; };
    }
    std::vector<std::string> played() const {
        std::vector<std::string> out;
        for (const auto& e : player.plays())
            out.push_back(e.clip.filename().string());
        return out;
    }
};

TEST_F(Voice, EachMoodHasItsClipAndEveryClipIsShipped) {
    const std::vector<std::pair<PandaMood, const char*>> rows = {
        {PandaMood::done, "panda-happy"},   {PandaMood::ask, "panda-ask"},
        {PandaMood::limit, "panda-sad"},    {PandaMood::hello, "panda-hello"},
        {PandaMood::alarm, "panda-alarm"},  {PandaMood::sleepy, "panda-sleepy"},
        {PandaMood::dance, "panda-giggle"}};
    for (auto [mood, name] : rows) {
        EXPECT_EQ(PandaVoice::resource(mood), name);
        loop.advance(2s);
        voice.speak(mood);
        ASSERT_FALSE(player.plays().empty());
        EXPECT_EQ(player.plays().back().clip, shippedClips() / (std::string(name) + ".ogg"));
    }
    EXPECT_EQ(PandaVoice::resource(PandaMood::working), std::nullopt);
    EXPECT_EQ(player.loads(), 7);
    // The build puts the same clips beside the program.
    for (auto [mood, name] : rows)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(PELMORA_BINARY_DIR) / "share/PELMORA/sounds" /
                                            (std::string(name) + ".ogg")))
            << name;
}

TEST_F(Voice, PlaysAtTheClipVolumeAtTheMomentAsked) {
    loop.advance(5s);
    voice.speak(PandaMood::ask);
    ASSERT_EQ(player.plays().size(), 1u);
    EXPECT_EQ(player.plays()[0].volume, 0.55);
    EXPECT_EQ(player.plays()[0].at, loop.now());
}

TEST_F(Voice, SpeaksOnlyWhenEveryConditionHolds) {
    const std::vector<std::pair<const char*, PandaVoice::Conditions>> silent = {
        {"hub not started", {false, true, true, false}},
        {"mascot off", {true, false, true, false}},
        {"sounds off", {true, true, false, false}},
        {"call in progress", {true, true, true, true}},
    };
    for (const auto& [name, conditions] : silent) {
        now = conditions;
        EXPECT_FALSE(voice.speaks()) << name;
        voice.speak(PandaMood::done);
        EXPECT_TRUE(player.plays().empty()) << name;
    }
    voice.conditions = nullptr;
    EXPECT_FALSE(voice.speaks());
    voice.speak(PandaMood::done);
    EXPECT_TRUE(player.plays().empty());
    voice.conditions = [this] { return now; };
    now = {true, true, true, false};
    voice.speak(PandaMood::done); // refusals above did not start the interval
    EXPECT_EQ(played(), std::vector<std::string>{"panda-happy.ogg"});
}

TEST_F(Voice, AtMostOneClipPerIntervalStrictly) {
    struct Row {
        std::chrono::milliseconds gap;
        std::size_t plays;
    };
    for (const Row row : {Row{1000ms, 1}, Row{1200ms, 1}, Row{1201ms, 2}, Row{1300ms, 2}}) {
        ManualRunLoop l;
        MemorySoundPlayer p(l);
        PandaVoice v(p, l, shippedClips());
        v.conditions = [] { return PandaVoice::Conditions{true, true, true, false}; };
        v.speak(PandaMood::done);
        l.advance(row.gap);
        v.speak(PandaMood::ask);
        EXPECT_EQ(p.plays().size(), row.plays) << row.gap.count();
    }
}

TEST_F(Voice, WorkingIsSilentAndStartsNoInterval) {
    voice.speak(PandaMood::working);
    EXPECT_TRUE(player.events().empty());
    EXPECT_EQ(player.loads(), 0);
    voice.speak(PandaMood::hello);
    EXPECT_EQ(played(), std::vector<std::string>{"panda-hello.ogg"});
}

TEST_F(Voice, SameMoodRestartsTheSameSoundFromItsStart) {
    TempFolder folder;
    writeWav(folder.path() / "panda-happy.ogg", 3); // longer than the interval: still playing
    PandaVoice v(player, loop, folder.path());
    v.conditions = [this] { return now; };
    v.speak(PandaMood::done);
    loop.advance(2s);
    v.speak(PandaMood::done);
    EXPECT_EQ(player.loads(), 1);
    const auto& events = player.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::play);
    EXPECT_EQ(events[1].kind, Kind::stop);
    EXPECT_EQ(events[2].kind, Kind::play);
    EXPECT_EQ(events[1].at, events[2].at);
}

TEST_F(Voice, MissingEmptyOrBrokenClipsAreSilentAndTriedAgain) {
    TempFolder folder;
    writeFile(folder.path() / "panda-ask.ogg", "");
    writeFile(folder.path() / "panda-sad.ogg", "this is not a sound, only some words\n");
    std::string head;
    {
        std::ifstream in(shippedClips() / "panda-alarm.ogg", std::ios::binary);
        head.resize(120);
        in.read(head.data(), 120);
    }
    writeFile(folder.path() / "panda-alarm.ogg", head); // an Ogg file cut short
    std::filesystem::create_directory(folder.path() / "panda-sleepy.ogg");
    std::filesystem::create_symlink("/dev/zero", folder.path() / "panda-giggle.ogg");
    PandaVoice v(player, loop, folder.path());
    v.conditions = [this] { return now; };
    for (PandaMood mood : {PandaMood::done, PandaMood::ask, PandaMood::limit, PandaMood::alarm,
                           PandaMood::sleepy, PandaMood::dance})
        v.speak(mood);
    EXPECT_TRUE(player.events().empty());
    EXPECT_EQ(player.loads(), 0);
    // The missing clip appears: the next request finds it, with no interval started before.
    std::filesystem::copy_file(shippedClips() / "panda-happy.ogg", folder.path() / "panda-happy.ogg");
    v.speak(PandaMood::done);
    ASSERT_EQ(player.plays().size(), 1u);
}

// The island's notices with a mascot through the hub's voice.
TEST_F(Voice, NoticeWithAMoodPlaysItsClipWhenShown) {
    IslandModel model(loop);
    model.speak = [this](PandaMood mood) { voice.speak(mood); };
    std::vector<std::string> log;
    auto withMood = [&](std::string title, PandaMood mood, std::optional<std::string> key = {}) {
        auto n = make(N{.title = std::move(title), .key = std::move(key)}, log);
        n.mascot = mood;
        return n;
    };
    model.post(withMood("Done", PandaMood::done, "k"));
    model.post(withMood("Waiting", PandaMood::ask)); // waits: no clip yet
    EXPECT_EQ(played(), std::vector<std::string>{"panda-happy.ogg"});
    loop.advance(2s);
    model.post(withMood("Done again", PandaMood::dance, "k")); // replaces the shown: plays again
    EXPECT_EQ(played(), (std::vector<std::string>{"panda-happy.ogg", "panda-giggle.ogg"}));
    loop.advance(3400ms); // the waiting one is shown now
    EXPECT_EQ(played().back(), "panda-ask.ogg");
    now.callInProgress = true;
    model.post(withMood("Quiet", PandaMood::alarm, "q"));
    loop.advance(3400ms);
    EXPECT_EQ(played().size(), 3u);
    now.callInProgress = false;
    model.post(withMood("No mood", PandaMood::working));
    loop.advance(3400ms);
    EXPECT_EQ(played().size(), 3u);
}

} // namespace
