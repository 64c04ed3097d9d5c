// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace pelmora {

// The change callbacks of an observable model. An observer may add or remove observers
// while it is being told; one removed meanwhile is not called any more.
template <typename... Args> class Observers {
public:
    using Id = int;

    Id add(std::function<void(Args...)> observer) {
        m_list.emplace_back(m_next, std::move(observer));
        return m_next++;
    }
    void remove(Id id) {
        std::erase_if(m_list, [id](const auto& entry) { return entry.first == id; });
    }
    void notify(Args... args) const {
        const auto snapshot = m_list;
        for (const auto& entry : snapshot) {
            const Id id = entry.first;
            const bool present = std::any_of(m_list.begin(), m_list.end(),
                                             [id](const auto& other) { return other.first == id; });
            if (present)
                entry.second(args...);
        }
    }

private:
    std::vector<std::pair<Id, std::function<void(Args...)>>> m_list;
    Id m_next = 1;
};

} // namespace pelmora
