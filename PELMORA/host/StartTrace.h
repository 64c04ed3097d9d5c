// SPDX-License-Identifier: MIT
// Where a start spends its time. With PELMORA_START_TRACE set, each mark writes one line to
// standard error: the milliseconds since the process was made (the kernel's start time, to its
// clock tick) and the mark's name. Unset, a mark costs one cached test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace pelmora {

namespace start_trace {

inline bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("PELMORA_START_TRACE");
        return value && *value && *value != '0';
    }();
    return on;
}

// The boot-time milliseconds at which this process was made: field 22 of /proc/self/stat, in
// clock ticks since boot.
inline double processMadeAt() {
    static const double made = [] {
        std::FILE* stat = std::fopen("/proc/self/stat", "r");
        if (!stat)
            return 0.0;
        char text[1024] = {};
        const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        text[length] = '\0';
        // The name in parentheses may hold spaces; the fields count from after its last ')'.
        const char* at = nullptr;
        for (const char* p = text; *p; ++p)
            if (*p == ')')
                at = p;
        if (!at)
            return 0.0;
        int field = 2;
        for (const char* p = at + 1; *p; ++p)
            if (*p == ' ' && ++field == 22)
                return std::strtod(p + 1, nullptr) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
        return 0.0;
    }();
    return made;
}

} // namespace start_trace

inline void startMark(const char* name) {
    if (!start_trace::enabled())
        return;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    std::fprintf(stderr, "PELMORA start: %7.1f ms %s\n", ms - start_trace::processMadeAt(), name);
}

} // namespace pelmora
