// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// The system's alert sound: the X11 bell on this desktop. Main thread only.
class Beep {
public:
    virtual ~Beep() = default;
    virtual void beep() = 0;
};

// Counts the beeps instead of sounding them (tests).
class CountingBeep final : public Beep {
public:
    int count = 0;
    void beep() override { ++count; }
};

// The desktop's bell through the toolkit (X11's bell on an X display).
class DesktopBeep final : public Beep {
public:
    void beep() override;
};

} // namespace pelmora
