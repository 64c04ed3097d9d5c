// SPDX-License-Identifier: MIT
#include "host/LinkOpener.h"

#include <Base/ChildProcess.h>

#include <chrono>

namespace pelmora {

void LinkOpener::open(const std::string& url) {
    // Without a desktop environment xdg-open runs the browser itself, in its own group: a time
    // limit on it, or any signal meant for our group, would end the browser the person opened.
    (void)base::ChildProcess({"xdg-open", url}).startDetached();
}

bool LinkOpener::foldersOpenWithItself() {
    base::ChildProcess query({"xdg-mime", "query", "default", "inode/directory"});
    query.timeLimit = std::chrono::seconds(2);
    query.drainAfterExit = std::chrono::milliseconds(50);
    query.outputLimit = 4096;
    const auto ran = query.run();
    return ran && ran->succeeded() && ran->standardOutput.starts_with("com.pelmora.");
}

void LinkOpener::openFolder(const std::string& url) {
    if (!foldersOpenWithItself())
        open(url);
}

} // namespace pelmora
