// SPDX-License-Identifier: MIT
#include "agents/AgentApprovals.h"

#include "agents/AgentHookNote.h"
#include "agents/AgentRisk.h"

#include "Base/Crypto.h"
#include "OstrelCore/JSONSchema.h"

#include <array>

namespace pelmora {

namespace {

// Most characters taken of each text a hook sends; a longer text is cut.
constexpr std::size_t kToolLimit = 200;
constexpr std::size_t kSummaryLimit = 4000;
constexpr std::size_t kNameLimit = 1024;
constexpr std::size_t kPathLimit = 4096;
constexpr std::size_t kCommandLimit = 4000;
constexpr std::size_t kChangeLimit = 6000;
constexpr std::size_t kDetailLimit = 2000;
constexpr std::size_t kPromptLimit = 400;
constexpr std::size_t kMessageLimit = 12000;

std::string cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, ostrel::characterPrefix(text, limit)));
}

std::optional<std::string> field(const AppBus::Fields& fields, const std::string& key, std::size_t limit) {
    const auto found = fields.find(key);
    if (found == fields.end())
        return std::nullopt;
    return cut(found->second, limit);
}

std::string text(const AppBus::Fields& fields, const std::string& key, std::size_t limit) {
    return field(fields, key, limit).value_or(std::string());
}

// A fresh request id: a random UUID in upper-case hexadecimal.
std::string freshId() {
    std::array<std::uint8_t, 16> b{};
    if (auto bytes = base::crypto::randomBytes(16); bytes && bytes->size() == 16)
        std::copy(bytes->begin(), bytes->end(), b.begin());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += kHex[b[i] >> 4];
        id += kHex[b[i] & 0x0F];
    }
    return id;
}

std::string trimmed(std::string_view words) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!words.empty() && blank(words.front()))
        words.remove_prefix(1);
    while (!words.empty() && blank(words.back()))
        words.remove_suffix(1);
    return std::string(words);
}

} // namespace

AgentApprovals::AgentApprovals(RunLoop& loop, AppBus* bus, Callbacks callbacks)
    : m_loop(loop), m_bus(bus), m_callbacks(std::move(callbacks)) {}

AgentApprovals::~AgentApprovals() {
    if (m_bus)
        for (int id : m_handlers)
            m_bus->unanswer(id);
}

AgentApprovals::Pending AgentApprovals::requestFrom(const AppBus::Fields& fields, std::string id, base::WallTime now) {
    Pending request;
    request.id = std::move(id);
    if (auto tool = field(fields, "tool", kToolLimit))
        request.tool = *tool;
    request.summary = text(fields, "summary", kSummaryLimit);
    request.project = text(fields, "project", kNameLimit);
    request.session = text(fields, "session", kNameLimit);
    request.cwd = text(fields, "cwd", kPathLimit);
    request.command = field(fields, "command", kCommandLimit);
    request.file = field(fields, "file", kPathLimit);
    request.change = field(fields, "change", kChangeLimit);
    request.detail = field(fields, "detail", kDetailLimit);
    request.date = now;
    return request;
}

void AgentApprovals::start() {
    if (!m_handlers.empty() || !m_bus)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_handlers.push_back(m_bus->answer(std::string(AgentHookNote::permission),
                                       [alive, this](const AppBus::Fields& fields, AppBus::Reply answer) {
                                           if (alive.expired())
                                               return answer.decline();
                                           permission(fields, std::move(answer));
                                       }));
    m_handlers.push_back(m_bus->answer(std::string(AgentHookNote::attention),
                                       [alive, this](const AppBus::Fields& fields, AppBus::Reply answer) {
                                           answer.answer({});
                                           if (!alive.expired() && m_callbacks.needsYou)
                                               m_callbacks.needsYou(text(fields, "message", kMessageLimit),
                                                                    text(fields, "project", kNameLimit));
                                       }));
    m_handlers.push_back(m_bus->answer(std::string(AgentHookNote::prompt),
                                       [alive, this](const AppBus::Fields& fields, AppBus::Reply answer) {
                                           answer.answer({});
                                           if (!alive.expired() && m_callbacks.prompted)
                                               m_callbacks.prompted(text(fields, "session", kNameLimit),
                                                                    text(fields, "cwd", kPathLimit),
                                                                    text(fields, "prompt", kPromptLimit));
                                       }));
    m_handlers.push_back(m_bus->answer(std::string(AgentHookNote::stop),
                                       [alive, this](const AppBus::Fields& fields, AppBus::Reply answer) {
                                           answer.answer({});
                                           if (!alive.expired() && m_callbacks.stopped)
                                               m_callbacks.stopped(text(fields, "session", kNameLimit),
                                                                   text(fields, "cwd", kPathLimit),
                                                                   text(fields, "message", kMessageLimit));
                                       }));
}

