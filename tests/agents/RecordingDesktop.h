// SPDX-License-Identifier: MIT
#pragma once

#include "host/LaunchHost.h"

#include <Base/ChildProcess.h>

#include <map>
#include <optional>
#include <vector>

namespace pelmora {

// A desktop whose terminal runs the script at once, as a terminal would, with no input.
class RecordingDesktop final : public LaunchHost {
public:
    std::filesystem::path home;
    bool terminal = true;
    bool runScripts = true;
    std::optional<std::string> clipboard;
    std::vector<std::filesystem::path> scripts;
    std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>> opened;
    std::map<std::string, std::filesystem::path> apps;
    std::vector<std::function<void(std::optional<std::filesystem::path>)>> choosers;
    std::optional<std::filesystem::path> chooserStart;

    void setClipboard(const std::string& text) override { clipboard = text; }
    bool openInTerminal(const std::filesystem::path& script) override {
        if (!terminal)
            return false;
        scripts.push_back(script);
        if (runScripts) {
            base::ChildProcess child({script.string()});
            child.environment = std::vector<std::string>{"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TERM=dumb"};
            child.timeLimit = std::chrono::seconds(10);
            (void)child.run();
        }
        return true;
    }
    std::optional<std::filesystem::path> application(std::string_view identifier) override {
        auto found = apps.find(std::string(identifier));
        return found == apps.end() ? std::nullopt : std::optional(found->second);
    }
    void open(const std::filesystem::path& application, const std::optional<std::filesystem::path>& folder) override {
        opened.emplace_back(application, folder);
    }
    void chooseFolder(const std::optional<std::filesystem::path>& start, const std::string&, const std::string&,
                      std::function<void(std::optional<std::filesystem::path>)> done) override {
        chooserStart = start;
        choosers.push_back(std::move(done));
    }
};

} // namespace pelmora
