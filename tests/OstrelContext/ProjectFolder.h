// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// A fresh project folder under the system's temporary folder, removed with everything in it.
// Paths are relative to it; folders are made as needed.
class ProjectFolder {
public:
    ProjectFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrelcontext-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        m_path = pattern;
    }
    ~ProjectFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

    void write(std::string_view relative, std::string_view bytes) const
    {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A symbolic link at `relative` whose text is `target`.
    void link(std::string_view relative, const std::filesystem::path& target) const
    {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::create_symlink(target, file);
    }
    void fifo(std::string_view relative) const
    {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        ::mkfifo(file.c_str(), 0600);
    }
    void remove(std::string_view relative) const { std::filesystem::remove_all(m_path / relative); }

private:
    std::filesystem::path m_path;
};
