// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pelmora::fuzz {

// A fuzz target's own folder in the temporary folder, made once per process and removed with all
// it holds when the process ends: a run of libFuzzer ends with exit(), which runs the destructor
// of the static that holds it. A crash leaves it, beside the input that caused the crash.
class FuzzFolder {
public:
    explicit FuzzFolder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace pelmora::fuzz
