// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelRouter/Sensitivity.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// What one request needs of a model.
struct RouteRequest {
    std::int64_t inputTokens = 0;  // everything sent to the model, estimated
    std::int64_t outputTokens = 0; // what the answer is expected to need
    double complexity = 0;         // 0 to 1; see NeuralRouter::complexity
    bool needsTools = false;
    bool needsVision = false;
    bool needsJSON = false; // carried for callers; routing does not read it
    Sensitivity sensitivity = Sensitivity::open;
    bool interactive = false; // a person waits for the answer
    std::string task;         // the kind of work; statistics are kept per model and task
    // The part of the input that must fit. When present the window must hold it plus 256 tokens,
    // and a model that cannot hold the whole input is scored as fitting only shortened.
    std::optional<std::int64_t> requiredInputTokens;

    bool operator==(const RouteRequest&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::RouteRequest> {
    std::size_t operator()(const ostrel::RouteRequest& r) const noexcept { return r.hash(); }
};
