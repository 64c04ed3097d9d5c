// SPDX-License-Identifier: MIT
#pragma once

#include "windows/WindowSource.h"

namespace pelmora::test {

// A desktop in memory for the catalogue: the tests set the applications, their windows and the
// display server's list, and call activate() as the window manager would report it.
class FixtureSource final : public WindowSource {
public:
    std::vector<App> apps;
    std::optional<std::int32_t> front;
    std::int32_t own = 1;
    std::map<std::int32_t, std::vector<Raw>> windows;
    std::optional<std::vector<ServerWindow>> server = std::vector<ServerWindow>{};

    std::vector<App> regularApps() override { return apps; }
    std::optional<std::int32_t> frontPid() override { return front; }
    std::int32_t ownPid() override { return own; }
    std::map<std::int32_t, std::vector<Raw>> collect(const std::vector<std::int32_t>& pids) override {
        std::map<std::int32_t, std::vector<Raw>> out;
        for (std::int32_t pid : pids)
            if (auto it = windows.find(pid); it != windows.end())
                out[pid] = it->second;
        return out;
    }
    std::optional<std::vector<ServerWindow>> serverList() override { return server; }
    void followActivations(std::function<void(std::int32_t)> onActivate) override { m_onActivate = std::move(onActivate); }

    void activate(std::int32_t pid) {
        front = pid;
        if (m_onActivate)
            m_onActivate(pid);
    }
    App& app(std::int32_t pid, std::string name) {
        apps.push_back(App{pid, std::move(name), std::nullopt, std::nullopt, false});
        return apps.back();
    }
    // A window with a number (0: none), a title and a frame.
    Raw& window(std::int32_t pid, std::uint32_t id, std::string title = {}, bool minimized = false) {
        Raw raw;
        raw.pid = pid;
        if (id)
            raw.id = id;
        raw.title = std::move(title);
        raw.frame = Rect(0, 0, 400, 300);
        raw.minimized = minimized;
        raw.box = std::make_shared<AXBox>(std::make_shared<AXElementData>());
        windows[pid].push_back(raw);
        return windows[pid].back();
    }
    void onScreen(std::uint32_t id, std::int32_t pid, Rect bounds = Rect(0, 0, 400, 300), int layer = 0) {
        server->push_back(ServerWindow{id, pid, bounds, layer});
    }

private:
    std::function<void(std::int32_t)> m_onActivate;
};

} // namespace pelmora::test
