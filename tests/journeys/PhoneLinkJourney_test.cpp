// SPDX-License-Identifier: MIT
// The phone link as a person sets it up with the server on this computer: signed in from the
// account card, "Connect iPhone", the link copied and taken by a phone (the phone-link suites'
// stand-in, talking to the relay on 127.0.0.1 as a phone would), Allow clicked in the pairing
// window, the phone opening the keyring it was given and sending a text that lands on the
// desktop's clipboard.
#include "JourneyDesktop.h"
#include "PhoneStandIn.h"
#include "RelayTestKit.h"

#include <OstrelCore/JSONValue.h>

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>

using namespace std::chrono_literals;
using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::PhoneStandIn;

namespace {

// The port of the program's own relay: one of this journey's, so that a person's own copy or
// another run beside it, on the usual port or any other, is never in the way.
int relayPort() {
    static const int port = pelmora::test::freePort();
    return port;
}

// One request to the relay on this computer, as the phone sends it; the answer's JSON (null when
// none came or it was a refusal, with the status and body in `why`).
JSONValue relay(const std::string& method, const std::string& path, const JSONValue& body, const std::string& token,
                std::string& why) {
    httplib::Client client("127.0.0.1", relayPort());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    httplib::Result answer = method == "GET"  ? client.Get(path, headers)
                             : method == "PUT" ? client.Put(path, headers, body.serialized(), "application/json")
                                               : client.Post(path, headers, body.serialized(), "application/json");
    if (!answer) {
        why = method + " " + path + ": no answer (" + httplib::to_string(answer.error()) + ")";
        return nullptr;
    }
    if (answer->status / 100 != 2) {
        why = method + " " + path + ": " + std::to_string(answer->status) + " " + answer->body;
        return nullptr;
    }
    auto parsed = JSONValue::parse(answer->body);
    if (!parsed) {
        why = method + " " + path + ": unreadable " + answer->body;
        return nullptr;
    }
    return *parsed;
}

// The record of that kind and id among the relay's records for the token; null when none.
JSONValue recordOf(const std::string& token, const std::string& kind, const std::string& id, std::string& why) {
    const JSONValue changes = relay("GET", "/v1/records?since=0&wait=0", nullptr, token, why);
    if (const JSONArray* records = changes["records"].asArray())
        for (const JSONValue& record : *records)
            if (record["kind"].stringOr("") == kind && record["id"].stringOr("") == id)
                return record;
    return nullptr;
}

class PhoneLinkJourney : public Journey {
protected:
    JourneyDesktop::Options options() const override { return {.keyring = true, .sound = true}; }
    std::vector<std::string> peers() const override { return {"tesseract", "node", "python3", "pactl"}; }

