// SPDX-License-Identifier: MIT
#pragma once

// The phone-link service on a manual run loop whose clock starts at the real time (the relays
// date their pairings and links by it), with its hosts recorded.
#include "RelayTestKit.h"

#include "phonelink/CloudService.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryKeychain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::test {

inline base::WallTime wholeSecondNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

class ServiceHarness {
public:
    ManualRunLoop loop{wholeSecondNow()};
    MemoryDefaults defaults;
    std::shared_ptr<KeychainHost> keychain = std::make_shared<MemoryKeychain>();
    TempFolder support;
    std::vector<std::string> opened;
    std::vector<std::string> pasted;
    std::vector<IslandNotice> notices;
    std::vector<std::pair<std::optional<std::string>, bool>> agentHooks;
    std::vector<std::optional<SyncKey>> beacon;
    int pairingShown = 0;
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    std::function<std::optional<CloudReports::Machine>()> machine;
    std::vector<IslandTimer> timers;
    std::unique_ptr<CloudService> service;

    CloudVault vault() const { return CloudVault(keychain); }

    CloudService& make(std::string ostrelCloud = {}) {
        service.reset();
        CloudService::Hosts hosts{loop};
        hosts.defaults = &defaults;
        hosts.keychain = keychain;
        // A relay of this machine that is never the one in use: its port stays closed.
        hosts.local = std::make_unique<LocalCloudServer>(support.path() / "Cloud", freePort(), std::nullopt);
        hosts.computerName = [] { return std::string("Studio"); };
        hosts.openURL = [this](const std::string& url) { opened.push_back(url); };
        hosts.pasteboard = [this](const std::string& text) { pasted.push_back(text); };
        hosts.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hosts.agentHooks = [this](std::optional<std::string> answers, bool results) {
            agentHooks.emplace_back(std::move(answers), results);
        };
        hosts.beacon = [this](std::optional<SyncKey> key) { beacon.push_back(std::move(key)); };
        hosts.showPairing = [this] { ++pairingShown; };
        hosts.ostrelCloud = std::move(ostrelCloud);
        hosts.presence = presence;
        hosts.machine = [this]() -> std::optional<CloudReports::Machine> {
            if (!machine)
                return std::nullopt;
            return machine();
        };
        hosts.timers = [this] { return timers; };
        service = std::make_unique<CloudService>(std::move(hosts));
        return *service;
    }

    // Runs the loop's posted work until the condition holds; the real waiting is only for
    // answers from the relay and the keychain threads.
    bool until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        loop.runPending();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            loop.runPending();
        }
        return true;
    }

    // Runs a call that finishes through a callback.
    bool finish(const std::function<void(std::function<void()>)>& call) {
        auto done = std::make_shared<bool>(false);
        call([done] { *done = true; });
        return until([done] { return *done; });
    }
};

} // namespace pelmora::test
