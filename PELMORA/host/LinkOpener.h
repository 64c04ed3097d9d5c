// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace pelmora {

// Hands a web address to the desktop's default browser (xdg-open), detached: in a session of its own,
// without a time limit and without a shell. Nothing is reported: a desktop without a browser
// simply opens nothing.
struct LinkOpener {
    static void open(const std::string& url);
};

} // namespace pelmora
