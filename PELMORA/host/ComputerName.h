// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace pelmora {

// The computer's name as people know it: systemd-hostnamed's "PrettyHostname" on the system
// bus when one is set and a Qt application runs, else the host name; "Mac"-less fallbacks are
// the caller's. Main thread; the bus is asked with a short time-out.
struct ComputerName {
    static std::string current();
};

} // namespace pelmora
