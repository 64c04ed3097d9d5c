// SPDX-License-Identifier: MIT
#include "agents/AgentStatus.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace pelmora {

void SurfaceUsage::add(const SurfaceUsage& other) {
    tokens = addCounts(tokens, other.tokens);
    cache = addCounts(cache, other.cache);
    code.add(other.code);
    if (other.last > last) {
        last = other.last;
        if (other.model)
            model = other.model;
    }
}

bool AgentChat::asksPermission() const {
    if (!waiting)
        return false;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(waitingFor.value_or(""));
    text.foldCase();
    icu::UnicodeString word = icu::UnicodeString::fromUTF8("permission");
    return text.indexOf(word) >= 0;
}

std::vector<AgentChat> AgentChat::ordered(std::vector<AgentChat> chats) {
    std::stable_sort(chats.begin(), chats.end(), [](const AgentChat& a, const AgentChat& b) {
        if (a.waiting != b.waiting)
            return a.waiting;
        if (a.working != b.working)
            return a.working;
        if (a.working)
            return a.since.value_or(kDistantFuture) < b.since.value_or(kDistantFuture);
        return a.last > b.last;
    });
    return chats;
}

} // namespace pelmora
