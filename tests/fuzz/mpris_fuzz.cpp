// SPDX-License-Identifier: MIT
// libFuzzer entry: a player's Metadata value, built as it would arrive on the bus from lines of
// "key type value" ("xesam:artist as Ann|Bob"; a first line "@type" gives the value itself another
// type than a{sv}). The helper reads it into its track and writes the track's line, which must be
// JSON the program reads back with the same texts.
#include "MprisMetadata.h"

#include <OstrelCore/JSONValue.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

sd_bus* bus() {
    // Messages are made for a bus that is never spoken on: one end of a socket pair.
    static sd_bus* made = [] {
        int pair[2];
        sd_bus* b = nullptr;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || sd_bus_new(&b) < 0 ||
            sd_bus_set_fd(b, pair[0], pair[0]) < 0 || sd_bus_start(b) < 0)
            std::abort();
        return b;
    }();
    return made;
}

std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = text.find(by)) != std::string_view::npos; text.remove_prefix(at + 1))
        parts.push_back(text.substr(0, at));
    parts.push_back(text);
    return parts;
}

// Appends one value of the type, read from its text; false when the bus refuses it.
bool append(sd_bus_message* m, std::string_view type, std::string_view value) {
    const std::string text(value);
    if (type.size() == 1) {
        const char c = type[0];
        switch (c) {
        case 's': case 'o': case 'g': return sd_bus_message_append_basic(m, c, text.c_str()) >= 0;
        case 'b': { int v = text == "true"; return sd_bus_message_append_basic(m, c, &v) >= 0; }
        case 'd': { double v = std::strtod(text.c_str(), nullptr); return sd_bus_message_append_basic(m, c, &v) >= 0; }
        case 'y': case 'n': case 'q': case 'i': case 'u': case 'x': case 't': {
            const std::int64_t v = std::strtoll(text.c_str(), nullptr, 0);
            std::uint8_t y = std::uint8_t(v); std::int16_t n = std::int16_t(v); std::int32_t i = std::int32_t(v);
            const void* at = c == 'y' ? static_cast<const void*>(&y) : c == 'n' || c == 'q' ? static_cast<const void*>(&n)
                           : c == 'i' || c == 'u' ? static_cast<const void*>(&i) : static_cast<const void*>(&v);
            return sd_bus_message_append_basic(m, c, at) >= 0;
        }
        default: return false;
        }
    }
    const std::string inner(type.substr(1));
    if (type == "as" || type == "ao" || type == "ai" || type == "ax" || type == "ad") {
        if (sd_bus_message_open_container(m, 'a', inner.c_str()) < 0)
            return false;
        if (!value.empty())
            for (std::string_view part : split(value, '|'))
                if (!append(m, inner, part))
                    return false;
        return sd_bus_message_close_container(m) >= 0;
    }
    if (type == "v") { // a variant holding a string
        return sd_bus_message_open_container(m, 'v', "s") >= 0 && append(m, "s", value) &&
               sd_bus_message_close_container(m) >= 0;
    }
    if (type == "(ss)") {
        const auto parts = split(value, '|');
        return sd_bus_message_open_container(m, 'r', "ss") >= 0 && append(m, "s", parts[0]) &&
               append(m, "s", parts.size() > 1 ? parts[1] : "") && sd_bus_message_close_container(m) >= 0;
    }
    if (type == "a{sv}" || type == "a{ss}") { // "key=value|key=value", each value a string
        const bool variants = type == "a{sv}";
        if (sd_bus_message_open_container(m, 'a', variants ? "{sv}" : "{ss}") < 0)
            return false;
        if (!value.empty())
            for (std::string_view part : split(value, '|')) {
                const auto eq = part.find('=');
                if (sd_bus_message_open_container(m, 'e', variants ? "sv" : "ss") < 0 ||
                    !append(m, "s", part.substr(0, eq)) ||
                    !append(m, variants ? "v" : "s", eq == std::string_view::npos ? "" : part.substr(eq + 1)) ||
                    sd_bus_message_close_container(m) < 0)
                    return false;
            }
        return sd_bus_message_close_container(m) >= 0;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> lines = split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
    std::string outer = "a{sv}";
    if (!lines.empty() && lines.front().starts_with('@')) {
        outer = std::string(lines.front().substr(1));
        lines.erase(lines.begin());
    }
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(bus(), &m, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get") < 0)
        std::abort();
    bool built = sd_bus_message_open_container(m, 'v', outer.c_str()) >= 0;
    if (built && outer == "a{sv}") {
        built = sd_bus_message_open_container(m, 'a', "{sv}") >= 0;
        for (std::string_view line : lines) {
            const auto first = line.find(' ');
            const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            if (second == std::string_view::npos)
                continue;
            const std::string key(line.substr(0, first));
            const std::string type(line.substr(first + 1, second - first - 1));
            // A value the bus refuses (a bad object path, text that is not UTF-8) never arrives.
            if (sd_bus_message_open_container(m, 'e', "sv") < 0 || sd_bus_message_append_basic(m, 's', key.c_str()) < 0 ||
                sd_bus_message_open_container(m, 'v', type.c_str()) < 0 || !append(m, type, line.substr(second + 1)) ||
                sd_bus_message_close_container(m) < 0 || sd_bus_message_close_container(m) < 0) {
                built = false;
                break;
            }
        }
        built = built && sd_bus_message_close_container(m) >= 0;
    } else if (built) {
        built = append(m, outer, lines.empty() ? "" : lines.front());
    }
    built = built && sd_bus_message_close_container(m) >= 0 && sd_bus_message_seal(m, 1, 0) >= 0 &&
            sd_bus_message_rewind(m, true) >= 0;
    const char* contents = nullptr;
    char type = 0;
    if (!built || sd_bus_message_peek_type(m, &type, &contents) <= 0 || sd_bus_message_enter_container(m, 'v', contents) <= 0) {
        sd_bus_message_unref(m);
        return 0;
    }
    const pelmora_media::Track track = pelmora_media::readMetadata(m, contents);
    sd_bus_message_unref(m);

    std::string line = "{\"title\":";
    pelmora_media::appendQuoted(line, track.title);
    line += ",\"artist\":";
    pelmora_media::appendQuoted(line, track.artist);
    line += ",\"album\":";
    pelmora_media::appendQuoted(line, track.album);
    line += ",\"duration\":";
    pelmora_media::appendNumber(line, track.duration);
    line += '}';
    const auto parsed = ostrel::JSONValue::parse(line);
    if (!parsed)
        std::abort();
    const std::string* title = (*parsed)["title"].asString();
    const std::string* artist = (*parsed)["artist"].asString();
    if (!title || *title != track.title || !artist || *artist != track.artist || !(*parsed)["duration"].asNumber())
        std::abort();
    return 0;
}
