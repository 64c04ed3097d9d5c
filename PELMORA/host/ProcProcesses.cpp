// SPDX-License-Identifier: MIT
#include "host/ProcProcesses.h"

#include <fstream>

#include <unistd.h>

namespace pelmora {

bool ProcProcesses::alive(std::int32_t pid) const {
    std::error_code error;
    return pid > 0 && std::filesystem::is_directory(m_root / std::to_string(pid), error);
}

std::optional<std::string> ProcProcesses::executable(std::int32_t pid) const {
    if (pid <= 0)
        return std::nullopt;
    char buffer[4096] = {};
    const std::string link = (m_root / std::to_string(pid) / "exe").string();
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> ProcProcesses::name(std::int32_t pid) const {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream in(m_root / std::to_string(pid) / "comm");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

} // namespace pelmora
