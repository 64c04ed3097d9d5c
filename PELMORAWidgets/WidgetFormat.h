// SPDX-License-Identifier: MIT
#pragma once

#include "Words.h"

#include "updates/WidgetShared.h"

#include <QColor>

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::widgets {

// The widgets' pure rules: what each view shows, apart from where. Numbers are formatted with
// ICU in the snapshot's locale.
namespace WidgetFormat {

// --- numbers
// Compact short notation ("1.6M", "1,6 млн"), at most one fraction digit.
std::string compact(double value, const std::string& locale);
// Exactly `digits` fraction digits with the locale's separators.
std::string fixed(double value, int digits, const std::string& locale);
// The locale's plural category of a whole count: "one", "few", "many", "other", …
std::string plural(std::int64_t count, const std::string& locale);
// Plain Unicode upper-casing, the same in every locale.
std::string upper(const std::string& text);

// --- music
struct Progress {
    bool live = false;
    // The bar's fill, 0…1: from `started` to `ends` at `now` while live, else elapsed ÷ duration.
    double fraction = 0;
};
Progress progress(const WidgetSnapshot::Track& track, WidgetDate now);
// The source label: the player's name, else the words for "Now Playing"; upper-cased.
std::string source(const WidgetSnapshot::Track& track, const Words& words);
// The play/pause glyph, and the source label's.
std::string playGlyph(const WidgetSnapshot::Track& track);
std::string sourceGlyph(const WidgetSnapshot::Track& track);
// One of the three buttons of a layout whose control size is `size`: previous, play/pause, next.
struct Control {
    std::string glyph;
    WidgetShared::Command command;
    double glyphSize = 0;
    double width = 0;  // the frame that takes clicks
    double height = 0;
};
std::vector<Control> controls(const WidgetSnapshot::Track& track, double size);
// The room between two buttons.
double controlSpacing(double size);

// --- Mac
// The nearest whole percent, halves away from zero, and "%".
std::string percent(double fraction);
std::string time(std::int64_t minutes, const Words& words);
std::string batteryLine(const WidgetSnapshot::Mac& mac, const Words& words);
std::string bytes(double count, const Words& words);
QColor batteryColor(const WidgetSnapshot::Mac& mac);
const QColor& memoryColor();

// --- agents
// Working before resting, then by start, earliest first, those without a start last; stable.
std::vector<WidgetSnapshot::Agent> ordered(const std::vector<WidgetSnapshot::Agent>& agents);
// The day's total of every agent, compact.
std::string tokens(const std::vector<WidgetSnapshot::Agent>& agents, const Words& words);
// The small layout's status for n agents at work.
std::string atWork(std::int64_t working, const Words& words);
// A running timer's text from `since` to `now`: "m:ss", or "h:mm:ss" from an hour on.
std::string timer(WidgetDate since, WidgetDate now);

} // namespace WidgetFormat

} // namespace pelmora::widgets
