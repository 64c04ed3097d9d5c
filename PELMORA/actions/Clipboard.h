// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace pelmora {

// The desktop clipboard. Main thread; needs the GUI application.
struct Clipboard {
    // Replaces the clipboard's contents with the text, as plain text only.
    static void copy(std::string_view text);
};

} // namespace pelmora
