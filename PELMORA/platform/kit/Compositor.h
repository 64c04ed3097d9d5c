// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

namespace pelmora {

// Whether translucent windows are blended with what lies below them, that is whether a
// compositing manager runs on the X display, followed while the program runs. Without one a
// translucent pixel shows as its colour on black, so floating windows draw an opaque ground and
// cut their outline with the X shape extension instead. Off X11 (pictures, the offscreen
// platform) nothing shows black: it counts as running. Main thread only.
struct Compositor {
    static bool active();
    // changed runs with the new answer each time a compositing manager starts or stops, for as
    // long as the returned handle is kept.
    [[nodiscard]] static std::shared_ptr<void> watch(std::function<void(bool)> changed);
};

} // namespace pelmora
