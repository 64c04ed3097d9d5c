// SPDX-License-Identifier: MIT
#include "host/LinkOpener.h"

#include <Base/ChildProcess.h>

#include <chrono>
#include <thread>

namespace pelmora {

void LinkOpener::open(const std::string& url) {
    base::ChildProcess child({"xdg-open", url});
    child.timeLimit = std::chrono::seconds(30);
    child.drainAfterExit = std::chrono::milliseconds(0);
    std::thread([child = std::move(child)] { (void)child.run(); }).detach();
}

} // namespace pelmora
