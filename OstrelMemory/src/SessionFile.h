// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMemory/SessionMemory.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file form of one session: compact JSON with "id", "title" and "turns", times as seconds
// since 1970 with fraction.
namespace ostrel::sessionfile {

enum class ReadOutcome { read, missing, unreadable };

// The whole content of a regular file.
ReadOutcome read(const std::filesystem::path& file, std::string& content);

struct Decoded {
    std::string id;
    std::string title;
    std::vector<SessionMemory::Turn> turns;
};

// Nothing when the bytes are not a session in the file form (a time beyond a few centuries of
// 1970 included).
std::optional<Decoded> decode(std::string_view bytes);
std::string encode(const std::string& id, const std::string& title, const std::vector<SessionMemory::Turn>& turns);

} // namespace ostrel::sessionfile
