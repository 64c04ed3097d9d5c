// SPDX-License-Identifier: MIT
// The host's session against stand-in links: the running copy as a function, virtual time for
// the launch's deadline, and the frames it writes.
#include "browser/Bridge.h"
#include "browser/BridgeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora::browser;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

struct World {
    using Fields = HostLinks::Fields;
    bool running = false;
    int launches = 0;
    HostLinks::Clock::time_point now{};
    std::vector<Fields> calls;
    // The running copy's answer to a call; none: silent.
    std::function<std::optional<Fields>(const Fields&, std::chrono::milliseconds)> answer;
    std::vector<std::string> frames;
    bool outputGone = false;

    HostLinks links() {
        HostLinks l;
        l.running = [this] { return running; };
        l.call = [this](std::string_view, const Fields& fields, std::chrono::milliseconds limit) -> std::optional<Fields> {
            calls.push_back(fields);
            if (answer)
                if (auto out = answer(fields, limit))
                    return out;
            now += limit;
            return std::nullopt;
        };
        l.launch = [this] { ++launches; };
        l.now = [this] { return now; };
        l.sleepUntil = [this](HostLinks::Clock::time_point when) { now = std::max(now, when); };
        l.save = l.shelf = l.reveal = [](const JSONObject& m) { return JSONObject{{"echo", JSONValue(m)}}; };
        l.spawn = [](std::function<void()> work) { work(); };
        l.post = [](std::function<void()> work) { work(); };
        l.write = [this](std::string_view frame) {
            if (outputGone)
                return false;
            frames.emplace_back(frame);
            return true;
        };
        return l;
    }

    // The payloads written, as JSON texts.
    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const std::string& f : frames) {
            std::uint32_t length = 0;
            std::memcpy(&length, f.data(), 4);
            EXPECT_EQ(length, f.size() - 4);
            out.push_back(f.substr(4));
        }
        return out;
    }
};

constexpr auto kOffline = R"({"app":{"running":false}})";

} // namespace

TEST(BridgeRoute, ClassifiesEveryTypeExactly) {
    const std::vector<std::pair<std::string, BridgeRoute>> cases = {
        {"hello", BridgeRoute::state},        {"state", BridgeRoute::state},       {"set", BridgeRoute::command},
        {"lidConfirm", BridgeRoute::command}, {"lidCancel", BridgeRoute::command}, {"displayOff", BridgeRoute::command},
        {"open", BridgeRoute::command},       {"download", BridgeRoute::command},  {"page", BridgeRoute::command},  {"selected", BridgeRoute::command},
        {"launch", BridgeRoute::launch},
        {"saveChunk", BridgeRoute::saveChunk}, {"shelfChunk", BridgeRoute::shelfChunk},
        {"shelfAdd", BridgeRoute::shelfAdd},  {"reveal", BridgeRoute::reveal},     {"Hello", BridgeRoute::unknown},
        {"", BridgeRoute::unknown},           {"state ", BridgeRoute::unknown},
    };
    for (const auto& [type, route] : cases)
        EXPECT_EQ(classifyRoute(type), route) << type;
}

TEST(BridgeJSON, EncodesObjectsAndRefusesWhatJSONCannotCarry) {
    EXPECT_EQ(BridgeJSON::encode(JSONObject{{"b", JSONValue(1)}, {"a", JSONValue("x/y")}}), R"({"a":"x/y","b":1})");
    EXPECT_FALSE(BridgeJSON::encode(JSONObject{{"n", JSONValue(static_cast<double>(std::nan("")))}}));
    EXPECT_FALSE(BridgeJSON::encode(JSONObject{{"deep", JSONValue(JSONObject{{"n", JSONValue(static_cast<double>(HUGE_VAL))}})}}));
    EXPECT_TRUE(BridgeJSON::decode(std::string(R"({"a":1})")));
    for (const char* text : {"[1]", "3", "\"x\"", "{", "", "null"})
        EXPECT_FALSE(BridgeJSON::decode(std::string(text))) << text;
    EXPECT_FALSE(BridgeJSON::decode(std::nullopt));
}

