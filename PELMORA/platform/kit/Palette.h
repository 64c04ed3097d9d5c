// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

namespace pelmora {

// The ten named colours of every view. Fixed: they ignore the system's light or dark look.
struct Palette {
    static const QColor& ink();
    static const QColor& secondary();
    static const QColor& tertiary();
    static const QColor& hairline();
    static const QColor& accent();
    static const QColor& accentDeep();
    static const QColor& positive();
    static const QColor& warning();
    static const QColor& danger();
    static const QColor& onLight();

    // Plain white or black at an opacity, the only other colours the kit draws with.
    static QColor white(double opacity);
    static QColor black(double opacity);
    // c with its alpha multiplied by opacity.
    static QColor withOpacity(const QColor& c, double opacity);
};

} // namespace pelmora
