// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppListHost.h"
#include "host/ProcProcesses.h"
#include "host/X11Display.h"

#include <memory>

namespace pelmora {

// Running applications: the processes behind the window manager's client windows, in the
// order their first window was mapped; a process counts as regular when one of its windows
// appears in the task bar. Paths and names come from the process folder.
class X11AppList final : public AppListHost {
public:
    X11AppList(std::shared_ptr<X11Display> display, ProcProcesses proc = ProcProcesses())
        : m_display(std::move(display)), m_proc(std::move(proc)) {}

    std::vector<RunningApp> runningApplications() override;
    std::optional<std::string> executablePath(std::int32_t pid) override { return m_proc.executable(pid); }
    std::int32_t ownPid() override;

private:
    std::shared_ptr<X11Display> m_display;
    ProcProcesses m_proc;
};

} // namespace pelmora
