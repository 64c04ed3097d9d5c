// SPDX-License-Identifier: MIT
#include "Tone.h"

#include <array>

namespace pelmora::widgets::Tone {

namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

} // namespace

const QColor& ground() {
    static const QColor c = rgb(0.075, 0.068, 0.062);
    return c;
}
const QColor& ink() {
    static const QColor c = rgb(0.97, 0.96, 0.94);
    return c;
}
const QColor& secondary() {
    static const QColor c = rgb(1, 1, 1, 0.62);
    return c;
}
const QColor& tertiary() {
    static const QColor c = rgb(1, 1, 1, 0.42);
    return c;
}
const QColor& accent() {
    static const QColor c = rgb(0.86, 0.78, 0.64);
    return c;
}
const QColor& positive() {
    static const QColor c = rgb(0.55, 0.84, 0.69);
    return c;
}
const QColor& warning() {
    static const QColor c = rgb(0.96, 0.73, 0.40);
    return c;
}

QColor color(const std::vector<double>& tint) {
    if (tint.size() != 3)
        return accent();
    // Components outside 0…1 give an extended-range colour, unclamped.
    QColor made;
    made.setRgbF(float(tint[0]), float(tint[1]), float(tint[2]), 1);
    return made.isValid() ? made : accent();
}

AgentMark agent(std::string_view kind) {
    struct Row {
        std::string_view kind;
        double r, g, b;
        const char* symbol;
    };
    static constexpr std::array<Row, 6> rows = {{
        {"claude", 0.85, 0.47, 0.34, "asterisk"},
        {"codex", 0.62, 0.80, 0.98, "hexagon"},
        {"cursor", 0.88, 0.88, 0.90, "cursorarrow.rays"},
        {"opencode", 0.98, 0.82, 0.42, "chevron.left.forwardslash.chevron.right"},
        {"copilot", 0.72, 0.58, 0.98, "airplane"},
        {"ostrel", 0.36, 0.58, 1.0, "o.square"},
    }};
    for (const Row& row : rows)
        if (row.kind == kind)
            return {rgb(row.r, row.g, row.b), row.symbol};
    return {accent(), "sparkles"};
}

} // namespace pelmora::widgets::Tone
