// SPDX-License-Identifier: MIT
#pragma once

#include "host/MountSource.h"
#include "host/RunLoop.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace pelmora {

// The session's mounts from /proc/self/mountinfo: the kernel wakes a poll() on that file at
// every mount and unmount, so a thread of its own sleeps in poll() and, at each wake-up, reads
// the table again and posts the mount points that were not there before to the main loop.
class ProcMountSource final : public MountSource {
public:
    explicit ProcMountSource(RunLoop& loop, std::string table = "/proc/self/mountinfo");
    ~ProcMountSource() override;
    ProcMountSource(const ProcMountSource&) = delete;
    ProcMountSource& operator=(const ProcMountSource&) = delete;

    bool watch(Observer observer) override;
    void unwatch() override;
    bool watching() const override;

    // The mount points of a mountinfo table (field 5 of each line, its octal escapes such as
    // "\040" for a space undone), in table order; lines that do not read are skipped.
    static std::vector<std::string> mountPoints(std::string_view table);

private:
    struct Watch;
    RunLoop& m_loop;
    std::string m_table;
    std::shared_ptr<Watch> m_watch;
};

} // namespace pelmora
