// SPDX-License-Identifier: MIT
#include "app/ScriptedControl.h"

#include "panel/AppModel.h"
#include "panel/Suite.h"

#include "agents/AgentKind.h"
#include "island/FeatureHub.h"
#include "spine/HubPhrases.h"
#include "spine/Pane.h"
#include "spine/Phrases.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pelmora::ScriptedControl {

namespace {

constexpr std::string_view kQaNotification = "com.pelmora.qa";
constexpr auto kScrollDelay = std::chrono::milliseconds(800);

std::vector<std::string> wordsOf(std::string_view command) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= command.size()) {
        const std::size_t end = std::min(command.find('.', start), command.size());
        if (end > start)
            words.emplace_back(command.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Hears the commands on the hub's bus while it lives.
class Listener {
public:
    Listener(Suite& hub, AppBus& bus) : m_bus(bus) {
        m_id = m_bus.observe(std::string(kQaNotification), [&hub](const std::string& object) { run(hub, object); });
    }
    ~Listener() { m_bus.unobserve(m_id); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    AppBus& m_bus;
    int m_id = 0;
};

void islandQa(Suite& hub, const std::vector<std::string>& words) {
    IslandModel& island = hub.island();
    if (words[1] == "expand") {
        island.setPinned(true);
        island.expand(words.size() > 2 ? islandTabFromRaw(words[2]).value_or(IslandTab::home) : IslandTab::home);
    } else if (words[1] == "collapse") {
        island.setPinned(false);
        island.collapse();
    } else if (words[1] == "notice") {
        const AgentTint tint = agentTint(AgentKind::codex);
        IslandNotice notice("checkmark.seal.fill", QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue)),
                            Phrases::agentDone("Codex"));
        notice.detail = "PELMORA · 12 мин";
        notice.style = IslandNotice::Style::success;
        notice.duration = 6;
        hub.notify(std::move(notice));
    } else if (words[1] == "timer") {
        hub.timers().add(5);
    }
    // "compose" waits for the island's composer.
}

} // namespace

void run(Suite& hub, std::string_view command) {
    const std::vector<std::string> words = wordsOf(command);
    if (words.size() < 2 || !hub.app())
        return;
    if (words[0] == "island") {
        islandQa(hub, words);
        return;
    }
    if (words[0] == "context") {
        if (hub.contextQa)
            hub.contextQa(words);
        return;
    }
    if (words[0] != "panel")
        return;
    AppModel& app = *hub.app();
    if (words[1] == "hide") {
        if (app.onHide)
            app.onHide();
        return;
    }
    const auto pane = paneFromRaw(words[1]);
    if (!pane)
        return;
    app.select(*pane);
    if (app.onShow)
        app.onShow();
    if (words.size() > 2 && words[2] == "end")
        hub.loop().after(kScrollDelay, [alive = hub.alive(), &hub] {
            if (!alive.expired() && hub.app())
                hub.app()->requestScrollToEnd();
        });
}

void install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        auto* suite = dynamic_cast<Suite*>(&hub);
        if (!suite || !suite->bus())
            return nullptr;
        const std::vector<std::string>& arguments = suite->arguments();
        if (std::find(arguments.begin(), arguments.end(), "--qa") == arguments.end())
            return nullptr;
        return std::make_shared<Listener>(*suite, *suite->bus());
    });
}

} // namespace pelmora::ScriptedControl
