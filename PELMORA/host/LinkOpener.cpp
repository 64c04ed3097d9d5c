// SPDX-License-Identifier: MIT
#include "host/LinkOpener.h"

#include <Base/ChildProcess.h>

namespace pelmora {

void LinkOpener::open(const std::string& url) {
    // Without a desktop environment xdg-open runs the browser itself, in its own group: a time
    // limit on it, or any signal meant for our group, would end the browser the person opened.
    (void)base::ChildProcess({"xdg-open", url}).startDetached();
}

} // namespace pelmora