void AgentApprovals::permission(const AppBus::Fields& fields, AppBus::Reply answer) {
    // The id is made here, so no caller can pick one that another request already has.
    opened(requestFrom(fields, freshId(), m_loop.now()), std::move(answer));
}

void AgentApprovals::opened(Pending request, AppBus::Reply answer) {
    const std::string id = request.id;
    answer.whenCallerGone([alive = std::weak_ptr<int>(m_alive), this, id] {
        if (!alive.expired())
            hookGone(id);
    });
    m_waiting.insert_or_assign(id, std::move(answer));
    const Rules rules = m_callbacks.rules ? m_callbacks.rules() : Rules{};
    if (rules.autoAllow && (rules.autoAllowRisky || !AgentRisk::isRisky(request.tool, request.command, request.file, request.cwd))) {
        reply(id, "allow");
        if (m_callbacks.allowedItself)
            m_callbacks.allowedItself(request);
        return;
    }
    if (rules.approvals) {
        m_pending.insert_or_assign(id, request);
        if (m_callbacks.changed)
            m_callbacks.changed(id);
        if (m_callbacks.asks)
            m_callbacks.asks(request);
        return;
    }
    reply(id, "ask");
}

void AgentApprovals::reply(const std::string& id, const std::string& decision, const std::optional<std::string>& message) {
    if (m_answered.contains(id))
        return;
    m_answered.insert(id);
    if (auto waiting = m_waiting.find(id); waiting != m_waiting.end()) {
        AppBus::Fields answer{{"decision", decision}};
        if (message && !message->empty())
            answer.emplace("message", *message);
        const AppBus::Reply hook = waiting->second;
        m_waiting.erase(waiting);
        hook.answer(answer);
    }
    if (m_pending.erase(id) && m_callbacks.changed)
        m_callbacks.changed(id);
}

void AgentApprovals::hookGone(const std::string& id) {
    if (m_answered.contains(id))
        return;
    m_answered.insert(id);
    m_waiting.erase(id);
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    const Pending request = found->second;
    m_pending.erase(found);
    if (m_callbacks.changed)
        m_callbacks.changed(id);
    if (m_callbacks.answeredElsewhere)
        m_callbacks.answeredElsewhere(request);
}

bool AgentApprovals::answerFromPhone(const std::string& id, const std::string& choice,
                                     const std::optional<std::string>& words) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end() || m_answered.contains(id))
        return false;
    if (m_loop.now() - found->second.date >= kPhoneLimit)
        return false;
    const Pending request = found->second;
    bool allowed = false;
    if (choice == "deny") {
        const std::string said = trimmed(words.value_or(std::string()));
        reply(id, "deny",
              said.empty() ? std::string("Declined from the person's iPhone.")
                           : "The person answered from their iPhone instead: " + said);
    } else if (choice == "allow" && phoneAnswers == "all") {
        reply(id, "allow");
        allowed = true;
    } else {
        return false;
    }
    if (m_callbacks.answeredFromPhone)
        m_callbacks.answeredFromPhone(request, allowed);
    return true;
}

} // namespace pelmora
