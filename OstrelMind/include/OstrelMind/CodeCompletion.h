// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/InfillBackend.h>

#include <Base/Clock.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace ostrel {

// Code completion on the best local code model of the registered backends: no router, no
// prompt, no usage record, no event. The conversation engine's infill is this call over its
// backends table.
class CodeCompletion {
public:
    CodeCompletion() = delete;

    struct Choice {
        std::shared_ptr<const InfillBackend> backend;
        ModelProfile profile;
    };

    // The first local profile with the highest quality above -1 among the infill models of the
    // backends that complete code, in the order given.
    static std::optional<Choice> choose(const std::vector<std::shared_ptr<const ModelBackend>>& backends);

    // Nothing when no backend offers a local code model; else the chosen model's fill, with
    // its title and the seconds it took. The backend's error passes unchanged: no retry, no
    // other model.
    static Result<std::optional<InfillAnswer>> infill(const std::vector<std::shared_ptr<const ModelBackend>>& backends,
                                                      const InfillRequest& request, std::stop_token stop = {},
                                                      const base::Clock& clock = base::SystemClock::shared());

    // The same over a table keyed by backend id, in the table's order.
    template <typename Table>
        requires requires(const Table& t) { t.begin()->second; }
    static Result<std::optional<InfillAnswer>> infill(const Table& backends, const InfillRequest& request,
                                                      std::stop_token stop = {},
                                                      const base::Clock& clock = base::SystemClock::shared())
    {
        std::vector<std::shared_ptr<const ModelBackend>> list;
        for (const auto& entry : backends)
            list.push_back(entry.second);
        return infill(list, request, std::move(stop), clock);
    }
};

} // namespace ostrel
