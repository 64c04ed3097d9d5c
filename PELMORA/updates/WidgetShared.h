// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// A moment as the snapshot carries it: seconds since 1970 with fraction, kept as a double so a
// decoded snapshot encodes to the same bytes again.
using WidgetDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// What the application tells the desktop widgets, written as "snapshot.json" into the container
// both programs share. A plain value; equal when every field is.
struct WidgetSnapshot {
    struct Track {
        std::string title;
        std::string artist;
        std::string album;
        double duration = 0; // seconds; 0 when the player gives none
        double elapsed = 0;  // seconds, at the moment `at`
        WidgetDate at{};
        bool playing = false;
        std::optional<std::string> app;
        std::vector<double> tint; // sRGB red, green, blue, 0…1
        bool artwork = false;     // only then is "artwork.jpg" read

        // When the song would have started had it played without pause.
        WidgetDate started() const { return at - std::chrono::duration<double>(elapsed); }
        // When it ends if it keeps playing.
        WidgetDate ends() const { return started() + std::chrono::duration<double>(duration); }
        bool operator==(const Track&) const = default;
    };
    struct Mac {
        std::string name;
        std::optional<double> battery; // 0…1; none without a battery
        bool charging = false;
        bool onAdapter = false;
        std::optional<std::int64_t> minutesLeft; // to full while charging, else to empty
        double cpu = 0;    // 0…1
        double memory = 0; // 0…1 of the total
        double memoryUsed = 0;  // bytes
        double memoryTotal = 0; // bytes
        std::optional<double> diskFree; // bytes
        bool operator==(const Mac&) const = default;
    };
    struct Agent {
        std::string kind; // "claude", "codex", …
        std::string name; // "Claude", "Codex", …
        bool working = false;
        std::optional<std::string> project;
        std::optional<WidgetDate> since;
        std::int64_t tokensToday = 0;
        bool operator==(const Agent&) const = default;
    };

    std::string language; // "en", "ru", "uk" or "fr"
    std::optional<Track> track;
    std::optional<Mac> mac;
    std::vector<Agent> agents;
    bool operator==(const WidgetSnapshot&) const = default;
};

// The vocabulary the application and the widget program share: the container and its two files,
// the encoding of the snapshot, the widget kinds, the command links and the reload signal. The
// same source goes into both programs. Thread-safe: nothing is kept between calls.
namespace WidgetShared {

inline constexpr std::string_view folderName = "Widgets";
inline constexpr std::string_view snapshotName = "snapshot.json";
inline constexpr std::string_view artworkName = "artwork.jpg";
// Most either program reads of the two files; anything longer is not ours.
inline constexpr std::size_t snapshotLimit = 1 << 20;
inline constexpr std::size_t artworkLimit = 16 << 20;

// The container, in the program's data folder: "$XDG_DATA_HOME/PELMORA/Widgets", or
// "data/Widgets" in PELMORA_HOME when that roots the program's folders. Worked out afresh on
// every call; none without a home to put it in.
std::optional<std::filesystem::path> folder();
std::optional<std::filesystem::path> snapshotURL();
std::optional<std::filesystem::path> artworkURL();

namespace Kind {
inline constexpr std::string_view music = "PELMORAMusic";
inline constexpr std::string_view mac = "PELMORAMac";
inline constexpr std::string_view agents = "PELMORAAgents";
} // namespace Kind

// The reload asked of the widget host, one signal per kind: the string argument is the kind.
inline constexpr std::string_view reloadPath = "/com/pelmora/widgets";
inline constexpr std::string_view reloadInterface = "com.pelmora.widgets";
inline constexpr std::string_view reloadMember = "Reload";

// The six widget buttons. Each link names exactly one of them and carries nothing else.
enum class Command { toggle, next, previous, stage, agents, system };
inline constexpr std::array<Command, 6> allCommands = {Command::toggle, Command::next,  Command::previous,
                                                       Command::stage,  Command::agents, Command::system};
std::string_view rawValue(Command command); // "media/toggle", …
// "pelmora://" and the raw value.
std::string url(Command command);
// The case whose raw value is exactly the text.
std::optional<Command> commandFromRaw(std::string_view raw);
// The command a link names: scheme "pelmora" and host in any case, the first path piece in any
// case; query, fragment, user, port and further pieces play no part. Anything else: none.
std::optional<Command> command(std::string_view link);

// Compact JSON with every object's keys sorted and absent fields left out; none when a number
// is not finite.
std::optional<std::string> encode(const WidgetSnapshot& snapshot);
// Strict: a missing required key, a wrong kind, a fraction for a whole number or a non-finite
// number gives none, never a partly filled record. Unknown keys are ignored; null counts as
// absent for optional keys.
std::optional<WidgetSnapshot> decode(std::string_view bytes);
// A regular file of the folder, at most `limit` bytes, read without following a symbolic link
// (neither the folder nor the file may be one); none otherwise.
std::optional<std::string> readFile(const std::filesystem::path& folder, std::string_view name, std::size_t limit);
// The snapshot of the container, or none; reports nothing.
std::optional<WidgetSnapshot> read();
std::optional<WidgetSnapshot> read(const std::filesystem::path& folder);

} // namespace WidgetShared

} // namespace pelmora
