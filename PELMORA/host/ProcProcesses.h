// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelmora {

// Reads processes from the kernel's process folder. The folder is a parameter so that
// tests can use a tree of their own.
class ProcProcesses {
public:
    explicit ProcProcesses(std::filesystem::path root = "/proc") : m_root(std::move(root)) {}

    bool alive(std::int32_t pid) const;
    // The executable's path, at most 4096 bytes; none when the process is gone or hidden.
    std::optional<std::string> executable(std::int32_t pid) const;
    // The short command name the kernel keeps.
    std::optional<std::string> name(std::int32_t pid) const;

private:
    std::filesystem::path m_root;
};

} // namespace pelmora
