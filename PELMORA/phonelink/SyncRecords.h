// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>
#include <OstrelCore/JSONValue.h>

#include "host/Geometry.h"
#include "phonelink/CloudBase64.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The payloads that travel sealed between this machine and the phone, each one JSON object in
// the cloud form (CloudCoding): keys are the field names, written sorted; an absent optional is
// left out, never written as null. Reading is strict (RecordReader): a required key missing,
// null or of another JSON kind fails the whole record, nested ones included; an optional key
// may be missing or null; unknown keys are ignored; no field has a reading default. Dates are
// seconds since 1970. Plain values, built with every field in declaration order.
//
// Writing never fails here; a number that is not finite is caught when the record is sealed
// (SyncItem), since JSON cannot carry it.

// Text of a record, compared as Unicode: two texts are equal when they are canonically
// equivalent (the same characters, composed or decomposed), as the phone compares them.
class CloudText : public std::string {
public:
    using std::string::string;
    CloudText() = default;
    CloudText(const std::string& text) : std::string(text) {}
    CloudText(std::string&& text) : std::string(std::move(text)) {}

    static bool equivalent(std::string_view a, std::string_view b);
    friend bool operator==(const CloudText& a, const CloudText& b) { return equivalent(a, b); }
    friend bool operator==(const CloudText& a, const std::string& b) { return equivalent(a, b); }
    friend bool operator==(const CloudText& a, const char* b) { return equivalent(a, b); }
};

using OptionalText = std::optional<CloudText>;
using OptionalDate = std::optional<base::WallTime>;

// The machine's health report: kind "status", id "mac".
struct MacStatus {
    struct Battery {
        double percent = 0;
        bool charging = false;
        bool onAdapter = false;
        std::optional<std::int64_t> minutesToEmpty{};
        std::optional<std::int64_t> minutesToFull{};

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Battery> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Battery&) const = default;
    };
    struct App {
        CloudText name{};
        double cpu = 0;
        OptionalText icon{}; // base64 of a 64 × 64 PNG

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<App> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const App&) const = default;
    };
    struct Disk {
        double free = 0;
        double total = 0;

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Disk> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Disk&) const = default;
    };

    CloudText name{};
    std::optional<Battery> battery{};
    std::optional<double> cpu{};         // percent
    std::optional<double> memory{};      // fraction 0…1
    OptionalText pressure{};             // "normal", "warning", "critical"
    std::optional<double> temperature{}; // °C
    bool awake = false;
    std::optional<double> uptime{}; // seconds
    CloudText version{};
    base::WallTime updated{};
    std::optional<std::vector<double>> history{};
    std::optional<std::vector<App>> apps{};
    std::optional<Disk> disk{};
    std::optional<std::vector<double>> fans{};
    OptionalText front{};
    std::optional<double> idle{};
    std::optional<bool> locked{};
    std::optional<bool> lidClosed{};
    OptionalText language{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<MacStatus> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const MacStatus&) const = default;
};

// One clipboard-history entry mirrored to the phone: kind "clip", id = `id`.
struct ClipEntry {
    CloudText id{};
    CloudText kind{}; // "text", "link", "color"
    CloudText text{};
    base::WallTime date{};
    OptionalText app{};
    bool pinned = false;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<ClipEntry> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const ClipEntry&) const = default;
};

// A text the phone sends to this machine's clipboard: kind "inbox", id = `id`.
struct InboxMessage {
    CloudText id{};
    CloudText text{};
    base::WallTime date{};
    CloudText from{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<InboxMessage> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const InboxMessage&) const = default;
};

// One finished coding-agent run: kind "result", id = `id` ("r0" … "r9").
struct AgentResult {
    struct File {
        CloudText path{};
        std::int64_t added = 0;
        std::int64_t removed = 0;
        CloudText status{}; // one letter of git's status

        const CloudText& id() const { return path; }

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<File> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const File&) const = default;
    };

    CloudText id{};
    CloudText kind{};
    OptionalText session{};
    OptionalText project{};
    OptionalText folder{};
    OptionalText task{};
    CloudText message{};
    std::vector<File> files{};
    OptionalText diff{};
    bool cut = false;
    double duration = 0;
    base::WallTime date{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<AgentResult> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const AgentResult&) const = default;
};

