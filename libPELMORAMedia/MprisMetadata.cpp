// SPDX-License-Identifier: MIT
#include "MprisMetadata.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmora_media {

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// JSON has no form for infinities and NaN: they are written as 0.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
}

// A number of any D-Bus numeric kind at the message's position; false (and skipped) otherwise.
bool readNumber(sd_bus_message* m, const char* contents, double& out) {
    if (!contents || std::strlen(contents) != 1) {
        sd_bus_message_skip(m, contents);
        return false;
    }
    union {
        std::uint8_t y;
        std::int16_t n;
        std::uint16_t q;
        std::int32_t i;
        std::uint32_t u;
        std::int64_t x;
        std::uint64_t t;
        double d;
    } v{};
    const char c = contents[0];
    if (sd_bus_message_read_basic(m, c, &v) < 0)
        return false;
    switch (c) {
    case 'y': out = v.y; return true;
    case 'n': out = v.n; return true;
    case 'q': out = v.q; return true;
    case 'i': out = v.i; return true;
    case 'u': out = v.u; return true;
    case 'x': out = static_cast<double>(v.x); return true;
    case 't': out = static_cast<double>(v.t); return true;
    case 'd': out = v.d; return true;
    default: return false;
    }
}

// Reads a string-like value ("s" or "o") at the position; skips anything else.
bool readText(sd_bus_message* m, const char* contents, std::string& out) {
    if (contents && (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
        const char* s = nullptr;
        if (sd_bus_message_read_basic(m, contents[0], &s) < 0 || !s)
            return false;
        out = s;
        return true;
    }
    sd_bus_message_skip(m, contents);
    return false;
}

Track readMetadata(sd_bus_message* m, const char* contents) {
    Track track;
    if (contents && std::strcmp(contents, "a{sv}") == 0 && sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* inner = nullptr;
            char type = 0;
            if (sd_bus_message_read_basic(m, 's', &key) < 0 || sd_bus_message_peek_type(m, &type, &inner) <= 0 ||
                sd_bus_message_enter_container(m, 'v', inner) <= 0)
                break;
            const std::string_view k = key ? key : "";
            if (k == "xesam:title") {
                readText(m, inner, track.title);
            } else if (k == "xesam:album") {
                readText(m, inner, track.album);
            } else if (k == "mpris:artUrl") {
                readText(m, inner, track.artUrl);
            } else if (k == "mpris:trackid") {
                readText(m, inner, track.trackId);
            } else if (k == "mpris:length") {
                double micro = 0;
                if (readNumber(m, inner, micro))
                    track.duration = micro / 1e6;
            } else if (k == "xesam:artist" && inner && std::strcmp(inner, "as") == 0) {
                char** names = nullptr;
                if (sd_bus_message_read_strv(m, &names) >= 0 && names) {
                    for (char** n = names; *n; ++n) {
                        if (!track.artist.empty())
                            track.artist += ", ";
                        track.artist += *n;
                        std::free(*n);
                    }
                    std::free(names);
                }
            } else {
                sd_bus_message_skip(m, inner);
            }
            sd_bus_message_exit_container(m); // the variant
            sd_bus_message_exit_container(m); // the entry
        }
    }
    return track;
}

} // namespace pelmora_media