    // The word in the panel, scrolling down with the wheel, as a person looks for it.
    std::optional<JourneyDesktop::Rect> lookFor(const JourneyDesktop::Rect& area, const std::string& word) {
        for (int turn = 0; turn < 12; ++turn) {
            if (auto found = desktop->findText(area, word))
                return found;
            desktop->movePointer(area.x + area.width / 2, area.y + area.height / 2);
            desktop->x11().xdotool({"click", "--repeat", "3", "5"});
        }
        return std::nullopt;
    }
    bool clickOn(const JourneyDesktop::Rect& word) {
        return desktop->click(word.x + word.width / 2, word.y + word.height / 2);
    }
};

TEST_F(PhoneLinkJourney, AnIPhonePairedThroughThisComputerSendsATextToTheClipboard) {
    // The phone part of the account card is on.
    desktop->writeSettings(R"({"cloudMobile": true})");
    ASSERT_TRUE(desktop->launch({"--background"}, {"PELMORA_RELAY_PORT=" + std::to_string(relayPort())}) &&
                desktop->started())
        << desktop->programLog();
    std::string why;
    const auto panel = desktop->panelByHotKey(why);
    ASSERT_TRUE(panel) << why;
    ASSERT_TRUE(desktop->key("ctrl+comma"));
    const JourneyDesktop::Rect header{panel->frame.x, panel->frame.y, panel->frame.width, 80};
    ASSERT_TRUE(eventually([&] { return desktop->findText(header, "settings").has_value(); }, 30s))
        << "Ctrl+, showed no settings pane";

    // The account card: "This computer" as the server, then an e-mail address and a password.
    const auto title = lookFor(panel->frame, "ostrel");
    ASSERT_TRUE(title) << "no account card in the settings";
    const JourneyDesktop::Rect card{panel->frame.x, title->y, panel->frame.width, 120};
    const auto thisComputer = desktop->findText(card, "computer");
    ASSERT_TRUE(thisComputer) << "no \"This computer\" in the account card: " << desktop->screenText(card);
    ASSERT_TRUE(clickOn(*thisComputer));
    // The fields take the place of the card's perks, below its explanation.
    const JourneyDesktop::Rect below{panel->frame.x, thisComputer->y, panel->frame.width,
                                     panel->frame.bottom() - thisComputer->y};
    std::optional<JourneyDesktop::Rect> password;
    ASSERT_TRUE(eventually([&] { return (password = desktop->findFaintText(below, "password")).has_value(); }, 20s))
        << "no password field after \"This computer\": " << desktop->screenText(below);
    // The e-mail field stands before the password's: the person clicks the password field and
    // goes back a field (the card's explanation above also speaks of an e-mail address).
    ASSERT_TRUE(clickOn(*password));
    ASSERT_TRUE(desktop->key("shift+Tab"));
    ASSERT_TRUE(desktop->type("ann@example.org"));
    ASSERT_TRUE(desktop->key("Tab"));
    ASSERT_TRUE(desktop->type("correct horse battery"));
    ASSERT_TRUE(desktop->key("Return"));

    // Signed in, the phone part offers "Connect iPhone".
    std::optional<JourneyDesktop::Rect> connect;
    ASSERT_TRUE(eventually([&] { return (connect = lookFor(panel->frame, "connect iphone")).has_value(); }, 40s))
        << "no \"Connect iPhone\" after signing in: " << desktop->screenText(panel->frame) << "\n"
        << desktop->programLog();
    ASSERT_TRUE(clickOn(*connect));

    // The pairing window, its link copied with its button.
    const auto window = desktop->settledWindow("Connect your iPhone", 200, 200);
    ASSERT_TRUE(window) << "no pairing window: " << desktop->describeWindows();
    std::optional<JourneyDesktop::Rect> copy;
    ASSERT_TRUE(eventually([&] { return (copy = desktop->findText(window->frame, "copy")).has_value(); }, 20s))
        << "no \"Copy link\" in the pairing window: " << desktop->screenText(window->frame);
    ASSERT_TRUE(clickOn(*copy));
    std::string link;
    ASSERT_TRUE(eventually([&] { return (link = desktop->clipboard()).starts_with("pelmora://pair?"); }, 10s))
        << "the clipboard holds \"" << link << "\"";

    // The phone scans the link: it claims the pairing on the relay and says hello.
    PhoneStandIn phone;
    ASSERT_TRUE(phone.running());
    // The relay's pairing code is the link's "c" (the stand-in reads the rest once it has a device).
    std::string code;
    for (const char* name : {"?c=", "&c="})
        if (const auto at = link.find(name); at != std::string::npos)
            code = link.substr(at + 3, link.find('&', at + 3) - at - 3);
    ASSERT_FALSE(code.empty()) << link;
    const std::string name = "Journey iPhone";
    const JSONValue claimed = relay("POST", "/v1/pairings/claim",
                                    JSONObject{{"code", code}, {"device", JSONObject{{"name", name}, {"kind", "iphone"}}}},
                                    {}, why);
    ASSERT_FALSE(claimed.isNull()) << why;
    const std::string token = claimed["token"].stringOr("");
    const std::string device = claimed["device"]["id"].stringOr("");
    ASSERT_FALSE(token.empty() || device.empty()) << claimed.serialized();
    const JSONValue scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link}, {"device", device}, {"name", name}});
    ASSERT_FALSE(scan["hello"].stringOr("").empty()) << scan.serialized();
    ASSERT_FALSE(relay("PUT", "/v1/records",
                       JSONObject{{"records", JSONArray{JSONObject{{"kind", "hello"}, {"id", device},
                                                                  {"sealed", scan["hello"].stringOr("")}}}}},
                       token, why)
                     .isNull())
        << why;

    // The window asks whether this is the person's iPhone, with the phone's six digits, and has
    // its two buttons under the question: "Not mine", then the light "Allow". The code's white
    // square, the dark question and each button are read apart: each reads well alone.
    const JourneyDesktop::Rect& frame = window->frame;
    const JourneyDesktop::Rect question{frame.x, frame.y + frame.height * 2 / 3, frame.width, frame.height / 3};
    // The digits' line of the square alone: the phone symbol above and the name below it are
    // read into the digits otherwise.
    const JourneyDesktop::Rect square{frame.x + frame.width / 6, frame.y + frame.height * 9 / 25, frame.width * 2 / 3,
                                      frame.height * 4 / 25};
    // The question slides in: its place is taken once two readings agree.
    std::optional<JourneyDesktop::Rect> digitsWord;
    ASSERT_TRUE(eventually([&] {
        const auto before = digitsWord;
        digitsWord = desktop->findText(question, "digits");
        return digitsWord && before && *digitsWord == *before;
    }, 30s)) << "the pairing window did not ask about the phone: " << desktop->screenText(question);
    const int middle = frame.x + frame.width / 2;
    // Tight about the button's words: Tesseract reads nothing with the pill's dark corners in.
    const JourneyDesktop::Rect buttons{frame.x, digitsWord->bottom() + 12, frame.width, 32};
    const JourneyDesktop::Rect right{middle, buttons.y, 90, buttons.height};
    std::optional<JourneyDesktop::Rect> allow;
    ASSERT_TRUE(eventually([&] { return (allow = desktop->findText(right, "allow")).has_value(); }, 10s))
        << "no \"Allow\" under the question: " << desktop->screenText(right);
    EXPECT_TRUE(desktop->findText({frame.x, buttons.y, middle - frame.x, buttons.height}, "mine"))
        << "no \"Not mine\" beside it: " << desktop->screenText({frame.x, buttons.y, middle - frame.x, buttons.height});
    const std::string digits = scan["confirm"].stringOr("-");
    std::string shown;
    EXPECT_TRUE(eventually([&] {
        shown = desktop->screenText(square);
        return shown.find(digits) != std::string::npos;
    }, 10s)) << "the window shows \"" << shown << "\", the phone " << digits;
    ASSERT_TRUE(clickOn(*allow));

    // The phone finds its keyring on the relay and opens it with what only it and the desktop know.
    JSONValue keyring;
    ASSERT_TRUE(eventually([&] {
        const JSONValue record = recordOf(token, "keyring", device, why);
        if (record["sealed"].stringOr("").empty())
            return false;
        keyring = phone.ask(JSONObject{{"op", "keyring"}, {"text", record["sealed"].stringOr("")}, {"device", device}});
        return !keyring.isNull();
    }, 30s)) << "no keyring for the phone on the relay " << why << "\n" << desktop->programLog();
    const std::string key = keyring["key"].stringOr("");
    ASSERT_FALSE(key.empty()) << keyring.serialized();

    // A text sent from the phone, sealed with the account's key, lands on the clipboard.
    const std::string text = "Sent from the journey's iPhone 7f3a";
    const JSONValue message = JSONObject{{"id", "in-journey-1"},
                                         {"text", text},
                                         {"date", static_cast<std::int64_t>(std::time(nullptr))},
                                         {"from", name}};
    const JSONValue sealed = phone.ask(JSONObject{{"op", "sealRecord"}, {"key", key}, {"epoch", keyring["epoch"]},
                                                  {"kind", "inbox"}, {"id", "in-journey-1"}, {"value", message}});
    ASSERT_FALSE(sealed["text"].stringOr("").empty());
    ASSERT_FALSE(relay("PUT", "/v1/records",
                       JSONObject{{"records", JSONArray{JSONObject{{"kind", "inbox"}, {"id", "in-journey-1"},
                                                                  {"sealed", sealed["text"].stringOr("")}}}}},
                       token, why)
                     .isNull())
        << why;
    std::string held;
    EXPECT_TRUE(eventually([&] { return (held = desktop->clipboard()) == text; }, 30s))
        << "the clipboard holds \"" << held << "\"\n" << desktop->programLog();
    // Taken once: the desktop empties the record on the relay.
    EXPECT_TRUE(eventually([&] {
        const JSONValue record = recordOf(token, "inbox", "in-journey-1", why);
        return record.isObject() && record["sealed"].isNull();
    }, 20s)) << why;

    // What the phone is told, each opened with the account's key as the phone opens it.
    const auto opened = [&](const std::string& kind, const std::string& id) -> JSONValue {
        const JSONValue record = recordOf(token, kind, id, why);
        if (record["sealed"].stringOr("").empty())
            return nullptr;
        return phone.ask(JSONObject{{"op", "openRecord"}, {"key", key}, {"epoch", keyring["epoch"]}, {"kind", kind},
                                    {"id", id}, {"text", record["sealed"].stringOr("")}})["value"];
    };
    const auto clipsHold = [&](const std::string& wanted) {
        const JSONValue changes = relay("GET", "/v1/records?since=0&wait=0", nullptr, token, why);
        if (const JSONArray* records = changes["records"].asArray())
            for (const JSONValue& record : *records)
                if (record["kind"].stringOr("") == "clip" &&
                    opened("clip", record["id"].stringOr(""))["text"].stringOr("") == wanted)
                    return true;
        return false;
    };
    // A text copied in another program reaches the phone's clipboard list.
    const std::string copied = "Copied on the desktop 5c2e";
    ASSERT_TRUE(desktop->copy(copied));
    EXPECT_TRUE(eventually([&] { return clipsHold(copied); }, 40s))
        << "no clipboard record holds the copied text " << why << "\n" << desktop->programLog();

    // The work report of the day, with this computer's day in it.
    JSONValue work;
    EXPECT_TRUE(eventually([&] { return (work = opened("work", "mac")).isObject(); }, 40s))
        << "no work report reached the phone " << why;
    EXPECT_FALSE(work["day"].stringOr("").empty()) << work.serialized();

    // A command sealed by the phone and put on the relay, as the phone's buttons send one.
    const auto sendCommand = [&](const std::string& id, JSONObject command) {
        command.set("id", id);
        command.set("date", static_cast<std::int64_t>(std::time(nullptr)));
        command.set("from", name);
        const JSONValue sealedCommand = phone.ask(JSONObject{{"op", "sealRecord"}, {"key", key}, {"epoch", keyring["epoch"]},
                                                             {"kind", "command"}, {"id", id}, {"value", JSONValue(command)}});
        return !sealedCommand["text"].stringOr("").empty() &&
               !relay("PUT", "/v1/records",
                      JSONObject{{"records", JSONArray{JSONObject{{"kind", "command"}, {"id", id},
                                                                 {"sealed", sealedCommand["text"].stringOr("")}}}}},
                      token, why)
                    .isNull();
    };

    // The phone's volume slider sets the desktop's sound output, as the sound server reports it.
    const auto outputVolume = [&] { return desktop->run({"pactl", "get-sink-volume", "@DEFAULT_SINK@"}).output; };
    ASSERT_EQ(outputVolume().find(" 30% "), std::string::npos) << outputVolume();
    ASSERT_TRUE(sendCommand("cmd-journey-volume", JSONObject{{"action", "volume.set"}, {"value", 0.3}})) << why;
    EXPECT_TRUE(eventually([&] { return outputVolume().find(" 30% ") != std::string::npos; }, 30s))
        << "after the phone's volume the output is at " << outputVolume() << "\n" << desktop->programLog();

    // Music in a player that speaks MPRIS: the track reaches the phone, and the phone's
    // play/pause pauses the player.
    constexpr const char* mprisScript = "/usr/lib/mpv-mpris/mpris.so";
    if (!std::filesystem::exists(mprisScript) || desktop->run({"/bin/sh", "-c", "command -v mpv && command -v playerctl && command -v ffmpeg"}).status != 0)
        return;
    const auto song = desktop->home() / "harbour.ogg";
    ASSERT_EQ(desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=120",
                            "-metadata", "title=Harbour Lights", "-metadata", "artist=Quay Band", song.string()})
                  .status,
              0);
    auto mpv = desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video", "--ao=pulse",
                               std::string("--script=") + mprisScript, song.string()});
    ASSERT_TRUE(mpv);
    const auto player = [&] {
        std::string out = desktop->run({"/bin/sh", "-c", "playerctl status 2>/dev/null"}).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    ASSERT_TRUE(eventually([&] { return player() == "Playing"; }, 20s)) << "mpv is " << player();
    JSONValue media;
    EXPECT_TRUE(eventually([&] {
        media = opened("media", "mac");
        return media["title"].stringOr("") == "Harbour Lights";
    }, 40s)) << "the phone has no track: " << media.serialized() << " " << why;
    EXPECT_TRUE(media["volume"].asNumber()) << "the output's volume goes with the track: " << media.serialized();
    ASSERT_TRUE(sendCommand("cmd-journey-1", JSONObject{{"action", "media.toggle"}})) << why;
    EXPECT_TRUE(eventually([&] { return player() == "Paused"; }, 30s))
        << "after the phone's play/pause mpv is " << player() << "\n" << desktop->programLog();
}

} // namespace
