// SPDX-License-Identifier: MIT
#pragma once

#include "Base/ChildProcess.h"

#include <csignal>
#include <spawn.h>
#include <sys/types.h>

namespace base {

// Keeps a write to a pipe whose reader has gone from killing the process: SIGPIPE is held back
// on this thread while the guard lives, and one raised by our own write is taken off again.
class PipeSignalGuard {
public:
    PipeSignalGuard();
    ~PipeSignalGuard();
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

// posix_spawn or posix_spawnp as the program is named, with its error as a value. The child
// starts with no signal blocked and every handler at its default, whatever this process has
// set; `placement` adds POSIX_SPAWN_SETSID or POSIX_SPAWN_SETPGROUP (a group of its own).
Result<pid_t, ChildProcessError> spawnChild(const ChildProcess& spec, const posix_spawn_file_actions_t& actions,
                                            short placement);

} // namespace base