TEST(HostSession, AnswersForwardedMessagesWithTheApplicationsAnswerOrTheStatedFallbacks) {
    World world;
    world.running = true;
    HostSession session("41", "Chromium", world.links());
    world.answer = [](const World::Fields& f, std::chrono::milliseconds) -> std::optional<World::Fields> {
        if (f.at("body").find("\"silent\"") != std::string::npos)
            return std::nullopt;
        if (f.at("body").find("\"garbled\"") != std::string::npos)
            return World::Fields{{"body", "not json"}};
        return World::Fields{{"body", R"({"ok":true,"id":"theirs"})"}};
    };
    session.handle(R"({"type":"state","id":1})");
    session.handle(R"({"type":"set","id":2,"key":"silent"})");
    session.handle(R"({"type":"open","id":3,"x":"garbled"})");
    // It quits while the next one waits: the fallback, not a time-out.
    world.answer = nullptr;
    auto asked = std::make_shared<int>(0);
    HostLinks quitting = world.links();
    quitting.running = [asked] { return ++*asked == 1; };
    HostSession late("42", "", quitting);
    late.handle(R"({"type":"shelfAdd","id":4})");

    const std::vector<std::string> expected = {
        R"({"id":1,"ok":true})",
        R"({"error":"timeout","id":2})",
        R"({"id":3})",
        std::string(R"({"error":"offline","id":4,"state":)") + kOffline + "}",
    };
    EXPECT_EQ(world.payloads(), expected);
    ASSERT_EQ(world.calls.size(), 4u);
    EXPECT_EQ(world.calls[0].at("pid"), "41");
    EXPECT_EQ(world.calls[0].at("id"), "1");
    EXPECT_EQ(world.calls[0].at("browser"), "Chromium");
    EXPECT_EQ(world.calls[0].at("body"), R"({"id":1,"type":"state"})");
    EXPECT_EQ(world.calls[2].at("id"), "3");
    // Each session numbers its own requests from 1.
    EXPECT_EQ(world.calls[3].at("pid"), "42");
    EXPECT_EQ(world.calls[3].at("id"), "1");
}

TEST(HostSession, TheEndWaitsForEveryAnswerStillComing) {
    World world;
    world.running = true;
    world.answer = [](const World::Fields&, std::chrono::milliseconds) -> std::optional<World::Fields> {
        return World::Fields{{"body", R"({"ok":true})"}};
    };
    // Workers and the main thread's queue held until the test lets them run.
    std::vector<std::function<void()>> work, posted;
    HostLinks links = world.links();
    links.spawn = [&work](std::function<void()> w) { work.push_back(std::move(w)); };
    links.post = [&posted](std::function<void()> w) { posted.push_back(std::move(w)); };
    HostSession session("41", "Chromium", links);
    session.handle(R"({"type":"state","id":1})");
    session.handle(R"({"type":"launch","id":2})");
    std::vector<std::string> order;
    session.whenAnswered([&] { order.push_back("end after " + std::to_string(world.frames.size())); });
    EXPECT_TRUE(order.empty()) << "two answers are still coming";
    for (auto& w : work)
        w();
    ASSERT_EQ(posted.size(), 2u);
    posted[0]();
    EXPECT_TRUE(order.empty());
    posted[1]();
    EXPECT_EQ(order, std::vector<std::string>{"end after 2"});
    // With nothing waiting, at once.
    session.whenAnswered([&] { order.push_back("again"); });
    EXPECT_EQ(order.back(), "again");
}

TEST(BridgeHost, OnlyABrowserIsNamed) {
    // This test program is no browser: started from a shell or `timeout`, the host names none.
    EXPECT_EQ(BridgeHost::browserName(static_cast<int>(::getpid())), "");
    EXPECT_EQ(BridgeHost::browserName(-1), "");
}

