// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::modules {

// The program's own loadable modules: the parts that bring large libraries (FFmpeg for the
// camera, dlib and OpenCV for faces, OpenCV's networks and Exiv2 for photo search), opened the
// first time a feature needs them, so that a feature that is off costs no memory and no start
// time. Each module has one entry point, a C function that makes the module's object.
//
// A module is looked for as a copy already loaded, then in the program's library folder
// (bin/../lib, in the build tree and where it is installed) and beside the program (the file
// /proc/self/exe names, whatever front program started it), then where the dynamic loader looks
// for the program's libraries (a test program linked with a module has its folder there).
// A module is opened once and stays; the answer, good or bad, is kept.
//
// The error says which file was looked for where, and why it could not be opened.
base::Result<void*, std::string> entry(std::string_view file, std::string_view symbol);

// The folders searched for a module file, in order.
std::vector<std::filesystem::path> folders();

// entry() with the entry point's type; the same error.
template <class Function>
base::Result<Function*, std::string> entryAs(std::string_view file, std::string_view symbol) {
    auto found = entry(file, symbol);
    if (!found)
        return base::Failure{found.error()};
    return reinterpret_cast<Function*>(*found);
}

} // namespace pelmora::modules
