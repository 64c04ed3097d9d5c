// SPDX-License-Identifier: MIT
#pragma once

#include "TempFolder.h"

#include <Base/ChildProcess.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A real git repository in a temporary folder, driven with the system's git under a private
// HOME so the person's own git settings play no part.
class GitRepo {
public:
    explicit GitRepo(const std::string& name = "project") : m_folder(m_root / name) {
        std::filesystem::create_directories(m_folder);
        run({"init", "-q", "-b", "main"});
    }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& root() const { return m_root.path(); }

    std::string run(const std::vector<std::string>& arguments) const {
        base::ChildProcess child;
        child.arguments = {"/usr/bin/git", "-C", m_folder.string(), "-c", "user.name=Test", "-c",
                           "user.email=test@example.invalid", "-c", "commit.gpgsign=false"};
        child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
        child.environment = std::vector<std::string>{"HOME=" + m_root.path().string(), "PATH=/usr/bin:/bin",
                                                     "GIT_CONFIG_NOSYSTEM=1"};
        child.timeLimit = std::chrono::seconds(20);
        auto result = child.run();
        return result ? result->standardOutput : std::string();
    }
    void write(const std::string& relative, std::string_view bytes) const { TempFolder::write(m_folder / relative, bytes); }
    void commitAll(const std::string& message = "work") const {
        run({"add", "-A"});
        run({"commit", "-q", "-m", message});
    }
    // The bytes of a file of the repository's own folder (index, HEAD, refs).
    std::string gitFile(const std::string& relative) const { return read(m_folder / ".git" / relative); }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    TempFolder m_root;
    std::filesystem::path m_folder;
};
