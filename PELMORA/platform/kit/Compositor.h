// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

class QRegion;
class QWidget;

namespace pelmora {

// Whether translucent windows are blended with what lies below them, that is whether a
// compositing manager runs on the X display, followed while the program runs. Without one a
// translucent pixel shows as its colour on black, so floating windows draw an opaque ground and
// cut their outline with the X shape extension instead. Off X11 (pictures, the offscreen
// platform) nothing shows black: it counts as running. Main thread only.
struct Compositor {
    static bool active();
    // Whether the running compositor blurs what lies behind a window that asks for it (it
    // announced so). Off X11, false: nothing is blurred there.
    static bool blursBehind();
    // changed runs with whether one runs each time a compositing manager starts or stops, or
    // starts or stops blurring, for as long as the returned handle is kept.
    [[nodiscard]] static std::shared_ptr<void> watch(std::function<void(bool)> changed);
    // Asks the compositor to blur behind the window in region (the window's own pixels), or with
    // an empty region no longer to. The window must have been made; nothing happens off X11.
    static void askForBlur(const QWidget& window, const QRegion& region);
};

} // namespace pelmora
