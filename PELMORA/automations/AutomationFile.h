// SPDX-License-Identifier: MIT
#pragma once

// "automations.json": the person's automations as one JSON array, written whole and atomically,
// read all or nothing.

#include "automations/Automation.h"

#include "Base/Clock.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

namespace AutomationCoding {
// Pretty JSON with every object's keys sorted, UUIDs upper-case, dates as seconds since
// 2001-01-01 UTC; `lastRun` left out when there was no run.
std::string encoded(std::span<const Automation> automations);
// The whole list, or nothing when any part of the text breaks a rule: not JSON, not an array,
// a missing key, a kind or UUID that does not parse, a wrong type, a fraction or null where it
// does not belong. Keys the format does not know are dropped.
std::optional<std::vector<Automation>> decoded(std::string_view text);
} // namespace AutomationCoding

class AutomationFile {
public:
    explicit AutomationFile(std::filesystem::path file, const base::Clock& clock = base::SystemClock::shared());

    // $XDG_DATA_HOME/PELMORA/automations.json (under PELMORA_HOME when that is set).
    static std::filesystem::path standardLocation();

    const std::filesystem::path& path() const { return m_file; }

    // The stored list; empty for a missing file; nothing for a file that does not decode, which
    // is moved aside at once under a dated name (setAside() says where), so that nothing ever
    // writes over it.
    std::optional<std::vector<Automation>> read();
    // Where the last file that did not decode was kept; none while every read decoded.
    const std::optional<std::filesystem::path>& setAside() const { return m_setAside; }
    // Replaces the file whole (0600), creating its folder. False when nothing could be written;
    // the previous file then stays as it was.
    bool write(std::span<const Automation> automations);

private:
    std::filesystem::path m_file;
    const base::Clock& m_clock;
    bool m_unreadable = false;
    std::optional<std::filesystem::path> m_setAside;
};

} // namespace pelmora