TEST(HostSession, LaunchStartsTheApplicationOnlyWhenAbsentAndGivesUpAfterTwelveSeconds) {
    World world;
    HostSession session("7", "", world.links());
    const auto start = world.now;
    session.handle(R"({"type":"launch","id":"L"})");
    EXPECT_EQ(world.launches, 1);
    const auto waited = world.now - start;
    EXPECT_GE(waited, std::chrono::seconds(12));
    EXPECT_LE(waited, std::chrono::milliseconds(12800));
    EXPECT_EQ(world.payloads(), std::vector<std::string>{std::string(R"({"error":"launch","id":"L","state":)") + kOffline + "}"});
    for (const auto& call : world.calls)
        EXPECT_EQ(call.at("body"), R"({"type":"state"})");

    // Already running: nothing is opened, and the answer is the application's to "state".
    World running;
    running.running = true;
    int polls = 0;
    running.answer = [&polls](const World::Fields&, std::chrono::milliseconds limit) -> std::optional<World::Fields> {
        EXPECT_EQ(limit, HostSession::kLaunchPoll);
        if (++polls < 3)
            return std::nullopt;
        return World::Fields{{"body", R"({"ok":true,"state":{"app":{"running":true}}})"}};
    };
    HostSession again("8", "", running.links());
    again.handle(R"({"type":"launch"})");
    EXPECT_EQ(running.launches, 0);
    EXPECT_EQ(running.payloads(), std::vector<std::string>{R"({"ok":true,"state":{"app":{"running":true}}})"});
}

TEST(HostSession, RepliesCarryTheIdUnchangedAndFileAndUnknownRoutesAnswerInPlace) {
    World world;
    HostSession session("9", "", world.links());
    session.handle(R"({"type":"nope","id":null})");
    session.handle(R"({"type":"nope","id":{"k":[1,2]}})");
    session.handle(R"({"type":"nope"})");
    session.handle(R"({"type":"saveChunk","id":5,"token":"t"})");
    session.handle(R"({"type":"reveal","id":6,"path":"/x"})");
    for (const char* dropped : {"[1]", R"({"type":3})", R"({"id":1})", "not json", R"("text")"})
        session.handle(dropped);
    const std::vector<std::string> expected = {
        R"({"error":"unknown","id":null})",
        R"({"error":"unknown","id":{"k":[1,2]}})",
        R"({"error":"unknown"})",
        R"({"echo":{"id":5,"token":"t","type":"saveChunk"},"id":5})",
        R"({"echo":{"id":6,"path":"/x","type":"reveal"},"id":6})",
    };
    EXPECT_EQ(world.payloads(), expected);
    EXPECT_TRUE(world.calls.empty());
}

TEST(HostSession, AnswersAboveTheLimitAreDroppedAndAGoneOutputEndsTheSession) {
    World world;
    HostSession session("1", "", world.links());
    // {"a":"…"} is eight bytes around the text.
    EXPECT_TRUE(session.send(JSONObject{{"a", JSONValue(std::string(HostSession::kMaxAnswer - 8, 'x'))}}));
    EXPECT_TRUE(session.send(JSONObject{{"a", JSONValue(std::string(HostSession::kMaxAnswer - 7, 'x'))}}));
    ASSERT_EQ(world.frames.size(), 1u);
    EXPECT_EQ(world.frames[0].size(), 4 + HostSession::kMaxAnswer);

    session.pushed(std::string(R"({"state":{"app":{"running":true}}})"));
    session.pushed(std::string("[1]"));
    session.pushed(std::nullopt);
    ASSERT_EQ(world.frames.size(), 2u);
    EXPECT_EQ(world.payloads()[1], R"({"state":{"app":{"running":true}}})");

    bool gone = false;
    session.onOutputGone = [&] { gone = true; };
    world.outputGone = true;
    session.handle(R"({"type":"nope"})");
    EXPECT_TRUE(gone);
}

