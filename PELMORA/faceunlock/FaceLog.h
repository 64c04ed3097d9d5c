// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <OstrelCore/SerialExecutor.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace pelmora {

// A short history of what face unlock did: "face-unlock.txt" in the program's log folder, one
// line per event, "<UTC date> <message>", the newest 300 lines, rewritten whole and atomically
// with mode 0600 on a worker of its own. Callers never write a password or a print into it.
class FaceLog {
public:
    static constexpr std::size_t kept = 300;
    static constexpr const char* fileName = "face-unlock.txt";

    FaceLog(std::filesystem::path folder, std::function<base::WallTime()> clock);

    // Returns at once; the line carries the moment of the call. Any thread.
    void write(std::string message);
    // Waits for the lines written so far (tests, shutdown).
    void flush();

    std::filesystem::path file() const { return m_folder / fileName; }
    // "2026-12-19 08:30:00 +0000".
    static std::string stamp(base::WallTime when);

private:
    std::filesystem::path m_folder;
    std::function<base::WallTime()> m_clock;
    ostrel::SerialExecutor m_queue{"face-log"};
};

} // namespace pelmora
