// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/StepOutcome.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The end of one run of a plan. Stored form: {"graphID": text, "status": text, "outcomes":
// {step id: outcome, …}, "finished": [step id, …]}; all four required.
struct GraphResult {
    // succeeded: every step succeeded (also a plan without steps); otherwise cancelled when the
    // run was cancelled; otherwise partial when a step succeeded; otherwise failed.
    enum class Status : std::uint8_t { succeeded, partial, failed, cancelled };

    std::string graphID;
    Status status = Status::succeeded;
    std::map<std::string, StepOutcome> outcomes;
    // The steps in the order their outcomes were settled; those that only got one because the
    // run ended without reaching them are left out.
    std::vector<std::string> finished;

    // The output of the step when it succeeded; nothing otherwise.
    std::optional<JSONValue> output(std::string_view step) const;

    JSONValue toJSON() const;
    static Result<GraphResult> fromJSON(const JSONValue& json);

    bool operator==(const GraphResult&) const = default;
    std::size_t hash() const;
};

std::string_view rawValue(GraphResult::Status status);
std::optional<GraphResult::Status> graphStatusFromText(std::string_view text);

} // namespace ostrel

template <> struct std::hash<ostrel::GraphResult> {
    std::size_t operator()(const ostrel::GraphResult& r) const noexcept { return r.hash(); }
};
