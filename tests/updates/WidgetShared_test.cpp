// SPDX-License-Identifier: MIT
// The widgets' snapshot as both programs write and read it, byte for byte, and the command links.
#include "updates/WidgetShared.h"

#include "host/Paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace pelmora;
using WidgetShared::Command;

namespace {

WidgetDate at(double seconds) { return WidgetDate(std::chrono::duration<double>(seconds)); }

WidgetSnapshot full() {
    WidgetSnapshot s;
    s.language = "ru";
    s.track = WidgetSnapshot::Track{"Song", "Artist", "Album", 200, 30.5, at(100.25), true, "Music", {0.5, 0.25, 1}, true};
    s.mac = WidgetSnapshot::Mac{"Desk", 0.5, true, false, 12, 0.37, 0.5, 8e9, 16e9, 312e9};
    s.agents = {{"claude", "Claude", true, "PELMORA", at(50.5), 1240000}, {"codex", "Codex", false, std::nullopt, std::nullopt, 0}};
    return s;
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/widget-shared-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("PELMORA_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PELMORA_HOME");
        std::filesystem::remove_all(root);
    }
    void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::filesystem::path root;
};

TEST(WidgetSnapshotCoding, EncodesWithSortedKeysAndNoSpaces) {
    EXPECT_EQ(WidgetShared::encode(full()),
              R"({"agents":[{"kind":"claude","name":"Claude","project":"PELMORA","since":50.5,"tokensToday":1240000,"working":true},)"
              R"({"kind":"codex","name":"Codex","tokensToday":0,"working":false}],"language":"ru",)"
              R"("mac":{"battery":0.5,"charging":true,"cpu":0.37,"diskFree":312000000000,"memory":0.5,"memoryTotal":16000000000,)"
              R"("memoryUsed":8000000000,"minutesLeft":12,"name":"Desk","onAdapter":false},)"
              R"("track":{"album":"Album","app":"Music","artist":"Artist","artwork":true,"at":100.25,"duration":200,)"
              R"("elapsed":30.5,"playing":true,"tint":[0.5,0.25,1],"title":"Song"}})");
}

TEST(WidgetSnapshotCoding, AnEmptySnapshotHasOnlyAgentsAndLanguage) {
    WidgetSnapshot s;
    s.language = "en";
    EXPECT_EQ(WidgetShared::encode(s), R"({"agents":[],"language":"en"})");
}

TEST(WidgetSnapshotCoding, DecodesWhatItEncodesAndEncodesTheSameBytesAgain) {
    WidgetSnapshot s = full();
    s.track->elapsed = 1.0 / 3;
    s.track->at = at(1800000000.123456);
    const auto bytes = WidgetShared::encode(s);
    ASSERT_TRUE(bytes);
    const auto back = WidgetShared::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_EQ(WidgetShared::encode(*back), bytes);
    EXPECT_EQ(WidgetShared::encode(s), bytes);
}

TEST(WidgetSnapshotCoding, NonFiniteNumbersFailTheEncoding) {
    for (auto spoil : std::vector<std::function<void(WidgetSnapshot&)>>{
             [](WidgetSnapshot& s) { s.track->elapsed = std::nan(""); },
             [](WidgetSnapshot& s) { s.track->tint[1] = INFINITY; },
             [](WidgetSnapshot& s) { s.mac->cpu = -INFINITY; },
             [](WidgetSnapshot& s) { s.mac->diskFree = std::nan(""); },
             [](WidgetSnapshot& s) { s.agents[0].since = at(std::nan("")); },
         }) {
        WidgetSnapshot s = full();
        spoil(s);
        EXPECT_FALSE(WidgetShared::encode(s));
    }
}

TEST(WidgetSnapshotCoding, StartedAndEndsFollowFromTheTrack) {
    WidgetSnapshot::Track track;
    track.elapsed = 30;
    track.at = at(100);
    track.duration = 200;
    EXPECT_DOUBLE_EQ(track.started().time_since_epoch().count(), 70);
    EXPECT_DOUBLE_EQ(track.ends().time_since_epoch().count(), 270);
}

