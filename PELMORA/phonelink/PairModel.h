// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudService.h"

#include "host/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// The flow of the pairing window: a new one-time link, its countdown, the confirmation of a
// phone that asks to join, and the answer. Main thread; every wait is a timer of the run loop or
// an answer of the service, and each new step (begin, allow, deny) makes the one before it moot.
class PairModel {
public:
    struct Phase {
        enum class Kind { loading, showing, confirm, done, failed, expired };
        Kind kind = Kind::loading;
        PairLink link;                                   // showing
        base::WallTime expires{};                        // showing
        std::optional<CloudService::PairRequest> request; // confirm
        std::string text;                                // done: the phone's name; failed: the message
    };

    static constexpr Duration pollEvery = std::chrono::milliseconds(400);
    static constexpr Duration closeAfter = std::chrono::milliseconds(2500);
    // Polls between two looks at the relay's devices.
    static constexpr unsigned refreshEvery = 5;

    // `close` closes the window; `copySecret` puts a text on the clipboard marked as a secret
    // that clipboard histories skip.
    PairModel(RunLoop& loop, CloudService& service, std::function<void()> close,
              std::function<void(const std::string&)> copySecret);
    ~PairModel();
    PairModel(const PairModel&) = delete;
    PairModel& operator=(const PairModel&) = delete;

    const Phase& phase() const { return m_phase; }
    bool copied() const { return m_copied; }
    // Runs after every change of the phase or of `copied`.
    std::function<void()> onChange;

    void begin();
    void stop();
    void allow(const CloudService::PairRequest& request);
    void deny(const CloudService::PairRequest& request);
    void copy(const PairLink& link);
    // The window was brought forward: a waiting request is confirmed at once.
    void confirmWaiting();

private:
    void set(Phase phase);
    void poll(std::uint64_t flow);

    RunLoop& m_loop;
    CloudService& m_service;
    std::function<void()> m_close;
    std::function<void(const std::string&)> m_copySecret;
    Phase m_phase;
    bool m_copied = false;
    std::uint64_t m_flow = 0; // the current step; older answers are dropped
    std::uint64_t m_refusedAtBegin = 0;
    std::size_t m_claimsAtBegin = 0;
    unsigned m_polls = 0;
    Timer m_timer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
