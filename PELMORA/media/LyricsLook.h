// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Spring.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pelmora {

// How the stage's synced lyrics look, as numbers: each row by its distance from the sung line,
// the sweep that lights a word, and the breathing dots of an instrumental gap.
struct LyricsLook {
    struct Row {
        double opacity;
        double scale;
        double blur;
    };
    // Row i with line `current` sung (−1: none yet, every row waits as a line to come).
    static Row row(int i, int current);
    // Seconds row i waits before following a new current line: the rows below it one after
    // another, 32 ms apart, at most 0.24 s.
    static double delay(int i, int current);
    // From the list's top to the top of row `index`: measured heights (absent: `assumed`) and
    // the spacing of every row before it.
    static double top(int index, const std::vector<std::optional<double>>& heights, double spacing, double assumed);

    // The share of a word already sung; a word shorter than 0.01 s counts as 0.01 s.
    static double fill(double position, double start, double end);
    // The lit part's stops: lit up to `a`, unlit from `b` (both 0…1 of the word's width).
    struct Sweep {
        double a;
        double b;
    };
    static Sweep sweep(double fill);
    static double glow(double fill);  // opacity of the word's glow
    static double raise(double fill); // points the word stands higher

    // Progress through an instrumental gap from `lineTime` to the next line (none: 4 s), the
    // gap held within 0.6…30 s.
    static double gapProgress(double position, double lineTime, std::optional<double> nextTime);
    struct Dot {
        double opacity;
        double scale;
    };
    static Dot dot(std::optional<double> lit, int k);
    // The dots' breath, a 2.4 s period; none: still.
    static double breath(std::optional<double> seconds);
};

// Where the rows of the synced list stand, on the program's own clock: each row follows the
// list's target along a spring, starting after its own delay when the sung line changes; a row's
// look follows its own spring between the old and the new line.
class LyricsListMotion {
public:
    static const Spring& move();  // 0.72 s, 0.84
    static const Spring& light(); // 0.55 s, 0.86

    // The list now stands with `current` sung and the rows' target offset `target`; without
    // `animate` everything is taken at once (first show, new lyrics, resized card).
    void set(int current, double target, std::size_t rows, double now, bool animate);
    double offset(int i, double now) const;
    LyricsLook::Row look(int i, double now) const;
    int current() const { return m_current; }
    // True while any row still moves or changes its look.
    bool moving(double now) const;

private:
    struct Segment {
        double start = 0;
        double from = 0;
        double velocity = 0;
        double target = 0;
    };
    static double along(const Segment& s, double now, double* velocity = nullptr);

    int m_current = -1;
    int m_previous = -1;
    double m_changed = -1e9;
    double m_target = 0;
    std::vector<Segment> m_rows;
};

} // namespace pelmora
