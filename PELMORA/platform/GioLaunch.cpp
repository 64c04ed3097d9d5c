// SPDX-License-Identifier: MIT
#include "platform/GioLaunch.h"

#include <Base/ChildProcess.h>

#include <chrono>
#include <thread>

namespace pelmora {

void gioLaunch(const std::string& entryPath) {
    base::ChildProcess child({"gio", "launch", entryPath});
    child.timeLimit = std::chrono::seconds(30);
    child.drainAfterExit = std::chrono::milliseconds(0);
    std::thread([child = std::move(child)] { (void)child.run(); }).detach();
}

} // namespace pelmora
