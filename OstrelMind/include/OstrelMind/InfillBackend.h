// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ModelBackend.h>

#include <OstrelCore/Result.h>
#include <OstrelRouter/ModelProfile.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// Code to complete between the text before and after the cursor.
struct InfillRequest {
    std::string prefix;
    std::string suffix;
    std::int64_t maxTokens = 0; // sent unchanged
    bool singleLine = false;    // end at the first line break

    bool operator==(const InfillRequest&) const = default;
    std::size_t hash() const;
};

// A completion and who made it.
struct InfillAnswer {
    std::string text;  // exactly as the model gave it
    std::string model; // the model's title
    double seconds = 0;

    bool operator==(const InfillAnswer&) const = default;
    std::size_t hash() const;
};

// A backend that also completes code (fill-in-the-middle).
class InfillBackend : public ModelBackend {
public:
    // The models that can complete code now; starts nothing, never fails.
    virtual std::vector<ModelProfile> infillModels() const = 0;
    // The text to insert between the request's prefix and suffix. A stop of `stop` ends the
    // request with cancelled.
    virtual Result<std::string> infill(const InfillRequest& request, const std::string& model,
                                       std::stop_token stop = {}) const = 0;
};

} // namespace ostrel

template <> struct std::hash<ostrel::InfillRequest> {
    std::size_t operator()(const ostrel::InfillRequest& r) const noexcept { return r.hash(); }
};
template <> struct std::hash<ostrel::InfillAnswer> {
    std::size_t operator()(const ostrel::InfillAnswer& a) const noexcept { return a.hash(); }
};
