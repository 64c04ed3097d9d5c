// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace pelmora::test {

// The footage and networks the build makes for these tests.
inline std::filesystem::path faceData(const std::string& name) {
    return std::filesystem::path(PELMORA_BINARY_DIR) / "tests" / "faceunlock" / "data" / name;
}

inline std::filesystem::path facePortrait(const std::string& name) {
    return std::filesystem::path(PELMORA_TEST_DATA) / "faceunlock" / name;
}

} // namespace pelmora::test
