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
    std::vector<AgentApprovals::Pending> pending;
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> answers;
    // The features the reports read and the commands act on.
    std::vector<CloudReports::ClipItem> clips;
    std::optional<CloudReports::Playing> playing;
    CloudReports::Lyrics lyrics;
    std::optional<CloudReports::Output> output;
    std::vector<std::string> mediaVerbs;
    std::vector<double> seeks;
    std::vector<double> volumes;
    std::optional<std::vector<CloudReports::Usage>> usage;
    std::vector<CloudReports::Download> downloads;
    CloudService::AgentsNow agentsNow{{}, {}, true};
    std::pair<std::vector<AgentKind>, std::vector<std::string>> offer;
    int offersMade = 0;
    std::vector<std::string> offeredFolders;
    std::vector<std::tuple<AgentKind, std::string, std::string, std::optional<std::string>>> started;
    AgentLauncher::Outcome::Kind outcome = AgentLauncher::Outcome::Kind::started;
    std::vector<AgentResult> results;
    double minimumMinutes = 1;
    std::shared_ptr<const CloudIcons> icons;
    std::filesystem::path procRoot = "/proc";
    // The relay of this machine the service gets; none: one that is never in use.
    std::function<std::unique_ptr<LocalCloudServer>()> local;
    std::unique_ptr<CloudService> service;

    CloudVault vault() const { return CloudVault(keychain); }

    CloudService& make(std::string ostrelCloud = {}) {
        service.reset();
        CloudService::Hosts hosts{loop};
        hosts.defaults = &defaults;
        hosts.keychain = keychain;
        // By default a relay of this machine that is never the one in use: its port stays closed.
        hosts.local = local ? local() : std::make_unique<LocalCloudServer>(support.path() / "Cloud", freePort(), std::nullopt);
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
        hosts.pendingAsks = [this] { return pending; };
        hosts.answerFromPhone = [this](const std::string& id, const std::string& choice,
                                       const std::optional<std::string>& words) {
            answers.emplace_back(id, choice, words);
            return true;
        };
        hosts.clipboard = [this] { return clips; };
        hosts.nowPlaying = [this] { return playing; };
        hosts.lyrics = [this] { return lyrics; };
        hosts.output = [this] { return output; };
        hosts.mediaControl = [this](const std::string& verb) { mediaVerbs.push_back(verb); };
        hosts.seek = [this](double fraction) { seeks.push_back(fraction); };
        hosts.setVolume = [this](double volume) {
            volumes.push_back(volume);
            return true;
        };
        hosts.activity = [this] { return usage; };
        hosts.downloads = [this] { return downloads; };
        hosts.agents = [this] { return agentsNow; };
        hosts.launching.offer = [this] {
            ++offersMade;
            return offer;
        };
        hosts.launching.canStart = [this](AgentKind kind) {
            return std::find(offer.first.begin(), offer.first.end(), kind) != offer.first.end();
        };
        hosts.launching.offers = [this](const std::string& folder) {
            return std::find(offeredFolders.begin(), offeredFolders.end(), folder) != offeredFolders.end();
        };
        hosts.launching.start = [this](AgentKind kind, const std::string& prompt, const std::string& folder,
                                       const std::optional<std::string>& resume) -> std::optional<AgentLauncher::Outcome> {
            started.emplace_back(kind, prompt, folder, resume);
            if (prompt.find_first_not_of(" \n") == std::string::npos)
                return std::nullopt;
            return AgentLauncher::Outcome{outcome, kind, std::filesystem::path(folder).filename().string()};
        };
        hosts.results = [this] { return results; };
        hosts.agentMinimumMinutes = [this] { return minimumMinutes; };
        hosts.icons = icons;
        hosts.procRoot = procRoot;
        service = std::make_unique<CloudService>(std::move(hosts));
        return *service;
    }

    // Runs the loop's posted work until the condition holds; the real waiting is only for
    // answers from the relay and the keychain threads. A relay started again under a heavy load
    // (node's start, the relay's checks) can take most of a minute.
    bool until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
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
