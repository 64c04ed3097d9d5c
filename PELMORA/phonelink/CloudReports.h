// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncRecords.h"

#include "island/IslandTimer.h"

#include "agents/AgentApprovals.h"
#include "agents/AgentLimit.h"
#include "agents/AgentRunResult.h"
#include "agents/AgentStatus.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// The builders of the Mac's reports for the phone, their change tests, the shrinking of cover
// pictures to JPEG text and the judgement of a command from the phone. Stateless: callers pass
// in everything; any thread. A reading that is not a finite number never reaches a record: an
// optional field is left out, a required one clamped, so every record stays encodable.
struct CloudReports {
    // --- commands from the phone
    static const std::set<std::string>& allowedActions();
    static constexpr double commandMaxAge = 60;
    // How far ahead of this machine's clock a phone may date a command.
    static constexpr double commandSkew = 5;
    static constexpr std::size_t commandTextLimit = 4000;
    static bool runs(const RemoteCommand& command, bool mediaAllowed, bool tasksAllowed,
                     const std::optional<std::string>& answers, base::WallTime now);

    // --- coding agents
    // The four oldest pending questions, texts cut to their limits.
    static std::vector<AgentsReport::Ask> asks(const std::vector<AgentApprovals::Pending>& pending);
    // The report with the given agent rows (none while no monitor reports agents), the first 8
    // finishes, the questions (no key at all when there are none) and the answers mode.
    static AgentsReport agents(std::vector<AgentsReport::Agent> rows, const std::vector<AgentsReport::Finish>& recent,
                               const std::vector<AgentsReport::Ask>& asks, const std::optional<std::string>& answers,
                               base::WallTime now);
    // The same agents, runs, finishes, questions and answers mode; counters do not count.
    static bool sameShape(const AgentsReport& a, const AgentsReport& b);
    // One row per installed agent, in the monitor's order.
    static std::vector<AgentsReport::Agent> agentRows(const std::vector<AgentStatus>& statuses);
    // The runs at the front of `current` that the previous list did not have yet: the shortest
    // front part after which `current` continues the start of `previous` (all when none does).
    static std::vector<AgentFinish> newFinishes(const std::vector<AgentFinish>& current,
                                                const std::vector<AgentFinish>& previous);
    // A finished run as the phone lists it, under a fresh id, noted at `at`.
    static AgentsReport::Finish finish(const AgentFinish& run, base::WallTime at);
    // The push news of a finished run.
    static PushNews done(const AgentResult& result, bool tasks);
    // A run the recorder kept, as the phone's record of it.
    static AgentResult result(const AgentRunResult& run);

    // --- the Mac's status
    struct Machine {
        std::string name;
        std::optional<double> cpu;         // absent before a first reading
        double memoryFraction = 0;
        std::string pressure = "normal";
        std::optional<double> temperature;
        std::vector<double> fans;          // rpm
        std::optional<MacStatus::Battery> battery;
        bool awake = false;
        std::optional<double> uptime;
        std::string version;
        std::vector<double> history;
        struct App {
            std::string name;
            double cpu = 0;
            // The application's desktop entry or executable, for its icon; none: no icon.
            std::optional<std::string> path = std::nullopt;
        };
        std::vector<App> busiest;
        std::optional<MacStatus::Disk> disk;
        std::optional<std::string> front;
        std::optional<double> idle;
        std::optional<bool> locked;
        std::optional<bool> lidClosed;
        std::string language;
    };
    static MacStatus status(const Machine& machine, base::WallTime now);
    // The phone would show no meaningful difference.
    static bool same(const MacStatus& a, const MacStatus& b);

    // --- media
    struct Track {
        std::string title;
        std::string artist;
        std::string album;
        double duration = 0;
        double rate = 0;
        bool playing = false;
        double elapsed = 0;       // at `readAt`
        base::WallTime readAt{};

        // Artist, U+001F, title.
        std::string key() const;
        double position(base::WallTime at) const;
    };
    struct Output {
        std::string name;
        std::optional<double> volume;
        std::optional<bool> muted;
    };
    static MediaNow media(const Track& track, const std::optional<std::string>& app,
                          const std::optional<std::string>& cover, const std::optional<Output>& output,
                          base::WallTime now);
    static bool mediaChanged(const std::optional<MediaNow>& last, const MediaNow& next);

    // What the now-playing source has: the track, the playing app and the cover once decoded.
    struct Playing {
        Track track;
        std::optional<std::string> app;
        QImage artwork;
    };
    struct LyricLine {
        double time = 0;
        std::string text;
    };
    static LyricsReport lyrics(const std::vector<LyricLine>& lines, const std::optional<std::string>& plain,
                               const std::string& track);
    // The lyrics source of the current track.
    struct Lyrics {
        enum class State { idle, loading, synced, plain, missing };
        State state = State::idle;
        std::vector<LyricLine> lines;
        std::optional<std::string> plain;
    };

    // The square thumbnail, filled and centre-cropped, JPEG at quality 72, as base64.
    static std::optional<std::string> cover(const QImage& image, int side = 160);
    // The full cover: at most `side` pixels and never under 256, shrunk by quarters and lower
    // qualities until its base64 text fits `budget` characters.
    static std::optional<std::string> artwork(const QImage& image, int side = 1024, std::size_t budget = 420000);

    // --- work and live
    struct Usage {
        std::string name;
        double seconds = 0;
        std::string category; // "editor", "assistant", "other"
        std::int64_t characters = 0;
        // The desktop entry's id, for the icon.
        std::string bundleID = {};
    };
    static WorkReport work(const std::vector<Usage>& rows, const std::string& day, base::WallTime now);

    struct Download {
        std::string id;
        std::string name;
        std::int64_t bytes = 0;
        std::optional<std::int64_t> total;
        std::optional<double> remaining;
    };
    static LiveReport live(const std::vector<IslandTimer>& timers, const std::vector<Download>& downloads,
                           base::WallTime now);
    static bool liveChanged(const std::optional<LiveReport>& last, const LiveReport& next);

    // --- clipboard
    // One item of the clipboard history.
    struct ClipItem {
        std::string id;
        std::string kind; // "text", "link", "image", "files", "color"
        std::optional<std::string> text;
        bool longText = false;
        std::optional<std::string> app;
        base::WallTime date{};
        bool pinned = false;
    };
    static constexpr std::size_t clipLimit = 30;
    static constexpr std::size_t clipTextLimit = 4000;
    // The newest 30 texts, links and colours of at most 4,000 characters, by id.
    static std::map<std::string, ClipEntry> entries(const std::vector<ClipItem>& items);
};

} // namespace pelmora
