// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// The application's bus name without a bus: the claim answers what the test set, posts are
// recorded, and deliver() plays a notification that arrived from a process of this user.
class MemoryAppBus final : public AppBus {
public:
    explicit MemoryAppBus(Claim answer = Claim::owned) : m_answer(answer) {}

    Claim claim() override {
        ++m_claims;
        return m_answer;
    }
    bool held() override { return m_answer != Claim::unavailable; }
    bool post(std::string_view name, std::string_view object) override {
        m_posted.emplace_back(std::string(name), std::string(object));
        return m_answer == Claim::taken;
    }
    int observe(std::string name, Handler handler) override {
        const int id = m_nextId++;
        m_observers.emplace(id, std::make_pair(std::move(name), std::move(handler)));
        return id;
    }
    void unobserve(int id) override { m_observers.erase(id); }

    // Calls are handed to this bus's own handlers, as if another process of this user made
    // them; the answer counts only when the handler gives it before the call returns.
    std::optional<Fields> call(std::string_view name, const Fields& fields, std::chrono::milliseconds) override {
        m_called.emplace_back(std::string(name), fields);
        auto answer = std::make_shared<std::optional<std::optional<Fields>>>();
        if (!dispatch(std::string(name), fields, answer))
            return std::nullopt;
        return answer->value_or(std::nullopt);
    }
    int answer(std::string name, CallHandler handler) override {
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
            if (it->second.first == name) {
                m_handlers.erase(it);
                break;
            }
        const int id = m_nextId++;
        m_handlers.emplace(id, std::make_pair(std::move(name), std::move(handler)));
        return id;
    }
    void unanswer(int id) override { m_handlers.erase(id); }

    // Plays a call from another process of this user; `answered` hears its one answer (none
    // for a refusal). False when no handler takes the name.
    bool deliverCall(const std::string& name, const Fields& fields,
                     std::function<void(const std::optional<Fields>&)> answered,
                     std::optional<long> caller = std::nullopt) {
        for (const auto& [id, entry] : m_handlers)
            if (entry.first == name) {
                auto handler = entry.second;
                Reply reply(std::move(answered), caller);
                m_callers.push_back(reply.callerGoneSignal());
                handler(fields, std::move(reply));
                return true;
            }
        return false;
    }
    // The caller of the delivered call (0 the first) goes away, as a process that ended would.
    void callerLeaves(std::size_t call) {
        if (call < m_callers.size())
            m_callers[call]();
    }
    std::size_t deliveredCalls() const { return m_callers.size(); }
    std::size_t handlerCount() const { return m_handlers.size(); }
    const std::vector<std::pair<std::string, Fields>>& called() const { return m_called; }

    // Runs the observers of the name, in the order they were added; how many ran.
    int deliver(const std::string& name, const std::string& object) {
        std::vector<Handler> due;
        for (const auto& [id, entry] : m_observers)
            if (entry.first == name)
                due.push_back(entry.second);
        for (const auto& handler : due)
            handler(object);
        return static_cast<int>(due.size());
    }

    int claims() const { return m_claims; }
    std::size_t observerCount() const { return m_observers.size(); }
    const std::vector<std::pair<std::string, std::string>>& posted() const { return m_posted; }

private:
    bool dispatch(const std::string& name, const Fields& fields,
                  const std::shared_ptr<std::optional<std::optional<Fields>>>& answer) {
        return deliverCall(name, fields, [answer](const std::optional<Fields>& reply) { *answer = reply; });
    }

    Claim m_answer;
    int m_claims = 0;
    int m_nextId = 1;
    std::map<int, std::pair<std::string, Handler>> m_observers;
    std::vector<std::pair<std::string, std::string>> m_posted;
    std::map<int, std::pair<std::string, CallHandler>> m_handlers;
    std::vector<std::pair<std::string, Fields>> m_called;
    std::vector<std::function<void()>> m_callers;
};

} // namespace pelmora
