// SPDX-License-Identifier: MIT
#include "island/AgentNotices.h"

#include "island/FeatureHub.h"
#include "island/PandaPhrases.h"

#include "agents/AgentHook.h"
#include "agents/AgentKind.h"
#include "agents/AgentWindows.h"

#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include "OstrelCore/JSONSchema.h"

#include "host/SoundTheme.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace pelmora {

namespace {

// Claude Code's tint.
QColor claudeTint() { return QColor::fromRgbF(0.85f, 0.47f, 0.34f); }

QColor tintOf(AgentKind kind) {
    const AgentTint tint = agentTint(kind);
    return QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue));
}

// The system sounds of the agents' notices, by the desktop sound theme's names.
constexpr std::string_view kAskSound = "message-new-instant";
constexpr std::string_view kDoneSound = "complete";
constexpr std::string_view kLimitSound = "dialog-warning";
// A chat that waits usually gets a permission request right after: its notice waits this long.
constexpr auto kWaitingDelay = std::chrono::milliseconds(800);
constexpr auto kRepostDelay = std::chrono::milliseconds(400);

bool containsInput(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("input") != std::string::npos;
}

// The texts present, joined with " · "; none when neither is.
std::optional<std::string> detailOf(const std::string& first, const std::string& second) {
    std::string joined = first;
    if (!second.empty())
        joined += (joined.empty() ? "" : " \u00B7 ") + second;
    if (joined.empty())
        return std::nullopt;
    return joined;
}

bool mentionsPermission(std::string message) {
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return message.find("permission") != std::string::npos;
}

} // namespace

void AgentNotices::agentAsks(const AgentApprovals::Pending& request) {
    const std::string& id = request.id;
    const std::string& session = request.session;
    IslandNotice notice("hand.raised.fill", claudeTint(), PandaPhrases::asks(AgentHook::title(request.tool)));
    notice.detail = detailOf(request.summary, request.project);
    // The summary is a command's first line, which could hide the rest: the row shows it whole.
    notice.body = request.command;
    notice.style = IslandNotice::Style::alert;
    notice.duration = 100;
    const auto deny = [alive = alive(), this, id] {
        if (!alive.expired())
            m_approvals.reply(id, "deny");
    };
    if (request.command && ostrel::characterCount(*request.command) >= AgentHook::kCommandLimit) {
        // The hook cut it: what would run cannot be shown, so it can only be refused here, and the
        // notice says it was cut where the text ends.
        notice.body = *request.command + "\u2026";
        notice.detail = detailOf(notice.detail.value_or(""), std::string(PandaPhrases::commandCut.text()));
        notice.actionTitle = std::string(PandaPhrases::deny.text());
        notice.action = deny;
        notice.actionRefuses = true;
    } else {
        notice.actionTitle = std::string(PandaPhrases::allow.text());
        notice.action = [alive = alive(), this, id] {
            if (!alive.expired())
                m_approvals.reply(id, "allow");
        };
        notice.secondTitle = std::string(PandaPhrases::deny.text());
        notice.second = deny;
    }
    notice.dismissed = [alive = alive(), this, id, session] {
        if (!alive.expired())
            askClosed(id, session);
    };
    if (m_hub.settings.islandPanda)
        notice.mascot = PandaMood::ask;
    notice.urgent = true;
    notice.key = "agent.ask." + id;
    const std::string waitingKey = "agent.wait.claude." + session;
    const bool replacing = !session.empty() && m_hub.island().has(waitingKey);
    if (!session.empty())
        m_pendingAsks[session].push_back(id);
    if (replacing) {
        if (m_hub.settings.island && m_hub.settings.islandNotices)
            m_hub.island().post(std::move(notice), waitingKey);
        else
            m_hub.notify(std::move(notice));
        return;
    }
    const bool speaks = mascotWillSpeak(notice);
    m_hub.notify(std::move(notice));
    chime(kAskSound, speaks);
}

void AgentNotices::askClosed(const std::string& id, const std::string& session) {
    const bool answered = m_approvals.wasAnswered(id);
    if (answered || !m_approvals.phoneAnswers) {
        m_approvals.reply(id, "ask");
    } else {
        m_hub.loop().after(AgentApprovals::kPhoneWindow, [alive = alive(), this, id] {
            if (!alive.expired())
                m_approvals.reply(id, "ask");
        });
    }
    forgetAsk(id, session);
    // Unanswered: the chat still waits, so its own notice comes back (unless another request
    // of the session is on screen).
    if (answered || session.empty() || m_pendingAsks.contains(session))
        return;
    for (const AgentChat& chat : m_hub.agents().status(AgentKind::claude).chats) {
        if (chat.id != session || !chat.waiting)
            continue;
        m_hub.loop().after(kRepostDelay, [alive = alive(), this, chat] {
            if (!alive.expired())
                chatWaits(AgentKind::claude, chat, true);
        });
        return;
    }
}

