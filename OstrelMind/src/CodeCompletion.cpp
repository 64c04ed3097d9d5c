// SPDX-License-Identifier: MIT
#include <OstrelMind/CodeCompletion.h>

#include <chrono>

namespace ostrel {

std::optional<CodeCompletion::Choice>
CodeCompletion::choose(const std::vector<std::shared_ptr<const ModelBackend>>& backends)
{
    std::optional<Choice> choice;
    for (const auto& backend : backends) {
        auto filler = std::dynamic_pointer_cast<const InfillBackend>(backend);
        if (!filler)
            continue;
        for (auto& profile : filler->infillModels()) {
            if (profile.locality != ModelProfile::Locality::local)
                continue;
            if (choice ? profile.quality > choice->profile.quality : profile.quality > -1)
                choice = Choice{filler, std::move(profile)};
        }
    }
    return choice;
}

Result<std::optional<InfillAnswer>> CodeCompletion::infill(const std::vector<std::shared_ptr<const ModelBackend>>& backends,
                                                           const InfillRequest& request, std::stop_token stop,
                                                           const base::Clock& clock)
{
    auto choice = choose(backends);
    if (!choice)
        return std::optional<InfillAnswer>();
    const base::MonoTime start = clock.monotonic();
    auto text = choice->backend->infill(request, choice->profile.model, std::move(stop));
    if (!text)
        return text.error();
    const std::chrono::duration<double> took = clock.monotonic() - start;
    return std::optional<InfillAnswer>(InfillAnswer{std::move(*text), choice->profile.title, took.count()});
}

} // namespace ostrel