TEST(WidgetSnapshotCoding, DecodingIsStrict) {
    const std::string mac = R"("mac":{"charging":false,"cpu":0.1,"memory":0.2,"memoryTotal":2,"memoryUsed":1,"name":"M","onAdapter":true)";
    struct Case {
        std::string text;
        bool decodes;
    } cases[] = {
        {R"({"agents":[],"language":"en"})", true},
        {R"({"language":"en"})", false},
        {R"({"agents":{},"language":"en"})", false},
        {R"({"agents":[],"language":3})", false},
        {R"({"agents":[],"language":"en","extra":[1,2]})", true},
        {R"({"agents":[],"language":"en","track":null,"mac":null})", true},
        {"{" + mac + R"(,"minutesLeft":12},"agents":[],"language":"en"})", true},
        {"{" + mac + R"(,"minutesLeft":12.5},"agents":[],"language":"en"})", false},
        {"{" + mac + R"(,"battery":null},"agents":[],"language":"en"})", true},
        {"{" + mac + R"(,"battery":"full"},"agents":[],"language":"en"})", false},
        {"{" + mac + R"(,"charging":1},"agents":[],"language":"en"})", false},
        {R"({"agents":[{"kind":"claude","name":"Claude","working":true,"tokensToday":5,"since":"today"}],"language":"en"})", false},
        {R"({"agents":[{"kind":"claude","name":"Claude","working":"yes","tokensToday":5}],"language":"en"})", false},
        {R"({"agents":[{"kind":"claude","name":"Claude","working":true,"tokensToday":5.5}],"language":"en"})", false},
        {R"({"agents":[{"kind":"claude","name":"Claude","working":true}],"language":"en"})", false},
        {R"({"agents":[],"language":"en","track":{"title":"t","artist":"a","album":"b","duration":1,"elapsed":0,"at":5,"playing":true,"tint":[],"artwork":false}})", true},
        {R"({"agents":[],"language":"en","track":{"title":"t","artist":"a","album":"b","duration":1,"elapsed":0,"at":5,"playing":true,"tint":["x"],"artwork":false}})", false},
        {R"({"agents":[],"language":"en","track":{"title":"t","artist":"a","album":"b","duration":1e999,"elapsed":0,"at":5,"playing":true,"tint":[],"artwork":false}})", false},
        {R"({"agents":[],"language":"en","track":{"title":"t","artist":"a","duration":1,"elapsed":0,"at":5,"playing":true,"tint":[],"artwork":false}})", false},
        {R"({"agents":[],"language":"en")", false},
        {"", false},
        {"[]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(WidgetShared::decode(c.text)), c.decodes) << c.text;
    const auto absent = WidgetShared::decode(
        R"({"agents":[{"kind":"codex","name":"Codex","working":false,"tokensToday":0}],"language":"en","track":)"
        R"({"title":"t","artist":"a","album":"b","duration":1,"elapsed":0,"at":5,"playing":true,"tint":[1,2,3],"artwork":false}})");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->track->app);
    EXPECT_FALSE(absent->agents[0].project);
    EXPECT_FALSE(absent->agents[0].since);
}

TEST(WidgetLinks, ParseByTheTable) {
    const struct {
        const char* link;
        std::optional<Command> command;
    } cases[] = {
        {"pelmora://media/toggle", Command::toggle},
        {"PELMORA://Media/Toggle", Command::toggle},
        {"pelmora://media//toggle/extra?x=1", Command::toggle},
        {"pelmora://media", std::nullopt},
        {"pelmora://media/", std::nullopt},
        {"pelmora://open/system#x", Command::system},
        {"other://media/next", std::nullopt},
        {"pelmora://user:pw@open:99/agents", Command::agents},
        {"pelmora:/media/toggle", std::nullopt},
        {"pelmora:media/toggle", std::nullopt},
        {"pelmora:///media/toggle", std::nullopt},
        {"pelmora://media/%74oggle", std::nullopt},
        {"pelmora://media/toggle%20now", std::nullopt},
        {"pelmora://media/pause", std::nullopt},
        {"pelmora://open/../system", std::nullopt},
        {"pelmora://open/stage?then=rm", Command::stage},
        {"media/next", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetShared::command(c.link), c.command) << c.link;
}

TEST(WidgetLinks, EachLinkParsesBackToItsCommand) {
    const std::vector<std::string> links = {"pelmora://media/toggle", "pelmora://media/next", "pelmora://media/previous",
                                            "pelmora://open/stage",   "pelmora://open/agents", "pelmora://open/system"};
    for (std::size_t i = 0; i < WidgetShared::allCommands.size(); ++i) {
        const Command command = WidgetShared::allCommands[i];
        EXPECT_EQ(WidgetShared::url(command), links[i]);
        EXPECT_EQ(WidgetShared::command(WidgetShared::url(command)), command);
        EXPECT_EQ(WidgetShared::commandFromRaw(WidgetShared::rawValue(command)), command);
    }
    EXPECT_FALSE(WidgetShared::commandFromRaw("Media/Toggle"));
}

TEST_F(Folder, TheContainerLivesInTheProgramsHome) {
    EXPECT_EQ(WidgetShared::folder(), root / "data" / "Widgets");
    EXPECT_EQ(WidgetShared::snapshotURL(), root / "data" / "Widgets" / "snapshot.json");
    EXPECT_EQ(WidgetShared::artworkURL(), root / "data" / "Widgets" / "artwork.jpg");
}

// The widgets' program works the container out on its own; it must find the one the application
// writes, with and without PELMORA_HOME.
TEST_F(Folder, TheContainerIsTheOneTheApplicationsPathsName) {
    EXPECT_EQ(WidgetShared::folder(), Paths::fromEnvironment().widgets);
    unsetenv("PELMORA_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> before = data ? std::optional<std::string>(data) : std::nullopt;
    for (const std::string& value : {(root / "share").string(), std::string()}) {
        if (value.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", value.c_str(), 1);
        EXPECT_EQ(WidgetShared::folder(), Paths::fromEnvironment().widgets) << value;
        EXPECT_EQ(WidgetShared::folder()->filename(), "Widgets");
        EXPECT_EQ(WidgetShared::folder()->parent_path().filename(), "PELMORA");
    }
    if (before)
        setenv("XDG_DATA_HOME", before->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(Folder, ReadsTheSnapshotAndNothingElse) {
    const auto folder = *WidgetShared::folder();
    EXPECT_FALSE(WidgetShared::read()) << "missing";
    write(folder / "snapshot.json", *WidgetShared::encode(full()));
    EXPECT_EQ(WidgetShared::read(), full());
    const std::string bytes = *WidgetShared::encode(full());
    write(folder / "snapshot.json", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(WidgetShared::read()) << "truncated";
    write(folder / "snapshot.json", std::string(WidgetShared::snapshotLimit + 1, ' '));
    EXPECT_FALSE(WidgetShared::read()) << "huge";
    std::filesystem::remove(folder / "snapshot.json");
    std::filesystem::create_directory(folder / "snapshot.json");
    EXPECT_FALSE(WidgetShared::read()) << "a folder";
}

TEST_F(Folder, NeverFollowsALinkOutOfTheContainer) {
    const auto folder = *WidgetShared::folder();
    write(root / "elsewhere" / "snapshot.json", *WidgetShared::encode(full()));
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(root / "elsewhere" / "snapshot.json", folder / "snapshot.json");
    EXPECT_FALSE(WidgetShared::read()) << "the file is a link";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(root / "elsewhere", folder);
    EXPECT_FALSE(WidgetShared::read()) << "the container is a link";
}

} // namespace