TEST(BridgeHost, IsRequestedByAnOriginAfterTheProgramPath) {
    EXPECT_TRUE(BridgeHost::isRequested({"PELMORA", "chrome-extension://abc/"}));
    EXPECT_TRUE(BridgeHost::isRequested({"PELMORA", "--x", "chrome-extension://abc/"}));
    EXPECT_FALSE(BridgeHost::isRequested({"chrome-extension://abc/"}));
    EXPECT_FALSE(BridgeHost::isRequested({}));
    EXPECT_FALSE(BridgeHost::isRequested({"PELMORA", "x-chrome-extension://abc/"}));
}

TEST(BridgeHost, FirefoxsCallIsTakenOnlyWithOurManifestNamingThisProgramAndAllowingTheExtension) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("pelmora-host-call-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "with spaces");
    const fs::path program = folder / "PELMORA";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::create_symlink(program, folder / "linked");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    const auto manifest = [&](const std::string& path, const std::string& allowed) {
        return R"({"name":"com.pelmora.bridge","description":"PELMORA for Linux","path":")" + path +
               R"(","type":"stdio","allowed_extensions":[)" + allowed + "]}";
    };
    const std::string ours = write("with spaces/com.pelmora.bridge.json", manifest(program.string(), R"("bridge@pelmora.com")"));
    const std::string linked = write("linked.json", manifest((folder / "linked").string(), R"(1,"bridge@pelmora.com")"));
    const std::string other = write("other.json", manifest("/usr/bin/true", R"("bridge@pelmora.com")"));
    const std::string noPath = write("nopath.json", R"({"name":"com.pelmora.bridge","type":"stdio","allowed_extensions":["bridge@pelmora.com"]})");
    const std::string foreign = write("foreign.json", R"({"name":"org.example.host","path":")" + program.string() +
                                                      R"(","type":"stdio","allowed_extensions":["bridge@pelmora.com"]})");
    const std::string notes = write("notes.json", R"({"title":"my notes","items":[1,2]})");
    const std::string broken = write("broken.json", "{not json");
    // Where the manifest goes, a FIFO nothing writes to: refused, never waited on.
    const std::string fifo = (folder / "fifo.json").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // (arguments after the program, the start of the refusal; empty: taken)
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, ""},
        {{ours, "bridge@pelmora.com"}, ""},
        {{linked, "bridge@pelmora.com"}, ""},
        {{ours, "other@example.com"}, "the extension other@example.com is not allowed in " + ours},
        {{ours, "BRIDGE@pelmora.com"}, "the extension BRIDGE@pelmora.com is not allowed"},
        {{other, "bridge@pelmora.com"}, other + " names another program (/usr/bin/true)"},
        {{noPath, "bridge@pelmora.com"}, noPath + " names another program ()"},
        {{foreign, "bridge@pelmora.com"}, foreign + " is not a browser host manifest of PELMORA"},
        {{notes, "bridge@pelmora.com"}, notes + " is not a browser host manifest of PELMORA"},
        {{broken, "bridge@pelmora.com"}, broken + " is not a browser host manifest of PELMORA"},
        {{(folder / "missing.json").string(), "bridge@pelmora.com"}, "cannot read the host manifest "},
        {{folder.string() + "/with spaces", "bridge@pelmora.com"}, "cannot read the host manifest "},
        {{fifo, "bridge@pelmora.com"}, "cannot read the host manifest " + fifo},
        {{ours}, "not started by a browser"},
        {{ours, "bridge@pelmora.com", "x"}, "not started by a browser"},
    };
    for (const auto& [rest, refused] : cases) {
        std::vector<std::string> arguments{program.string()};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto said = BridgeHost::refusal(arguments, program);
        if (refused.empty()) {
            EXPECT_EQ(said, std::nullopt);
        } else {
            ASSERT_TRUE(said);
            EXPECT_TRUE(said->starts_with(refused)) << *said;
        }
    }
    // The manifest names this program, but the host runs as another one.
    EXPECT_TRUE(BridgeHost::refusal({"x", ours, "bridge@pelmora.com"}, "/usr/bin/true"));
    fs::remove_all(folder);
}
