// SPDX-License-Identifier: MIT
#pragma once

#include "browser/BrowserLink.h"

#include "island/BrowserPages.h"

#include "host/AppBus.h"
#include "host/RunLoop.h"
#include "spine/Language.h"
#include "sound/AudioService.h"
#include "system/PowerService.h"
#include "system/SystemSnapshot.h"

#include "OstrelCore/JSONValue.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {
class ShelfStore;
}

namespace pelmora::browser {

class DownloadWatcher;

// The application's side of the browser bridge. Host processes call it directly on the bus:
// it applies the extension's commands to power, sound, the shelf and downloads, answers each
// request with the application's state, keeps the connected hosts, answers their standing
// question for pushes whenever the state's signature changes, and adopts the files they saved.
// Only calls from processes of this user running this same program are taken. Main thread only.
class BridgeServer final : public BrowserPages {
public:
    struct Model {
        RunLoop& loop;
        AppBus& bus;
        PowerService& power;
        AudioService& audio;
        BrowserLink& link;
        std::function<Language()> language;
        std::function<SystemSnapshot()> snapshot;
        // Lid-closed mode switched, and the battery question answered yes, with the prompts.
        std::function<void()> toggleLid;
        std::function<void()> confirmLid;
        std::function<ShelfStore*()> shelf;
        std::function<DownloadWatcher*()> downloads;
        // A saved picture becomes the latest capture.
        std::function<void(const std::filesystem::path&)> adopt;
        std::filesystem::path picturesFolder;
        std::filesystem::path shelfFolder;
        std::string version;
        // Whether the process runs this program's executable; and whether it still exists.
        std::function<bool(long pid)> ourProgram = BridgeServer::sameProgram;
        std::function<bool(long pid)> alive = BridgeServer::processExists;
    };

    static constexpr Duration kPushInterval = std::chrono::milliseconds(1200);
    static constexpr std::chrono::seconds kHostSilence{45};
    static constexpr std::size_t kShelfTextLimit = 200'000;
    // Standing push questions kept at once; one per host process.
    static constexpr std::size_t kWaitersLimit = 64;
    // How long a choice of tab waits for the extensions' answers.
    static constexpr Duration kSelectTime = std::chrono::seconds(2);

    explicit BridgeServer(Model model);
    ~BridgeServer() override;
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Takes the bridge's calls on the bus. Once.
    void start();
    // What "open" does: shows the main panel.
    std::function<void()> onOpen;

    ostrel::JSONObject state();
    // The state without the figures that move all the time, with the charge in whole percent.
    static std::string signature(const ostrel::JSONObject& state);
    static bool sameProgram(long pid);
    static bool processExists(long pid);

    // The address a connected host's browser reported last with "page".
    std::optional<std::string> page(const std::string& windowClass) const override;
    // Sent to each connected host as the answer to its standing question ("select"); answered
    // by its extension with "selected".
    void selectTab(const std::vector<std::string>& sites, std::function<void(bool found)> done) override;

    const std::map<std::string, base::WallTime>& hosts() const { return m_hosts; }
    bool pushing() const { return m_timer.active(); }
    const std::string& lastSignature() const { return m_signature; }

    // The handlers of the five calls; the caller is the process the bus names.
    void receive(const AppBus::Fields& fields, const AppBus::Reply& reply);
    void bye(const AppBus::Fields& fields, const AppBus::Reply& reply);
    void waitForPush(const AppBus::Fields& fields, const AppBus::Reply& reply);
    void shelfIntake(const AppBus::Fields& fields, const AppBus::Reply& reply);
    void captureIntake(const AppBus::Fields& fields, const AppBus::Reply& reply);

private:
    bool trusted(const AppBus::Reply& reply) const;
    void apply(const ostrel::JSONObject& message);
    void forget(const std::string& pid);
    void watch();
    void tick();
    // A push for one host: answers its standing question, or waits for the next one.
    void deliver(const std::string& pid, std::uint64_t ask, const std::string& body);
    void selected(const std::string& pid, std::int64_t ask, bool found);
    void settle(std::uint64_t ask, bool found);
    void dropHost(const std::string& pid);

    struct Selection {
        std::function<void(bool)> done;
        // The hosts asked that have not answered.
        std::set<std::string> hosts;
        Timer timer;
    };

    Model m_model;
    std::vector<int> m_answers;
    std::map<std::string, base::WallTime> m_hosts;
    Timer m_timer;
    std::string m_signature;
    std::uint64_t m_pushes = 0;
    std::string m_lastPush;
    std::map<std::string, AppBus::Reply> m_waiters;
    // By browser name: the reporting host and the address.
    std::map<std::string, std::pair<std::string, std::string>> m_pages;
    std::uint64_t m_asks = 0;
    std::map<std::uint64_t, Selection> m_selections;
    // By host: the selections it was not waiting for yet, by ask.
    std::map<std::string, std::deque<std::pair<std::uint64_t, std::string>>> m_outbox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora::browser
