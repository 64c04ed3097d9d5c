// SPDX-License-Identifier: MIT
#include "faceunlock/FaceLog.h"

#include <Base/Files.h>

#include <ctime>
#include <deque>
#include <sstream>

namespace pelmora {

FaceLog::FaceLog(std::filesystem::path folder, std::function<base::WallTime()> clock)
    : m_folder(std::move(folder)), m_clock(std::move(clock)) {}

std::string FaceLog::stamp(base::WallTime when) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

void FaceLog::write(std::string message) {
    const std::string line =
        stamp(m_clock ? m_clock() : std::chrono::system_clock::now()) + " " + message;
    m_queue.post([this, line] {
        std::error_code ignored;
        base::makePrivateFolders(m_folder);
        std::deque<std::string> lines;
        if (const auto text = base::readRegularFile(file())) {
            std::istringstream in(*text);
            for (std::string piece; std::getline(in, piece);)
                if (!piece.empty())
                    lines.push_back(std::move(piece));
        }
        lines.push_back(line);
        while (lines.size() > kept)
            lines.pop_front();
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                joined += '\n';
            joined += lines[i];
        }
        (void)base::writeFileAtomically(file(), joined, 0600);
    });
}

void FaceLog::flush() {
    m_queue.runAndWait([] { return 0; });
}

} // namespace pelmora
