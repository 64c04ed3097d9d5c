// SPDX-License-Identifier: MIT
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace report_program {

// The real executable run with a home folder; its standard output is read line by line.
class Program {
public:
    Program(const std::filesystem::path& home, std::vector<std::string> arguments) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        arguments.insert(arguments.begin(), std::string(PELMORA_PROGRAM));
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"HOME=" + home.string(), "TZ=UTC", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        m_out = ::fdopen(pipeEnds[0], "r");
    }
    ~Program() {
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    // The next line without its line feed; none at the end of the output.
    std::optional<std::string> line() {
        char buffer[8192];
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out))
            return std::nullopt;
        std::string text(buffer);
        if (text.ends_with('\n'))
            text.pop_back();
        return text;
    }
    int wait() {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    std::FILE* m_out = nullptr;
};

// The report runs on the real clock in UTC and counts "today" from midnight: a test whose files
// are dated up to `span` back cannot expect them in today's figures just after midnight.
inline bool justAfterMidnightUTC(std::chrono::seconds span) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto intoDay = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch) % std::chrono::hours(24);
    return intoDay < span + std::chrono::seconds(30);
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ages become "N" and a leading time stamp "STAMP", the parts that move with the clock.
inline std::string masked(std::string line) {
    if (line.size() >= 20 && line[4] == '-' && line[10] == 'T' && line[19] == 'Z' && isDigit(line[0]))
        line.replace(0, 20, "STAMP");
    for (const char* marker : {"lastActive=", "working ", "since=", "last="}) {
        for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
            const std::size_t start = at + std::strlen(marker);
            std::size_t end = start;
            while (end < line.size() && isDigit(line[end]))
                ++end;
            if (end > start && end < line.size() && line[end] == 's')
                line.replace(start, end - start, "N");
        }
    }
    return line;
}

} // namespace report_program
