// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FormatWheel.h"

#include <memory>

class QWidget;

namespace pelmora {

class OverlayPanel;
class X11Display;
class SelectionReader;
class FeatureHub;

// The running program's format wheel: the controller over the suite's notices and live
// activities, its window (500 × 500, centred on the pointer inside the screen), the context
// action "file.convert" and the bus call "convertFiles" (field "files": paths, one a line).
class FormatWheelHub {
public:
    FormatWheelHub(FeatureHub& hub, RunLoop& loop);
    ~FormatWheelHub();
    FormatWheelHub(const FormatWheelHub&) = delete;
    FormatWheelHub& operator=(const FormatWheelHub&) = delete;

    FormatWheel& wheel() { return *m_wheel; }

private:
    // Asks the window manager to give the shown wheel the keyboard.
    void takeKeys();

    FeatureHub& m_hub;
    std::unique_ptr<FormatWheel> m_wheel;
    std::unique_ptr<OverlayPanel> m_window;
    // The wheel's input, kept: without a meta-object of its own, findChild cannot tell it from its
    // plain holder, and the holder would take the keys.
    QWidget* m_input = nullptr;
    bool m_takeKeys = false;    // once the window is on the screen
    std::unique_ptr<SelectionReader> m_reader;
    std::shared_ptr<X11Display> m_display;
    int m_answer = 0;
};

} // namespace pelmora
