// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolName.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// How often a step's call is tried after failures that may go away.
// Stored form: {"maxAttempts": integer, "delay": number, "multiplier": number, "maxDelay": number};
// all four required. A stored policy is taken as it stands, without the clamp of the
// constructor: a stored maxAttempts of 0 or less means one attempt, 50 means up to 50.
struct RetryPolicy {
    std::int64_t maxAttempts = 1;
    double delay = 0.5;      // seconds before the second attempt
    double multiplier = 2;   // growth of each further wait
    double maxDelay = 8;     // seconds, the longest single wait

    constexpr RetryPolicy() = default;
    // maxAttempts is clamped into 1…10; the reals are kept as given.
    constexpr RetryPolicy(std::int64_t maxAttempts, double delay, double multiplier, double maxDelay)
        : maxAttempts(maxAttempts < 1 ? 1 : maxAttempts > 10 ? 10 : maxAttempts), delay(delay),
          multiplier(multiplier), maxDelay(maxDelay)
    {
    }

    static const RetryPolicy none;     // 1 attempt, 0.5, 2, 8
    static const RetryPolicy standard; // 3 attempts, 0.5, 2, 8

    // The wait after failed attempt n (from 1): min(delay × multiplier^(n−1), maxDelay) seconds.
    double wait(std::int64_t attempt) const;

    JSONValue toJSON() const;
    static Result<RetryPolicy> fromJSON(const JSONValue& json);

    bool operator==(const RetryPolicy&) const = default;
    std::size_t hash() const;
};

inline constexpr RetryPolicy RetryPolicy::none{1, 0.5, 2, 8};
inline constexpr RetryPolicy RetryPolicy::standard{3, 0.5, 2, 8};

// What a failed step means for the rest of the run.
enum class FailurePolicy : std::uint8_t {
    stop,           // no further step starts and calls under way are cancelled
    skipDependents, // the run goes on; steps that depend on this one are skipped
    ignore,         // the run goes on; dependents still run and read this step's output as null
};
std::string_view rawValue(FailurePolicy policy);
std::optional<FailurePolicy> failurePolicyFromText(std::string_view text);

// One tool call inside a plan. Stored form: {"id", "title", "tool", "arguments", "after",
// "retry", "onFailure", "when", "expect"}; "title", "when" and "expect" are left out when not
// set. Reading needs "id" and "tool"; every other member may be missing or null (title unset,
// arguments {}, after [], retry none, onFailure stop, when and expect unset).
struct Step {
    std::string id;
    std::optional<std::string> title;
    ToolName tool;
    JSONValue arguments = JSONObject{};
    std::vector<std::string> after;
    RetryPolicy retry; // RetryPolicy::none
    FailurePolicy onFailure = FailurePolicy::stop;
    // A reference name without braces; the step runs only when it looks up to a truthy value.
    std::optional<std::string> when;
    // When set, the tool's output value must satisfy it.
    std::optional<JSONSchema> expect;

    // The steps this one waits for: `after`, the steps its references point into and the step
    // its condition names. Not filtered: unknown ids, its own id or an empty id stay in.
    std::set<std::string> dependencies() const;

    JSONValue toJSON() const;
    static Result<Step> fromJSON(const JSONValue& json);

    bool operator==(const Step&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::RetryPolicy> {
    std::size_t operator()(const ostrel::RetryPolicy& p) const noexcept { return p.hash(); }
};
template <> struct std::hash<ostrel::Step> {
    std::size_t operator()(const ostrel::Step& s) const noexcept { return s.hash(); }
};
