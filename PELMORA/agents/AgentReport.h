// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"

#include <Base/Clock.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The command-line modes "--agent-report" and "--agent-watch": they run their own readers on
// the calling thread and write text lines to standard output.
class AgentReport {
public:
    struct Environment {
        // A fresh list of the six readers, in report order.
        std::function<std::vector<std::unique_ptr<AgentReader>>()> makeReaders = defaultReaders;
        const base::Clock* clock = &base::SystemClock::shared();
        // Blocks the thread for the given seconds.
        std::function<void(double)> sleep = sleepFor;
        std::FILE* out = stdout;
        // The process ends once the report is written: the readers' books (large after a long
        // history) are left for the exit to take rather than freed one by one.
        bool endsProcess = false;
    };

    // One report of all agents.
    static void print();
    static void print(const Environment& environment);
    // Scans every 3 s for the given seconds and writes changed states, finished runs and,
    // every 30 s, all states again.
    static void watch(double seconds);
    static void watch(double seconds, const Environment& environment);

    static std::vector<std::unique_ptr<AgentReader>> defaultReaders();
    static void sleepFor(double seconds);

    // The report's lines for one agent.
    static std::vector<std::string> reportLines(const AgentStatus& status, AgentDate now);
    // What watch compares between rounds.
    static std::string statusText(const AgentStatus& status);
    static std::string watchLine(const AgentStatus& status, const std::string& text, AgentDate now);
    static std::string finishLine(const AgentFinish& finish, AgentDate now);
    // A line as it reaches the terminal: texts taken from agent files may hold escape
    // sequences, so control characters (C0, DEL, C1) and bytes that are not UTF-8 are shown as
    // visible escapes ("\x1b", "\u009b") instead of being obeyed.
    static std::string visible(std::string_view line);
};

} // namespace pelmora
