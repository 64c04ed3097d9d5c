// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// A timed lyric line. `text` is trimmed ("♪" for a time tag without words); `marks`, when the
// LRC text had word marks, holds one start time per space-separated word of `text`, a value
// below 0 standing for the line's own time.
struct LyricsLine {
    double time = 0;
    std::string text;
    std::optional<std::vector<double>> marks;
    bool operator==(const LyricsLine&) const = default;
};

// One word with the moments it is sung, on the track's timeline.
struct LyricsWord {
    std::string text;
    double start = 0;
    double end = 0;
    bool operator==(const LyricsWord&) const = default;
};

// The one record the lyrics cache keeps per track; both fields absent: the service had nothing.
struct LyricsPayload {
    std::optional<std::string> synced;
    std::optional<std::string> plain;
    bool operator==(const LyricsPayload&) const = default;

    bool empty() const { return !synced && !plain; }
    // {"synced": …, "plain": …}, absent fields left out ("{}" for a negative answer).
    std::string encoded() const;
    // Nothing when the text is not a JSON object, or a present field is neither a string nor null.
    static std::optional<LyricsPayload> decoded(std::string_view text);
    // From one answer of the service: the non-empty "syncedLyrics" and "plainLyrics" strings;
    // nothing when neither is there.
    static std::optional<LyricsPayload> fromAnswer(const ostrel::JSONValue& answer);
};

// The lines at a playback position, as the island and the phone show them.
struct LyricsSung {
    std::optional<std::string> current;
    std::optional<std::string> next;
    double progress = 0;
    bool operator==(const LyricsSung&) const = default;
};

// LRC text and its timing: pure functions, callable from any thread.
namespace LyricsText {

// Every time tag of a line yields a line with the text after the last tag; lines come back
// sorted by time, equal times in the order read. Lines without a tag (metadata) are dropped.
std::vector<LyricsLine> parse(std::string_view lrc);
// Enhanced word marks ("<mm:ss.xx>") of a line's text to its words and their start times.
std::pair<std::string, std::optional<std::vector<double>>> wordMarks(std::string_view text);
// The moments each word of `line` is sung: from its marks when they fit its words, else spread
// by syllables and punctuation over the time up to the next line.
std::vector<LyricsWord> words(const LyricsLine& line, const LyricsLine* next);
// The runs of vowels in the word, at least 1.
int syllables(std::string_view word);
// The last line whose time is at most position + 0.25 s; nothing before the first. Lines sorted.
std::optional<std::size_t> index(const std::vector<LyricsLine>& lines, double position);
LyricsSung sung(const std::vector<LyricsLine>& lines, double position);

// The title as the service is asked for it: cut before a remaster, live, featuring or
// official-video marker, and trimmed.
std::string cleanTitle(std::string_view title);
// The cache file's name of a track: a 64-bit FNV-1a over lower-cased "artist|title", in hex.
std::string cacheName(std::string_view title, std::string_view artist);

} // namespace LyricsText

} // namespace pelmora
