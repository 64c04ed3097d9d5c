// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::widgets {

// The widgets' fixed palette, all sRGB, and each coding agent's colour and symbol.
namespace Tone {

const QColor& ground();    // the near-black background
const QColor& ink();       // primary text and glyphs
const QColor& secondary(); // white at 0.62
const QColor& tertiary();  // white at 0.42
const QColor& accent();    // warm; the fallback for tints and unknown agents
const QColor& positive();
const QColor& warning();

// The opaque colour of exactly three components, taken as they are; else the accent.
QColor color(const std::vector<double>& tint);

struct AgentMark {
    QColor color;
    std::string symbol;
};
// By exact kind ("claude", …); any other: the accent and "sparkles".
AgentMark agent(std::string_view kind);

} // namespace Tone

} // namespace pelmora::widgets
