// SPDX-License-Identifier: MIT
#pragma once

#include "host/ManualRunLoop.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <stdlib.h>

namespace pelmora::test {

// A fresh folder under the system's temporary folder, removed with the object.
class ActionsFolder {
public:
    ActionsFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-actions-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~ActionsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ActionsFolder(const ActionsFolder&) = delete;
    ActionsFolder& operator=(const ActionsFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

    // Writes the bytes, creating the parent folders; gives the file.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // A small real PNG.
    std::filesystem::path png(std::string_view relative, int side = 8) const {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString(file.string()), "PNG");
        return file;
    }
    std::filesystem::path folder(std::string_view relative) const {
        const auto path = m_path / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::filesystem::path m_path;
};

// Runs the loop's posted work until the condition holds: work that threads post on real
// input and output (a loopback server, a child process) arrives when it arrives. False after
// ten seconds of real time.
inline bool runUntil(ManualRunLoop& loop, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        loop.runPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace pelmora::test
