// SPDX-License-Identifier: MIT
#include "assistant/MindBroker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmora {

namespace {

struct Answer {
    std::mutex mutex;
    std::condition_variable_any given;
    std::optional<ostrel::ConfirmationDecision> decision;
};

} // namespace

ostrel::ConfirmationDecision MindBroker::confirm(const ostrel::ConfirmationRequest& request, std::stop_token stop) {
    auto answer = std::make_shared<Answer>();
    Resume resume = [answer](ostrel::ConfirmationDecision decision) {
        {
            std::lock_guard lock(answer->mutex);
            if (answer->decision)
                return;
            answer->decision = decision;
        }
        answer->given.notify_all();
    };
    m_main.post([ask = m_ask, request, resume] {
        if (ask)
            ask(request, resume);
        else
            resume(ostrel::ConfirmationDecision::declined);
    });
    std::unique_lock lock(answer->mutex);
    answer->given.wait(lock, stop, [&] { return answer->decision.has_value(); });
    // The runtime has stopped waiting: what it does with a question nobody answered is its own.
    return answer->decision.value_or(ostrel::ConfirmationDecision::expired);
}

} // namespace pelmora
