// SPDX-License-Identifier: MIT
#pragma once

#include "assistant/MindTools.h"

namespace pelmora {

// The desktop's clipboard (the X11 CLIPBOARD selection under xcb) through Qt. Main thread.
class QtPasteboard final : public PasteboardPort {
public:
    // False when there is no application object to own the clipboard.
    bool setText(const std::string& text) override;
};

} // namespace pelmora
