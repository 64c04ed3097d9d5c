// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include <Base/SystemReader.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel {
class JSONValue;
}

namespace pelmora::ClaudeSessions {

// One running Claude Code session, from its file in the "sessions" folder.
struct Live {
    std::int32_t pid = 0;
    std::string sessionId;
    std::optional<std::string> cwd;
    std::optional<std::string> name; // never empty
    bool named = false;              // the person named it
    std::optional<std::string> entrypoint;
    std::optional<std::string> status;
    std::optional<std::string> waitingFor; // only while waiting
    std::optional<AgentDate> started;
    std::optional<AgentDate> statusSince;

    bool busy() const { return status == "busy"; }
    bool waiting() const { return status == "waiting"; }
    bool operator==(const Live&) const = default;
};

// The process start a session file recorded: a wall-clock time ("Tue Mar  3 09:15:02 2026", read
// as UTC) or, as the Linux program writes it, the kernel's clock ticks since boot.
struct BootTicks {
    std::uint64_t value = 0;
    bool operator==(const BootTicks&) const = default;
};
using ProcessStart = std::variant<AgentDate, BootTicks>;

// Whether pid still runs and is the process that recorded start describes.
using Alive = std::function<bool(std::int32_t pid, const std::optional<ProcessStart>& start)>;

// "<parent of each transcript root>/sessions", in the roots' order.
std::vector<std::filesystem::path> folders(const std::vector<std::filesystem::path>& roots);

// The sessions of one folder whose process is alive. Files of another pid domain than
// ownDomain are left out; without a known own domain any Linux domain counts. With `ended`, the
// session ids of the files left by a process that is gone (a run killed) are added to it.
std::vector<Live> read(const std::filesystem::path& folder, const Alive& alive,
                       const std::optional<std::string>& ownDomain, std::vector<std::string>* ended = nullptr);

// This system's pid domain: "linux:<boot id>:pid:[<pid namespace>]"; none when unreadable.
const std::optional<std::string>& ownPidDomain();

bool alive(std::int32_t pid, const std::optional<ProcessStart>& start);
bool aliveOn(const base::SystemReader& system, std::int32_t pid, const std::optional<ProcessStart>& start);
std::optional<Live> live(const ostrel::JSONValue& object, std::string_view fileName);
std::optional<ProcessStart> processStart(const ostrel::JSONValue* value);
// The start of a running process from the kernel.
std::optional<AgentDate> started(std::int32_t pid, const base::SystemReader& system);
// Boot ticks as a time, through the system's boot time and tick rate.
std::optional<AgentDate> tickTime(BootTicks ticks, const base::SystemReader& system);
// Equal up to a whole number of quarter hours (a zone offset), 5 s of slack, under 26 hours apart.
bool sameStart(AgentDate recorded, AgentDate real);

} // namespace pelmora::ClaudeSessions
