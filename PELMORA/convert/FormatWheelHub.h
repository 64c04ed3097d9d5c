// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FormatWheel.h"

#include <memory>

namespace pelmora {

class OverlayPanel;
class X11Display;
class SelectionReader;
class Suite;

// The running program's format wheel: the controller over the suite's notices and live
// activities, its window (500 × 500, centred on the pointer inside the screen), the context
// action "file.convert" and the bus call "convertFiles" (field "files": paths, one a line).
class FormatWheelHub {
public:
    FormatWheelHub(Suite& hub, RunLoop& loop);
    ~FormatWheelHub();
    FormatWheelHub(const FormatWheelHub&) = delete;
    FormatWheelHub& operator=(const FormatWheelHub&) = delete;

    FormatWheel& wheel() { return *m_wheel; }

private:
    Suite& m_hub;
    std::unique_ptr<FormatWheel> m_wheel;
    std::unique_ptr<OverlayPanel> m_window;
    std::unique_ptr<SelectionReader> m_reader;
    std::shared_ptr<X11Display> m_display;
    int m_answer = 0;
};

} // namespace pelmora