bool AgentNotices::mascotWillSpeak(const IslandNotice& notice) const {
    return notice.mascot && m_hub.settings.island && m_hub.settings.islandNotices && m_hub.pandaVoice().speaks();
}

void AgentNotices::chime(std::string_view sound, bool mascotSpeaks) {
    if (!m_hub.settings.agentChime || mascotSpeaks)
        return;
    const auto file = SoundTheme::find(sound);
    if (file.empty())
        return;
    if (auto clip = m_hub.sounds().load(file))
        clip->play();
}

void AgentNotices::agentFinished(const AgentFinish& finish) {
    if (!finish.limitHit && finish.duration < m_hub.settings.agentMinimumMinutes * 60)
        return;
    const std::string name(agentShortName(finish.kind));
    IslandNotice notice = finish.limitHit
                              ? IslandNotice("exclamationmark.octagon.fill", Palette::danger(), Phrases::agentLimit(name))
                              : IslandNotice("checkmark.seal.fill", tintOf(finish.kind), Phrases::agentDone(name));
    std::string detail = finish.project.value_or("");
    detail += (detail.empty() ? "" : " \u00B7 ") + Say::duration(finish.duration);
    notice.detail = detail;
    notice.style = finish.limitHit ? IslandNotice::Style::warning : IslandNotice::Style::success;
    notice.duration = 6;
    if (m_hub.settings.islandPanda)
        notice.mascot = finish.limitHit ? PandaMood::limit : PandaMood::done;
    const bool speaks = mascotWillSpeak(notice);
    m_hub.notify(std::move(notice));
    chime(finish.limitHit ? kLimitSound : kDoneSound, speaks);
    // The finish goes on to the automations, which fire their agent triggers.
    if (m_hub.onAgentFinished)
        m_hub.onAgentFinished(finish);
}

void AgentNotices::agentStarted(const AgentStatus& status) {
    IslandNotice notice(std::string(agentSymbol(status.kind)), tintOf(status.kind),
                        Phrases::agentWorking(agentShortName(status.kind)));
    std::vector<std::string> parts;
    if (status.project)
        parts.push_back(*status.project);
    if (status.model)
        parts.push_back(*status.model);
    if (status.effort)
        parts.emplace_back(title(*status.effort));
    std::string detail;
    for (const std::string& part : parts)
        detail += (detail.empty() ? "" : " \u00B7 ") + part;
    if (!detail.empty())
        notice.detail = detail;
    notice.style = IslandNotice::Style::info;
    notice.duration = 2.8;
    if (m_hub.settings.islandPanda)
        notice.mascot = PandaMood::working;
    m_hub.notify(std::move(notice));
}

void AgentNotices::chatWaits(AgentKind kind, const AgentChat& chat, bool quiet) {
    if (!m_hub.settings.islandAgents)
        return;
    const std::string key = "agent.wait." + std::string(rawValue(kind)) + "." + chat.id;
    const bool delayed = !quiet && kind == AgentKind::claude && (m_hub.settings.agentApprovals || m_hub.settings.agentAutoAllow);
    auto show = [alive = alive(), this, kind, id = chat.id, key, quiet] {
        if (alive.expired() || m_pendingAsks.contains(id))
            return;
        std::optional<AgentChat> waiting;
        for (const AgentChat& c : m_hub.agents().status(kind).chats)
            if (c.id == id && c.waiting) {
                waiting = c;
                break;
            }
        if (!waiting)
            return;
        const std::string name = kind == AgentKind::claude ? "Claude" : std::string(agentShortName(kind));
        std::string title;
        if (waiting->asksPermission())
            title = PandaPhrases::wantsPermission(name);
        else if (waiting->waitingFor && containsInput(*waiting->waitingFor))
            title = PandaPhrases::hasQuestion(name);
        else
            title = PandaPhrases::waitsForYou(name);
        IslandNotice notice("hand.raised.fill", tintOf(kind), title);
        std::string detail = waiting->title.value_or("");
        if (waiting->project && *waiting->project != detail)
            detail += (detail.empty() ? "" : " \u00B7 ") + *waiting->project;
        if (!detail.empty())
            notice.detail = detail;
        notice.style = IslandNotice::Style::alert;
        notice.duration = 600;
        notice.actionTitle = std::string(PandaPhrases::show.text());
        notice.action = [chat = *waiting, kind] { AgentWindows::focus(chat, kind); };
        if (m_hub.settings.islandPanda)
            notice.mascot = PandaMood::ask;
        notice.urgent = true;
        notice.key = key;
        const bool held = m_hub.island().has(key);
        const bool speaks = mascotWillSpeak(notice);
        m_hub.notify(std::move(notice));
        if (!held && !quiet)
            chime(kAskSound, speaks);
    };
    if (delayed)
        m_hub.loop().after(kWaitingDelay, std::move(show));
    else
        show();
}

