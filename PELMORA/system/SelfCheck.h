// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "host/SessionAccess.h"

#include <optional>
#include <ostream>
#include <string>

namespace pelmora::SelfCheck {

// Prints the plain-text report of what the program can read on this machine: the power
// settings, then up to three snapshots of the system sampler (at most 5 s), then the rest;
// the permissions are what the session offers, as the caller decided it.
// Never fails: what cannot be read prints as a placeholder.
void run(std::ostream& out, const SessionAccess& access);

// The parts that exist in this build, as run() gathers them.
struct Findings {
    std::optional<PowerReading> power;
    SystemSnapshot snapshot;
    std::optional<std::string> ipv4;
    SessionAccess access;
};

// The report's text for the findings. The sound devices are not part of this build: the
// report shows them as absent.
std::string report(const Findings& findings);

// The machine's first IPv4 address on an interface that is up, other than the loopback.
std::optional<std::string> localIPv4();

} // namespace pelmora::SelfCheck
