// SPDX-License-Identifier: MIT
// The now-playing helper. Loaded into perl, whose script calls pelmora_media_run, it follows the
// MPRIS 2 players of the session bus, writes one JSON object per line to standard output (the
// ready line, then a track line at every refresh) and obeys the command lines it reads on
// standard input until that input ends. One thread: the session bus, the 4-second timer, the
// 0.12 s debounce and standard input all run on one sd-event loop.
#include "MprisMetadata.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pelmora_media;

constexpr std::uint64_t kDebounceUsec = 120'000;
constexpr std::uint64_t kTickUsec = 4'000'000;
constexpr std::uint64_t kTickLeewayUsec = 500'000;
// A player answers at once; one that hangs must not hold the helper for D-Bus's 25 s.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;
// Cover art comes from files other programs name: only regular files below this size are read.
constexpr std::size_t kArtworkLimit = 6u << 20;
// Command lines are read as pieces of at most this many bytes, a longer line as several.
constexpr std::size_t kPiece = 255;

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

struct Player {
    std::string owner;     // the unique name its signals come from
    std::uint64_t changed; // when it last announced a change; later is larger
};

struct Artwork {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::string bytes;
    std::string id;
};

sd_bus* g_bus = nullptr;
sd_event* g_event = nullptr;
sd_event_source* g_debounce = nullptr;
sd_event_source* g_tick = nullptr;
std::map<std::string, Player> g_players; // by well-known name
std::uint64_t g_changes = 0;
std::optional<std::string> g_sentArtwork;
Artwork g_artwork;
std::string g_input;

// --- output

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader is gone; the end of our input follows
        done += static_cast<std::size_t>(n);
    }
}

void emit(const std::string& object) { writeAll(object + "\n"); }

double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// --- base64 and hashing

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// --- artwork

bool looksLikeImage(std::string_view b) {
    const auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") ||
           (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") || starts("BM");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The local path of a "file://" address (host empty or "localhost"), percent-decoded; none for
// any other address or one that decodes to a NUL.
std::optional<std::string> localPath(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.substr(0, 9) == "localhost")
        url.remove_prefix(9);
    if (url.empty() || url.front() != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
            i += 2;
        } else if (url[i] == '?' || url[i] == '#') {
            break;
        } else {
            path += url[i];
        }
    }
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

// The cover the player names, read again only when the file changed. Anything but a regular
// file under the size limit that starts like a picture counts as no cover.
const Artwork* artworkAt(const std::string& url) {
    const auto path = localPath(url);
    if (!path)
        return nullptr;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kArtworkLimit) {
        ::close(fd);
        return nullptr;
    }
    if (g_artwork.path == *path && g_artwork.device == st.st_dev && g_artwork.inode == st.st_ino &&
        g_artwork.size == st.st_size && g_artwork.modified.tv_sec == st.st_mtim.tv_sec &&
        g_artwork.modified.tv_nsec == st.st_mtim.tv_nsec) {
        ::close(fd);
        return g_artwork.id.empty() ? nullptr : &g_artwork;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > kArtworkLimit)
            break;
    }
    ::close(fd);
    g_artwork = Artwork{*path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, {}, {}};
    if (bytes.empty() || bytes.size() > kArtworkLimit || !looksLikeImage(bytes))
        return nullptr;
    char id[48];
    std::snprintf(id, sizeof id, "%lu-%lu", static_cast<unsigned long>(bytes.size()),
                  static_cast<unsigned long>(fnv1a(bytes)));
    g_artwork.bytes = std::move(bytes);
    g_artwork.id = id;
    return &g_artwork;
}

// --- reading the bus

