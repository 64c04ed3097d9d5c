// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <OstrelCore/Confirmation.h>

#include <functional>

namespace pelmora {

// The assistant's consent broker: the runtime's question crosses to the main loop, where the
// host parks it until the person (or the end of its task, or the engine's stop) answers it.
// confirm waits for that answer, or gives up when the runtime stops waiting (its time limit or
// its caller's cancel). The answer callback runs at most once; later calls are ignored.
class MindBroker final : public ostrel::ConfirmationBroker {
public:
    using Resume = std::function<void(ostrel::ConfirmationDecision)>;
    // Runs on the main loop: hands the question to the host with the way to answer it.
    using Ask = std::function<void(const ostrel::ConfirmationRequest&, Resume)>;

    MindBroker(RunLoop& main, Ask ask) : m_main(main), m_ask(std::move(ask)) {}

    ostrel::ConfirmationDecision confirm(const ostrel::ConfirmationRequest& request, std::stop_token stop) override;

private:
    RunLoop& m_main;
    Ask m_ask;
};

} // namespace pelmora
