// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppListHost.h"
#include "host/X11Display.h"

#include <Base/SystemReader.h>

#include <memory>

namespace pelmora {

// Running applications: the processes behind the window manager's client windows, in the
// order their first window was mapped; a process counts as regular when one of its windows
// appears in the task bar. Paths and names come from the process folder.
class X11AppList final : public AppListHost {
public:
    X11AppList(std::shared_ptr<X11Display> display, base::SystemReader proc = base::SystemReader())
        : m_display(std::move(display)), m_proc(std::move(proc)) {}

    std::vector<RunningApp> runningApplications() override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::int32_t ownPid() override;

private:
    std::shared_ptr<X11Display> m_display;
    base::SystemReader m_proc;
};

} // namespace pelmora
