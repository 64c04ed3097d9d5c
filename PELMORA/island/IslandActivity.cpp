// SPDX-License-Identifier: MIT
#include "island/IslandActivity.h"

#include "island/DownloadWatcher.h"
#include "island/NoticeRow.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"

#include <algorithm>

namespace pelmora {

namespace {

// The first working agent that waits for the person, else the first working one.
std::optional<AgentKind> busiestAgent(FeatureHub& suite) {
    const std::vector<AgentStatus> working = suite.agents().working();
    if (working.empty())
        return std::nullopt;
    const auto waits = std::find_if(working.begin(), working.end(), [](const AgentStatus& a) { return a.waiting; });
    return (waits != working.end() ? *waits : working.front()).kind;
}

} // namespace

IslandActivity IslandActivity::current(FeatureHub& suite) {
    const SuiteSettings& s = suite.settings;
    const TimerCenter& timers = suite.timers();
    if (s.islandTimers) {
        const auto& list = timers.timers();
        const auto ringing = std::find_if(list.begin(), list.end(), [](const IslandTimer& t) { return t.ringing; });
        if (ringing != list.end())
            return with(Kind::ringing, ringing->id);
    }
    // A call in progress comes right after a ringing timer, then a screen recording.
    if (s.islandCalls && suite.calls() && suite.calls()->current())
        return of(Kind::call);
    if (suite.recordingSince())
        return of(Kind::recording);
    if (const auto live = suite.live().current())
        return with(Kind::live, live->id());
    if (s.islandMusic && suite.nowPlaying() && suite.nowPlaying()->playing())
        return of(Kind::media);
    if (s.islandAgents) {
        if (const auto agent = busiestAgent(suite))
            return working(*agent);
    }
    if (s.islandTimers) {
        if (const auto nearest = timers.nearest(); nearest && (nearest->running() || nearest->pausedRemaining))
            return with(Kind::timer, nearest->id);
    }
    if (s.islandDownloads && suite.downloads() && !suite.downloads()->active().empty())
        return of(Kind::download);
    if (suite.micMuted())
        return of(Kind::micMuted);
    return {};
}

std::optional<IslandTab> IslandActivity::openingTab(FeatureHub& suite) {
    // The call tab during a call.
    if (suite.settings.islandCalls && suite.calls() && suite.calls()->current())
        return IslandTab::call;
    return std::nullopt;
}

std::optional<AgentKind> IslandActivity::companion(FeatureHub& suite, const IslandActivity& beside) {
    if (!suite.settings.islandAgents || beside.kind == Kind::none || beside.kind == Kind::agent)
        return std::nullopt;
    return busiestAgent(suite);
}

namespace IslandLayout {

IslandModel::Size size(const IslandModel& model, const IslandActivity& activity) {
    const IslandModel::Size notch = model.notch();
    const double wing = IslandModel::wing;
    switch (model.mode()) {
    case IslandModel::Mode::collapsed:
        if (activity.kind == IslandActivity::Kind::none)
            return model.hasNotch() ? notch : IslandModel::Size{0, 0};
        return {notch.width + 2 * wing + 12, notch.height};
    case IslandModel::Mode::peek: {
        const bool second = model.notice() && model.notice()->secondTitle;
        const double base = second ? twoButtonPeekWidth : IslandModel::peekWidth;
        const double width = std::max(base, notch.width + 2 * wing) + 20;
        // The level row goes before a notice; a notice with a body grows to show it.
        double content = IslandModel::peekContent;
        if (!model.hud() && model.notice())
            content = NoticeRow::heightFor(*model.notice(), width - 2 * ear(IslandModel::Mode::peek));
        return {width, notch.height + content};
    }
    case IslandModel::Mode::expanded:
        return {IslandModel::expandedWidth + 28, notch.height + model.contentHeight()};
    }
    return notch;
}

double ear(IslandModel::Mode mode) {
    switch (mode) {
    case IslandModel::Mode::collapsed: return 6;
    case IslandModel::Mode::peek: return 10;
    case IslandModel::Mode::expanded: return 14;
    }
    return 6;
}

double radius(IslandModel::Mode mode) {
    switch (mode) {
    case IslandModel::Mode::collapsed: return 10;
    case IslandModel::Mode::peek: return 22;
    case IslandModel::Mode::expanded: return 30;
    }
    return 10;
}

} // namespace IslandLayout

} // namespace pelmora
