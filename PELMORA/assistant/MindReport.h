// SPDX-License-Identifier: MIT
#pragma once

// The short answer, in the person's language, of a tool the assistant ran directly for them.

#include <OstrelCore/ToolName.h>
#include <OstrelCore/ToolOutput.h>

#include <chrono>
#include <optional>
#include <string>

namespace pelmora::MindReport {

// What a report reads besides the tool's output.
struct Surroundings {
    // The calendar feed may be read; an empty list then means no meetings rather than no access.
    bool calendarGranted = false;
    // The moment "today" is judged at; the clock's now when absent.
    std::optional<std::chrono::system_clock::time_point> now;
};

// Six tools are described from their JSON value; any other tool gives its English summary
// (English only) or "Done". Never fails: missing or mistyped keys fall back.
std::string describe(const ostrel::ToolName& name, const ostrel::ToolOutput& output,
                     const Surroundings& surroundings = {});

} // namespace pelmora::MindReport
