// SPDX-License-Identifier: MIT
#pragma once

// What the now-playing helper reads of a player's answers and how it writes them out: the
// players are other programs, so every value may be of any type or none.
#include <systemd/sd-bus.h>

#include <string>
#include <string_view>

namespace pelmora_media {

struct Track {
    std::string title, artist, album, artUrl, trackId;
    double duration = 0;
};

// A number of any D-Bus numeric kind at the message's position; false (and skipped) otherwise.
bool readNumber(sd_bus_message* m, const char* contents, double& out);
// Reads a string-like value ("s" or "o") at the position; skips anything else.
bool readText(sd_bus_message* m, const char* contents, std::string& out);
// The track in a Metadata value: the message stands inside its variant, whose signature is
// `contents`. Keys of other types than MPRIS gives them, and unknown keys, are passed over.
Track readMetadata(sd_bus_message* m, const char* contents);

// A JSON string of the text.
void appendQuoted(std::string& out, std::string_view text);
// JSON has no form for infinities and NaN: they are written as 0.
void appendNumber(std::string& out, double value);

} // namespace pelmora_media