// Calls Properties.Get and leaves the reply inside the variant; the variant's signature goes to
// `contents`. Null when the player does not answer or has no such property.
sd_bus_message* getProperty(const std::string& player, const char* name, const char** contents) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(g_bus, player.c_str(), kObjectPath, kProperties, "Get", &error, &reply, "ss",
                                     kPlayerInterface, name);
    sd_bus_error_free(&error);
    if (r < 0)
        return nullptr;
    char type = 0;
    if (sd_bus_message_peek_type(reply, &type, contents) <= 0 || type != 'v' ||
        sd_bus_message_enter_container(reply, 'v', *contents) <= 0) {
        sd_bus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

std::optional<std::string> textProperty(const std::string& player, const char* name) {
    const char* contents = nullptr;
    sd_bus_message* m = getProperty(player, name, &contents);
    if (!m)
        return std::nullopt;
    std::string value;
    const bool ok = readText(m, contents, value);
    sd_bus_message_unref(m);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> numberProperty(const std::string& player, const char* name) {
    const char* contents = nullptr;
    sd_bus_message* m = getProperty(player, name, &contents);
    if (!m)
        return std::nullopt;
    double value = 0;
    const bool ok = readNumber(m, contents, value);
    sd_bus_message_unref(m);
    return ok ? std::optional(value) : std::nullopt;
}

bool boolProperty(const std::string& player, const char* name) {
    const char* contents = nullptr;
    sd_bus_message* m = getProperty(player, name, &contents);
    if (!m)
        return false;
    int value = 0;
    const bool ok = contents && std::strcmp(contents, "b") == 0 && sd_bus_message_read_basic(m, 'b', &value) >= 0;
    sd_bus_message_unref(m);
    return ok && value;
}

Track metadata(const std::string& player) {
    const char* contents = nullptr;
    sd_bus_message* m = getProperty(player, "Metadata", &contents);
    if (!m)
        return {};
    Track track = readMetadata(m, contents);
    sd_bus_message_unref(m);
    return track;
}

std::optional<std::string> ownerOf(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> owner;
    if (sd_bus_call_method(g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", name.c_str()) >= 0) {
        const char* unique = nullptr;
        if (sd_bus_message_read(reply, "s", &unique) >= 0 && unique)
            owner = unique;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return owner;
}

// Brings the list of players in line with the bus: new names join as unchanged, gone ones leave.
void listPlayers() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", &error, &reply, "") < 0) {
        sd_bus_error_free(&error);
        return;
    }
    char** names = nullptr;
    std::map<std::string, Player> found;
    if (sd_bus_message_read_strv(reply, &names) >= 0 && names) {
        for (char** n = names; *n; ++n) {
            const std::string name = *n;
            std::free(*n);
            if (name.rfind(kPrefix, 0) != 0)
                continue;
            if (auto known = g_players.find(name); known != g_players.end()) {
                found.emplace(name, known->second);
            } else if (auto owner = ownerOf(name)) {
                found.emplace(name, Player{*owner, 0});
            }
        }
        std::free(names);
    }
    sd_bus_message_unref(reply);
    g_players = std::move(found);
}

// The player that changed last among those playing, else the one that changed last.
std::optional<std::string> currentPlayer() {
    listPlayers();
    const std::string* best = nullptr;
    std::uint64_t bestChange = 0;
    bool bestPlaying = false;
    for (const auto& [name, player] : g_players) {
        const bool playing = textProperty(name, "PlaybackStatus") == "Playing";
        if (!best || (playing && !bestPlaying) || (playing == bestPlaying && player.changed > bestChange)) {
            best = &name;
            bestChange = player.changed;
            bestPlaying = playing;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::int32_t pidOf(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    if (sd_bus_call_method(g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str()) >= 0)
        sd_bus_message_read(reply, "u", &pid);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return pid <= 0x7fffffffu ? static_cast<std::int32_t>(pid) : 0;
}

// --- refresh and debounce

void refresh() {
    const std::optional<std::string> player = currentPlayer();
    std::int32_t pid = 0;
    bool playing = false;
    Track track;
    double elapsed = 0, rate = 0;
    double stamp = wallSeconds();
    if (player) {
        pid = pidOf(*player);
        playing = textProperty(*player, "PlaybackStatus") == "Playing";
        track = metadata(*player);
        if (playing)
            rate = numberProperty(*player, "Rate").value_or(1.0);
        elapsed = numberProperty(*player, "Position").value_or(0) / 1e6;
        stamp = wallSeconds();
    }
    std::string line = "{\"pid\":" + std::to_string(pid) + ",\"playing\":" + (playing ? "true" : "false");
    line += ",\"title\":";
    appendQuoted(line, track.title);
    line += ",\"artist\":";
    appendQuoted(line, track.artist);
    line += ",\"album\":";
    appendQuoted(line, track.album);
    line += ",\"duration\":";
    appendNumber(line, track.duration);
    line += ",\"elapsed\":";
    appendNumber(line, elapsed);
    line += ",\"rate\":";
    appendNumber(line, rate);
    line += ",\"timestamp\":";
    appendNumber(line, stamp);
    const Artwork* art = track.artUrl.empty() ? nullptr : artworkAt(track.artUrl);
    if (art) {
        line += ",\"artworkID\":";
        appendQuoted(line, art->id);
        if (g_sentArtwork != art->id) {
            line += ",\"artwork\":\"" + base64(art->bytes) + "\"";
            g_sentArtwork = art->id;
        }
    } else {
        g_sentArtwork.reset();
    }
    line += '}';
    emit(line);
}

std::uint64_t monotonicNow() {
    std::uint64_t now = 0;
    sd_event_now(g_event, CLOCK_MONOTONIC, &now);
    return now;
}

// Any burst of events and commands closer than 0.12 s yields one refresh, 0.12 s after the last.
void schedule() {
    if (!g_debounce)
        return;
    sd_event_source_set_time(g_debounce, monotonicNow() + kDebounceUsec);
    sd_event_source_set_enabled(g_debounce, SD_EVENT_ONESHOT);
}

int onDebounce(sd_event_source*, std::uint64_t, void*) {
    refresh();
    return 0;
}

int onTick(sd_event_source* source, std::uint64_t, void*) {
    sd_event_source_set_time(source, monotonicNow() + kTickUsec);
    sd_event_source_set_enabled(source, SD_EVENT_ON);
    refresh();
    return 0;
}

// --- bus events

int onPropertiesChanged(sd_bus_message* m, void*, sd_bus_error*) {
    if (const char* sender = sd_bus_message_get_sender(m))
        for (auto& [name, player] : g_players)
            if (player.owner == sender)
                player.changed = ++g_changes;
    schedule();
    return 0;
}

int onSeeked(sd_bus_message*, void*, sd_bus_error*) {
    schedule();
    return 0;
}

int onNameOwnerChanged(sd_bus_message* m, void*, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || std::strncmp(name, kPrefix, std::strlen(kPrefix)) != 0)
        return 0;
    if (after && *after)
        g_players[name] = Player{after, ++g_changes};
    else
        g_players.erase(name);
    schedule();
    return 0;
}

// --- commands

void call(const std::string& player, const char* method) {
    sd_bus_call_method_async(g_bus, nullptr, player.c_str(), kObjectPath, kPlayerInterface, method, nullptr, nullptr, "");
}

void seek(double seconds) {
    // A position the player cannot take is no command.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.2e12)
        return;
    const auto player = currentPlayer();
    if (!player || !boolProperty(*player, "CanSeek"))
        return;
    const Track track = metadata(*player);
    if (track.trackId.empty() || !sd_bus_object_path_is_valid(track.trackId.c_str()))
        return;
    sd_bus_call_method_async(g_bus, nullptr, player->c_str(), kObjectPath, kPlayerInterface, "SetPosition", nullptr,
                             nullptr, "ox", track.trackId.c_str(), static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

void command(std::string piece) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
        piece.pop_back();
    static const std::map<std::string_view, const char*> methods = {
        {"toggle", "PlayPause"}, {"play", "Play"}, {"pause", "Pause"}, {"next", "Next"}, {"previous", "Previous"}};
    if (auto method = methods.find(piece); method != methods.end()) {
        if (auto player = currentPlayer())
            call(*player, method->second);
    } else if (piece.rfind("seek ", 0) == 0) {
        seek(std::atof(piece.c_str() + 5));
    } else if (piece == "refresh") {
        refresh();
    }
    sd_bus_flush(g_bus);
    schedule();
}

// Splits what came in into pieces as a 256-byte line reader would: up to and including a line
// feed, or 255 bytes of a longer line.
void takePieces(bool atEnd) {
    for (;;) {
        const std::size_t feed = g_input.find('\n');
        std::size_t length = 0;
        if (feed != std::string::npos && feed < kPiece)
            length = feed + 1;
        else if (g_input.size() >= kPiece)
            length = kPiece;
        else if (atEnd && !g_input.empty())
            length = g_input.size();
        else
            return;
        std::string piece = g_input.substr(0, length);
        g_input.erase(0, length);
        command(std::move(piece));
    }
}

// The end of standard input ends the process at once, whatever refresh is waiting.
[[noreturn]] void inputEnded() {
    takePieces(true);
    sd_bus_flush(g_bus);
    _exit(0);
}

bool readInput() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        g_input.append(chunk, static_cast<std::size_t>(n));
        takePieces(false);
        return true;
    }
}

int onInput(sd_event_source*, int, std::uint32_t, void*) {
    if (!readInput())
        inputEnded();
    return 0;
}

[[noreturn]] void fail(const char* line) {
    emit(line);
    _exit(2);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void pelmora_media_run() {
    if (sd_bus_open_user(&g_bus) < 0 || !g_bus)
        fail("{\"error\":\"framework\"}");
    // The connection is made lazily; a bus that is not there shows at the first question.
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(g_bus, &unique) < 0)
        fail("{\"error\":\"framework\"}");
    sd_bus_set_method_call_timeout(g_bus, kCallTimeoutUsec);
    if (sd_event_new(&g_event) < 0 || sd_bus_attach_event(g_bus, g_event, SD_EVENT_PRIORITY_NORMAL) < 0)
        fail("{\"error\":\"framework\"}");

    sd_bus_match_signal(g_bus, nullptr, nullptr, kObjectPath, kProperties, "PropertiesChanged", onPropertiesChanged,
                        nullptr);
    sd_bus_match_signal(g_bus, nullptr, nullptr, kObjectPath, kPlayerInterface, "Seeked", onSeeked, nullptr);
    sd_bus_add_match(g_bus, nullptr,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
                     onNameOwnerChanged, nullptr);

    const std::uint64_t now = monotonicNow();
    sd_event_add_time(g_event, &g_tick, CLOCK_MONOTONIC, now, kTickLeewayUsec, onTick, nullptr);
    sd_event_source_set_enabled(g_tick, SD_EVENT_ON);
    sd_event_add_time(g_event, &g_debounce, CLOCK_MONOTONIC, now + kDebounceUsec, 1000, onDebounce, nullptr);
    sd_event_source_set_enabled(g_debounce, SD_EVENT_OFF);

    // A pipe is watched by the loop; standard input that cannot be (a file) is read to its end.
    sd_event_source* input = nullptr;
    if (sd_event_add_io(g_event, &input, STDIN_FILENO, EPOLLIN, onInput, nullptr) < 0) {
        emit("{\"ready\":true}");
        while (readInput()) {
        }
        inputEnded();
    }

    emit("{\"ready\":true}");
    sd_event_loop(g_event);

    sd_event_source_unref(input);
    sd_event_source_unref(g_tick);
    sd_event_source_unref(g_debounce);
    sd_bus_flush_close_unref(g_bus);
    sd_event_unref(g_event);
}
