// SPDX-License-Identifier: MIT
#include "system/SystemSnapshot.h"

#include <unistd.h>

namespace pelmora {

const char* pressureName(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::normal: return "normal";
    case MemoryPressure::warning: return "warning";
    case MemoryPressure::critical: return "critical";
    }
    return "normal";
}

double physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    return static_cast<double>(pages) * static_cast<double>(size);
}

} // namespace pelmora