void AgentNotices::chatAnswered(AgentKind kind, const AgentChat& chat) {
    if (auto asks = m_pendingAsks.find(chat.id); asks != m_pendingAsks.end()) {
        const std::vector<std::string> ids = std::move(asks->second);
        m_pendingAsks.erase(asks);
        for (const std::string& id : ids) {
            m_approvals.reply(id, "ask");
            m_hub.island().withdraw("agent.ask." + id);
        }
    }
    std::vector<std::string> pending;
    for (const auto& [id, request] : m_approvals.pending())
        if (request.session == chat.id)
            pending.push_back(id);
    for (const std::string& id : pending)
        m_approvals.reply(id, "ask");
    m_hub.island().withdraw("agent.wait." + std::string(rawValue(kind)) + "." + chat.id);
}

void AgentNotices::forgetAsk(const std::string& id, const std::string& session) {
    const auto entry = m_pendingAsks.find(session);
    if (entry == m_pendingAsks.end())
        return;
    std::erase(entry->second, id);
    if (entry->second.empty())
        m_pendingAsks.erase(entry);
}

void AgentNotices::answeredFromPhone(const AgentApprovals::Pending& request, bool allowed) {
    // A toast leaves by itself; the island's notice is taken away.
    m_hub.island().withdraw("agent.ask." + request.id);
    forgetAsk(request.id, request.session);
    IslandNotice notice("iphone", claudeTint(), std::string(allowed ? PandaPhrases::allowedFromPhone.text() : PandaPhrases::declinedFromPhone.text()));
    notice.detail = detailOf(request.summary, request.project);
    notice.style = allowed ? IslandNotice::Style::success : IslandNotice::Style::info;
    notice.duration = 6;
    if (m_hub.settings.islandPanda)
        notice.mascot = allowed ? PandaMood::done : PandaMood::hello;
    m_hub.notify(std::move(notice));
}

void AgentNotices::answeredElsewhere(const AgentApprovals::Pending& request) {
    m_hub.island().withdraw("agent.ask." + request.id);
    forgetAsk(request.id, request.session);
    IslandNotice notice("checkmark.circle.fill", claudeTint(), std::string(PandaPhrases::answeredElsewhere.text()));
    notice.detail = detailOf(request.summary, request.project);
    notice.duration = 4;
    if (m_hub.settings.islandPanda)
        notice.mascot = PandaMood::hello;
    m_hub.notify(std::move(notice));
}

void AgentNotices::agentAllowedItself(const AgentApprovals::Pending& request) {
    // Goes to the island alone: no toast, no haptics, no mood rule.
    if (!(m_hub.settings.island && m_hub.settings.islandNotices) || !m_hub.noticesShow())
        return;
    IslandNotice notice("checkmark.shield.fill", claudeTint(), PandaPhrases::allowedItself(AgentHook::title(request.tool)));
    notice.detail = detailOf(request.summary, request.project);
    notice.style = IslandNotice::Style::info;
    notice.duration = 2.5;
    if (m_hub.settings.islandPanda)
        notice.mascot = PandaMood::working;
    notice.key = "agent.auto";
    m_hub.island().post(std::move(notice));
}

void AgentNotices::agentNeedsYou(const std::string& message, const std::string& project) {
    if (mentionsPermission(message))
        return;
    IslandNotice notice("bubble.left.fill", claudeTint(), std::string(PandaPhrases::waiting.text()));
    notice.detail = detailOf(message, project);
    notice.style = IslandNotice::Style::info;
    notice.duration = 7;
    if (m_hub.settings.islandPanda)
        notice.mascot = PandaMood::ask;
    m_hub.notify(std::move(notice));
}

} // namespace pelmora
