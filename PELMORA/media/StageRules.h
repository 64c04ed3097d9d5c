// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

namespace pelmora {

// Where the music stage belongs, as a pure function of a few facts and where it is now: over
// the whole screen when the computer is left alone while music plays, as a compact card while
// the session is locked, or as a preview the person asked for.
struct StageRules {
    enum class Place { hidden, lockScreen, idle, preview };

    struct Facts {
        bool locked = false;   // the session's screen is locked
        bool hasTrack = false; // the now-playing source has an item
        bool playing = false;
        double silentFor = 0; // seconds since music was last seen playing; 0 while playing
        double idleFor = 0;   // seconds since the last input
        bool busy = false;    // something forbids the idle stage (a call, a held display)
        friend bool operator==(const Facts&, const Facts&) = default;
    };

    // How long each stage stays once the music stopped.
    static constexpr double lockLinger = 300;
    static constexpr double idleLinger = 45;

    bool onLock = true;
    bool whenIdle = true;
    double idleDelay = 30;

    Place place(const Facts& facts, Place current) const;
    // The idle and preview places fill the screen; the lock-screen card is compact.
    static bool full(Place place) { return place == Place::idle || place == Place::preview; }
    friend bool operator==(const StageRules&, const StageRules&) = default;
};

// The stage's sizes, all from s = the screen's height × 0.3 within 220…400.
struct StageMetrics {
    Size screen;

    double side() const;
    double cover() const { return side(); }
    double player() const { return side() * 1.18; }
    double lyricsWidth() const { return side() * 1.32; }
    double gap() const { return side() * 0.07; }
    static constexpr double playerHeight = 112;
    double sleeveWidth() const { return side() * 1.58; }
    // The lock-screen card's window: room for the widest part and the column, 80 around.
    Size compactPanel() const;
};

} // namespace pelmora
