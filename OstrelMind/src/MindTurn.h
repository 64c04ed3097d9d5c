// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/Mind.h>

#include <OstrelCore/Pulse.h>

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {

// One request while it runs: where its events go, how it is stopped, and what the attempts
// share.
struct Mind::Turn {
    MindRequest request;
    EventSink<MindEvent>& out;
    std::stop_token stop;
    std::optional<std::string> language;
    bool tainted = false;
    bool acted = false;
    std::chrono::duration<double> modelTime{0};

    void emit(MindEvent::Payload payload) { out.push(MindEvent{std::move(payload)}); }
    bool cancelled() const { return stop.stop_requested(); }
};

} // namespace ostrel