// The live report of the coding agents: kind "agents", id "mac".
struct AgentsReport {
    struct Agent {
        struct Limit {
            std::optional<std::int64_t> minutes{};
            std::optional<std::int64_t> days{};
            std::optional<double> used{}; // share 0…1
            std::optional<std::int64_t> tokens{};
            OptionalDate resets{};

            ostrel::JSONValue toJSON() const;
            static ostrel::Result<Limit> fromJSON(const ostrel::JSONValue& value);
            bool operator==(const Limit&) const = default;
        };

        CloudText kind{};
        bool working = false;
        std::int64_t runs = 0;
        OptionalDate since{};
        OptionalDate lastActive{};
        OptionalText project{};
        OptionalText model{};
        OptionalText task{};
        OptionalText plan{};
        OptionalText surface{};
        std::int64_t tokens = 0;
        std::optional<double> cost{};
        std::int64_t sessions = 0;
        std::int64_t added = 0;
        std::int64_t removed = 0;
        std::int64_t filesCreated = 0;
        std::int64_t filesEdited = 0;
        std::vector<Limit> limits{};
        bool limitHit = false;
        OptionalDate limitUntil{};
        std::optional<bool> waiting{};
        OptionalText question{};

        bool isWaiting() const { return waiting.value_or(false); }

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Agent> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Agent&) const = default;
    };
    struct Finish {
        CloudText id{};
        CloudText kind{};
        OptionalText project{};
        OptionalText task{};
        double duration = 0;
        base::WallTime date{};
        bool failed = false;
        bool limitHit = false;

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Finish> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Finish&) const = default;
    };
    struct Ask {
        CloudText id{};
        CloudText kind{};
        OptionalText session{};
        OptionalText project{};
        CloudText tool{};
        CloudText summary{};
        OptionalText command{};
        OptionalText file{};
        OptionalText change{};
        OptionalText detail{};
        base::WallTime date{};

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Ask> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Ask&) const = default;
    };
    struct Launch {
        bool allowed = false;
        std::vector<std::string> kinds{};
        std::vector<std::string> projects{};

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Launch> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Launch&) const = default;
    };

    std::vector<Agent> agents{};
    std::vector<Finish> recent{};
    base::WallTime updated{};
    std::optional<Launch> launch{};
    std::optional<std::vector<Ask>> asks{};
    OptionalText answers{}; // "words" or "all"

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<AgentsReport> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const AgentsReport&) const = default;
};

// What is playing: kind "media", id "mac".
struct MediaNow {
    CloudText title{};
    CloudText artist{};
    OptionalText album{};
    OptionalText app{};
    bool playing = false;
    double duration = 0;
    double elapsed = 0;
    double rate = 0;
    base::WallTime stamp{};
    OptionalText artwork{};
    std::optional<double> volume{};
    std::optional<bool> muted{};
    OptionalText output{};

    // Where playback stands at `date`, advanced from `stamp` while playing and kept within
    // 0 and a known duration.
    double position(base::WallTime date) const;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<MediaNow> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const MediaNow&) const = default;
};

// The playing song's cover at full size: kind "cover", id "mac".
struct CoverReport {
    CloudText track{}; // artist, U+001F, title
    CloudText image{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CoverReport> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const CoverReport&) const = default;
};

// The playing song's lyrics: kind "lyrics", id "mac".
struct LyricsReport {
    struct Line {
        double time = 0;
        CloudText text{};

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Line> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Line&) const = default;
    };

    CloudText track{};
    std::vector<Line> lines{};
    OptionalText plain{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<LyricsReport> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const LyricsReport&) const = default;
};

// Today's work: kind "work", id "mac".
struct WorkReport {
    struct App {
        CloudText name{};
        double seconds = 0;
        CloudText category{}; // "editor", "assistant", "other"
        OptionalText icon{};

        const CloudText& id() const { return name; }

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<App> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const App&) const = default;
    };

    CloudText day{}; // yyyy-MM-dd
    double active = 0;
    double editors = 0;
    double assistants = 0;
    std::int64_t characters = 0;
    std::vector<App> apps{};
    base::WallTime updated{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<WorkReport> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const WorkReport&) const = default;
};

