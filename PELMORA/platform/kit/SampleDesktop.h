// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// The applications the program's own pictures show (Firefox, Files, Terminal, LibreOffice, ...),
// installed as desktop entries in a folder of their own that the XDG data folders list after the
// computer's: the pictures draw real theme icons on any computer, and an application the
// computer has keeps its own entry. Used only by the picture dump; removed at exit.
struct SampleDesktop {
    // Writes the entries and adds their folder to $XDG_DATA_DIRS; before anything reads it.
    static void install();
    // The entry file of one sample application ("org.gnome.Terminal"), whether installed or not.
    static std::string entry(std::string_view id);
};

} // namespace pelmora
