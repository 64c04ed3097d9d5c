// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace pelmora {

// Hands a web address to the desktop's default browser (xdg-open), detached: in a session of its own,
// without a time limit and without a shell. Nothing is reported: a desktop without a browser
// simply opens nothing.
struct LinkOpener {
    static void open(const std::string& url);
    // A folder for the person to see where no file manager answers on the bus: to xdg-open, unless
    // the desktop opens folders with this program itself (a choice left from when its entry
    // claimed folders), which would show the format wheel and not the folder.
    static void openFolder(const std::string& url);
    // Whether the desktop's opener of folders, as xdg-mime names it, is one of this program's entries.
    static bool foldersOpenWithItself();
};

} // namespace pelmora
