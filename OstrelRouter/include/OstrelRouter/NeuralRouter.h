// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelRouter/ModelProfile.h>
#include <OstrelRouter/ResourceState.h>
#include <OstrelRouter/RouteDecision.h>
#include <OstrelRouter/RouteRequest.h>
#include <OstrelRouter/RouterPolicy.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/SerialExecutor.h>

#include <Base/Clock.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Picks the model that answers a request. Every offered model is either rejected with one fixed
// English reason or scored on how its quality fits the request's difficulty, speed, price, where
// the data goes and what it costs the battery, weighted by the routing mode. It learns per model
// and task from outcomes (kept in a small JSON file, 0600, replaced whole) and rests a model that
// has just failed with a passing fault.
//
// Thread-safe: route, learned and record run on the object's serial executor, one at a time and
// in the order of call. Nothing fails; file problems are absorbed. A stats file that does not
// decode is set aside under a dated name and replaced by the next record.
class NeuralRouter {
public:
    // What has been learned about one model doing one task.
    struct Stats {
        double success = 0.9; // moving average of outcomes, 1 success and 0 failure
        double speed = 1.0;   // moving average of expected over actual seconds
        std::int64_t samples = 0;

        JSONValue toJSON() const;
        static Result<Stats> fromJSON(const JSONValue& json);

        bool operator==(const Stats&) const = default;
        std::size_t hash() const;
    };

    // Reads the stats file when one is given. `clock` dates a damaged file that is set aside.
    explicit NeuralRouter(std::optional<std::filesystem::path> statsFile = std::nullopt,
                          const base::Clock& clock = base::SystemClock::shared());
    ~NeuralRouter();
    NeuralRouter(const NeuralRouter&) = delete;
    NeuralRouter& operator=(const NeuralRouter&) = delete;

    // Two of the reasons a model is rejected for, which the person can change in the settings.
    static constexpr std::string_view cloudSwitchedOff = "cloud models are switched off";
    static constexpr std::string_view personalStaysHere = "personal data stays on this computer";

    // Ranks the models (stable: equal scores keep the given order) and rejects the rest; a later
    // profile with an id already rejected replaces that rejection.
    RouteDecision route(const RouteRequest& request, const std::vector<ModelProfile>& models,
                        const ResourceState& resources, const RouterPolicy& policy, base::WallTime now);
    // The statistics of the model for the task; none before the first outcome is recorded.
    std::optional<Stats> learned(const std::string& model, const std::string& task);
    // Learns from one outcome and saves the statistics. A transient failure rests the model for
    // 20 s, doubling with each further one up to 300 s; a success ends the rest.
    void record(const std::string& model, const std::string& task, bool succeeded, std::optional<double> seconds,
                std::optional<double> expectedSeconds, bool transient, base::WallTime now);

    // How demanding a request is, from 0.05 to 0.95: the words of the prompt (English and
    // Russian), pasted error output, the files it names, its length, the attached characters and
    // the number of tools offered. Reads no state; any thread.
    static double complexity(std::string_view prompt, std::int64_t attachedCharacters, std::int64_t tools);
    // The number of distinct file names with a known source extension that the text mentions.
    static std::int64_t files(std::string_view text);

    // The key of a model's statistics for a task: "<model>|<task>".
    static std::string key(std::string_view model, std::string_view task);

private:
    struct Rest {
        base::WallTime until;
        std::int64_t failures = 0; // passing failures since the model last succeeded
    };

    template <typename Body>
    auto serially(Body body) -> decltype(body())
    {
        return m_executor.runAndWait(std::move(body));
    }

    static std::optional<std::string> rejection(const ModelProfile& profile, const RouteRequest& request,
                                                const ResourceState& resources, const RouterPolicy& policy);
    RouteDecision::Candidate score(const ModelProfile& profile, const RouteRequest& request,
                                   const ResourceState& resources, const RouterPolicy& policy) const;
    void save() const;

    std::map<std::string, Stats> m_stats;
    std::map<std::string, Rest> m_resting; // by model id; never saved
    const std::optional<std::filesystem::path> m_file;
    SerialExecutor m_executor{"ostrel-router"}; // last: drained before the maps go
};

} // namespace ostrel

template <> struct std::hash<ostrel::NeuralRouter::Stats> {
    std::size_t operator()(const ostrel::NeuralRouter::Stats& s) const noexcept { return s.hash(); }
};
