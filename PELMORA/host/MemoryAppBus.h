// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"

#include <map>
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
    Claim m_answer;
    int m_claims = 0;
    int m_nextId = 1;
    std::map<int, std::pair<std::string, Handler>> m_observers;
    std::vector<std::pair<std::string, std::string>> m_posted;
};

} // namespace pelmora
