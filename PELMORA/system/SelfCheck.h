// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "host/DesktopSession.h"
#include "host/SessionAccess.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelmora::SelfCheck {

struct Findings;

// Prints the plain-text report of what the program can read on this machine: the power
// settings, then up to three snapshots of the system sampler (at most 5 s), then the rest;
// the permissions are what the session offers, as the caller decided it.
// Never fails: what cannot be read prints as a placeholder.
// `sound` fills in the sound devices (the program's device service, made for the run) and the
// facilities only the desktop part can probe; none leaves them out.
void run(std::ostream& out, const SessionAccess& access, const std::function<void(Findings&)>& sound = nullptr);

// One sound device as the report lists it.
struct SoundLine {
    std::string name;
    std::string symbol;
    std::optional<double> volume; // none without a volume control
    std::optional<bool> muted;    // none without a mute control
    bool isDefault = false;
};

// One of the desktop's facilities the program stands on, as this run found it: the real one,
// a stand-in the program uses in its place (what the person then loses is the detail), or none.
struct Facility {
    enum class State { real, standIn, missing };
    std::string name;
    State state = State::missing;
    std::string detail;
};

// The parts that exist in this build, as run() gathers them.
struct Findings {
    std::optional<PowerReading> power;
    SystemSnapshot snapshot;
    std::vector<SoundLine> outputs;
    std::vector<SoundLine> inputs;
    std::optional<double> balance; // the default output's, when it has one
    std::optional<std::string> ipv4;
    SessionAccess access;
    // The facilities the caller probed, in its order; the report adds power, fans and the camera.
    std::vector<Facility> facilities;
};

// The report's text for the findings.
std::string report(const Findings& findings);

// What the portals of a Wayland session offer the program.
struct Portals {
    bool screenshot = false;
    bool globalShortcuts = false;
    bool screenCast = false;
};

// The session's own lines: the display the program runs on and, in a Wayland session, each
// feature it keeps from the program, with why and the way to an X11 session.
std::vector<Facility> sessionFacilities(const DesktopSession& session, bool displayOpened, const Portals& portals);

// The facilities read from files below `root`: the fan sensors and the cameras.
std::vector<Facility> machineFacilities(const std::filesystem::path& root = "/");

// The features that run a program of a package PELMORA recommends (ffmpeg, Tesseract,
// LibreOffice, …): real with the program there, missing naming the programs that are not and the
// packages that bring them. A program is a name looked for in the folders of `searchPath` (as
// $PATH lists them) or a full path, both below `root`.
std::vector<Facility> programFacilities(const std::string& searchPath, const std::filesystem::path& root = "/");

// The machine's first IPv4 address on an interface that is up, other than the loopback.
std::optional<std::string> localIPv4();

} // namespace pelmora::SelfCheck