// Countdowns and downloads running now: kind "live", id "mac".
struct LiveReport {
    struct Countdown {
        CloudText id{};
        CloudText label{};
        double total = 0;
        OptionalDate endsAt{};             // while running
        std::optional<double> remaining{}; // while paused

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Countdown> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Countdown&) const = default;
    };
    struct Download {
        CloudText id{};
        CloudText name{};
        double bytes = 0;
        std::optional<double> total{};
        std::optional<double> left{}; // seconds

        ostrel::JSONValue toJSON() const;
        static ostrel::Result<Download> fromJSON(const ostrel::JSONValue& value);
        bool operator==(const Download&) const = default;
    };

    std::vector<Countdown> timers{};
    std::vector<Download> downloads{};
    base::WallTime updated{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<LiveReport> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const LiveReport&) const = default;
};

// One action the phone asks for: kind "command", id = `id`. Only the phone writes it.
struct RemoteCommand {
    CloudText id{};
    CloudText action{};
    base::WallTime date{};
    CloudText from{};
    std::optional<double> value{};
    OptionalText text{};
    OptionalText kind{};
    OptionalText project{};
    OptionalText target{};
    OptionalText choice{};
    OptionalText resume{};

    // A command this old or older is not run.
    static constexpr double maxAge = 60;
    // Too old at `now`; a date ahead of `now` counts as too old as well, so that a command
    // dated in the future cannot wait for its moment and be carried out later.
    bool expired(base::WallTime now) const;

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<RemoteCommand> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const RemoteCommand&) const = default;
};

// An item the phone beams over (a link, a text or a picture): kind "beam", id = `id`. It lands
// at once, or, when armed, waits until the phone knocks on a screen edge.
struct BeamItem {
    enum class Kind { link, text, image };
    // A screen edge; the space of `contact` has its origin top-left, y down.
    enum class Side { left, right, bottom, top };

    CloudText id{};
    Kind kind = Kind::link;
    OptionalText url{};
    OptionalText text{};
    OptionalText title{};
    OptionalText thumb{}; // Base64 of an image file's bytes
    OptionalText image{}; // Base64 of an image file's bytes
    CloudText from{};
    std::optional<Side> side{};
    bool near = false;
    base::WallTime date{};
    std::optional<bool> armed{};

    // A non-armed item younger than this lands with its animation; older ones settle quietly.
    static constexpr double fresh = 600;
    // An armed item is taken up only while younger than this, and waits at most this long.
    static constexpr double armedFor = 180;
    // The largest sealed text of a beam record; a larger one is not opened at all.
    static constexpr std::size_t sealedLimit = 900 * 1024;

    static std::string_view rawValue(Kind kind);
    static std::string_view rawValue(Side side);
    static std::optional<Kind> kindFrom(std::string_view raw);
    static std::optional<Side> sideFrom(std::string_view raw);
    // Where an item through the edge meets a screen of that size.
    static Point contact(Side side, Size size);
    // The two side edges.
    static bool vertical(Side side) { return side == Side::left || side == Side::right; }

    // The link, when it may be opened in a browser: a link item whose address parses, with the
    // scheme http or https (any case) and a host.
    std::optional<std::string> openableURL() const;
    // The host of openableURL for display, without a leading "www.".
    std::optional<std::string> host() const;
    // The bytes of `thumb` or `image`; nothing when absent, not Base64, or longer than a beam
    // can carry.
    static std::optional<Bytes> pictureBytes(const OptionalText& base64);

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<BeamItem> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const BeamItem&) const = default;
};

// A knock on a screen edge that lands the armed beam of the same id: kind "touch".
struct BeamTouch {
    CloudText id{};
    std::optional<BeamItem::Side> side{}; // absent: the item keeps its own side
    bool near = false;
    base::WallTime date{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<BeamTouch> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const BeamTouch&) const = default;
};

// What a push notification really says; sealed on its own under "push"/"news", never stored
// as a relay record.
struct PushNews {
    static constexpr const char* recordKind = "push";
    static constexpr const char* recordId = "news";

    CloudText kind{}; // "ask", "done", "limit"
    CloudText agent{};
    OptionalText id{};
    OptionalText project{};
    OptionalText summary{};
    OptionalText tool{};
    OptionalText message{};
    OptionalDate until{};
    std::optional<std::int64_t> added{};
    std::optional<std::int64_t> removed{};
    std::optional<std::int64_t> files{};
    OptionalText session{};
    OptionalText folder{};
    OptionalText answers{};
    std::optional<bool> tasks{};
    base::WallTime date{};

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<PushNews> fromJSON(const ostrel::JSONValue& value);
    bool operator==(const PushNews&) const = default;
};

} // namespace pelmora
