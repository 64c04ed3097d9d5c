// SPDX-License-Identifier: MIT
#include <OstrelRouter/NeuralRouter.h>

#include "Hashing.h"

#include <OstrelCore/SavedFile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace ostrel {

using routerhash::mix;

namespace {

constexpr std::string_view restingReason = "resting: it failed a moment ago";

// What a model that has never done the task counts as.
constexpr NeuralRouter::Stats unseen{0.9, 1.0, 0};

struct Weights {
    double fit, speed, cost, privacy, energy;
};

// By the mode's index in RouterPolicy::allModes.
constexpr std::array<Weights, 4> modeWeights{{
    {0.3, 0.15, 0.1, 0.3, 0.15},
    {0.3, 0.15, 0.1, 0.3, 0.15},
    {0.4, 0.2, 0.15, 0.15, 0.1},
    {0.62, 0.13, 0.05, 0.1, 0.1},
}};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

double requestCost(const ModelProfile& profile, const RouteRequest& request)
{
    return (static_cast<double>(request.inputTokens) * profile.inputCost
            + static_cast<double>(request.outputTokens) * profile.outputCost)
         / 1'000'000;
}

// Four decimals with a point whatever the process's locale.
std::string dollars(double amount)
{
    std::array<char, 512> buffer{}; // room for the largest double in fixed notation
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount, std::chars_format::fixed, 4);
    if (error != std::errc())
        return "?";
    return std::string(buffer.data(), end);
}

// A score that is not a number ranks last instead of upsetting the sort.
double rankKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

// The stats file: one member per statistics key.
struct StatsFile {
    std::map<std::string, NeuralRouter::Stats> stats;

    static Result<StatsFile> fromJSON(const JSONValue& json)
    {
        const JSONObject* object = json.asObject();
        if (!object)
            return OstrelError::invalidValue("the router's statistics are not a JSON object");
        StatsFile file;
        for (const auto& [key, value] : *object) {
            auto stats = NeuralRouter::Stats::fromJSON(value);
            if (!stats)
                return stats.error();
            file.stats.emplace(key, *stats);
        }
        return file;
    }
};

} // namespace

JSONValue NeuralRouter::Stats::toJSON() const
{
    return JSONObject{{"success", success}, {"speed", speed}, {"samples", samples}};
}

Result<NeuralRouter::Stats> NeuralRouter::Stats::fromJSON(const JSONValue& json)
{
    auto success = json["success"].asNumber();
    auto speed = json["speed"].asNumber();
    auto samples = json["samples"].asInt();
    if (!success || !speed || !samples)
        return OstrelError::invalidValue("router statistics need \"success\", \"speed\" and a whole \"samples\"");
    return Stats{*success, *speed, *samples};
}

std::size_t NeuralRouter::Stats::hash() const
{
    std::size_t seed = 0;
    mix(seed, routerhash::real(success));
    mix(seed, routerhash::real(speed));
    mix(seed, std::hash<std::int64_t>{}(samples));
    return seed;
}

NeuralRouter::NeuralRouter(std::optional<std::filesystem::path> statsFile, const base::Clock& clock)
    : m_file(std::move(statsFile))
{
    if (auto loaded = SavedFile::load<StatsFile>(m_file, clock))
        m_stats = std::move(loaded->stats);
}

NeuralRouter::~NeuralRouter() = default;

std::string NeuralRouter::key(std::string_view model, std::string_view task)
{
    std::string out;
    out.reserve(model.size() + 1 + task.size());
    out.append(model).append("|").append(task);
    return out;
}

std::optional<std::string> NeuralRouter::rejection(const ModelProfile& profile, const RouteRequest& request,
                                                   const ResourceState& resources, const RouterPolicy& policy)
{
    if (request.needsTools && !profile.tools)
        return "can't use tools";
    if (request.needsVision && !profile.vision)
        return "can't see images";
    const std::int64_t window = request.requiredInputTokens ? saturatingAdd(*request.requiredInputTokens, 256)
                                                            : saturatingAdd(request.inputTokens, request.outputTokens);
    if (profile.contextTokens < window)
        return "the request doesn't fit its context";
    if (profile.locality == ModelProfile::Locality::cloud) {
        if (!resources.online)
            return "no internet connection";
        if (policy.mode == RouterPolicy::Mode::localOnly)
            return std::string(cloudSwitchedOff);
        if (request.sensitivity == Sensitivity::secret)
            return "secret data stays on this computer";
        if (request.sensitivity == Sensitivity::personal && !policy.allowPersonalToCloud)
            return std::string(personalStaysHere);
        if (requestCost(profile, request) > policy.maxCostPerRequest)
            return "over the cost limit";
        return std::nullopt;
    }
    const bool tooHot = resources.thermal == ResourceState::Thermal::critical;
    if (resources.loadedModels.contains(profile.id))
        return tooHot ? std::optional<std::string>("the computer is too hot") : std::nullopt;
    if (profile.memoryGB > 0.85 * resources.availableMemoryGB)
        return "not enough free memory";
    if (tooHot)
        return "the computer is too hot";
    if (profile.memoryGB > 0.6 * resources.totalMemoryGB)
        return "too large for this computer";
    return std::nullopt;
}

RouteDecision::Candidate NeuralRouter::score(const ModelProfile& profile, const RouteRequest& request,
                                             const ResourceState& resources, const RouterPolicy& policy) const
{
    const bool local = profile.locality == ModelProfile::Locality::local;
    const bool loaded = resources.loadedModels.contains(profile.id);
    const auto found = m_stats.find(key(profile.id, request.task));
    const Stats stats = found != m_stats.end() ? found->second : unseen;
    std::vector<std::string> reasons;

    const double gap = profile.quality - request.complexity;
    double fit = gap >= 0 ? 1 - 0.3 * gap : 1 + 2.2 * gap;
    if (fit < 0)
        fit = 0;
    if (gap < -0.1)
        reasons.emplace_back("may be too weak for this task");

    // The answer's share of the window, as the model will be asked for it.
    const std::int64_t cap = std::min(profile.contextTokens / 2, profile.maxOutputTokens);
    const std::int64_t budget = cap > 255 ? std::min(cap, request.outputTokens)
                                          : std::min<std::int64_t>(request.outputTokens, 256);
    if (request.requiredInputTokens) {
        const double window = static_cast<double>(std::max<std::int64_t>(profile.contextTokens, 1));
        const double ratio = (static_cast<double>(request.inputTokens) + static_cast<double>(budget)) / window;
        if (ratio > 1) {
            fit *= std::max(1 - 0.5 * (ratio - 1), 0.55);
            reasons.emplace_back("fits only shortened");
        }
    }

    const double perToken = profile.tokensPerSecond > 1 ? profile.tokensPerSecond : 1;
    double seconds = profile.firstToken + static_cast<double>(request.inputTokens) / profile.readSpeed()
                   + static_cast<double>(request.outputTokens) / perToken;
    if (local) {
        if (!loaded)
            seconds += profile.loadSeconds;
        if (resources.cpuLoad >= 0.5)
            seconds *= resources.cpuLoad + 0.5;
        if (resources.thermal == ResourceState::Thermal::serious)
            seconds *= 1.5;
    }
    const double estimatedSeconds = stats.speed >= 0.25 ? seconds / stats.speed : seconds * 4;
    const double timeScale = request.interactive ? 4 : 20;
    const double cost = requestCost(profile, request);

    const double privacy = local ? 1.0 : request.sensitivity == Sensitivity::open ? 0.6 : 0.25;
    double energy = 0.9;
    if (local) {
        if (resources.lowPowerMode)
            energy = 0.2;
        else if (!resources.onBattery)
            energy = 1.0;
        else if (resources.batteryLevel && *resources.batteryLevel < 0.25)
            energy = 0.2;
        else
            energy = 0.6;
    }

    const Weights& w = modeWeights[static_cast<std::size_t>(policy.mode)];
    const double sum = w.fit * fit + w.speed * (1 / (1 + estimatedSeconds / timeScale))
                     + w.cost * (1 / (1 + cost / 0.01)) + w.privacy * privacy + w.energy * energy;

    if (local) {
        reasons.emplace_back(loaded ? "on this computer, already loaded" : "on this computer");
        if (!resources.online)
            reasons.emplace_back("works offline");
        if (resources.saving())
            reasons.emplace_back("costs battery");
    } else {
        reasons.push_back("cloud, about $" + dollars(cost));
        if (request.sensitivity == Sensitivity::open)
            reasons.emplace_back("nothing personal is sent");
    }
    if (stats.samples >= 3)
        reasons.push_back("worked " + std::to_string(static_cast<long long>(std::trunc(stats.success * 100)))
                          + "% of the time");

    return RouteDecision::Candidate{profile, (0.5 + 0.5 * stats.success) * sum, std::move(reasons), estimatedSeconds,
                                    cost};
}

RouteDecision NeuralRouter::route(const RouteRequest& request, const std::vector<ModelProfile>& models,
                                  const ResourceState& resources, const RouterPolicy& policy, base::WallTime now)
{
    return serially([&] {
        RouteDecision decision;
        for (const ModelProfile& profile : models) {
            if (auto reason = rejection(profile, request, resources, policy)) {
                decision.rejected.insert_or_assign(profile.id, std::move(*reason));
                continue;
            }
            RouteDecision::Candidate candidate = score(profile, request, resources, policy);
            const auto rest = m_resting.find(profile.id);
            if (rest != m_resting.end() && rest->second.until > now) {
                candidate.score *= 0.2;
                candidate.reasons.insert(candidate.reasons.begin(), std::string(restingReason));
            }
            decision.ranked.push_back(std::move(candidate));
        }
        std::stable_sort(decision.ranked.begin(), decision.ranked.end(),
                         [](const auto& a, const auto& b) { return rankKey(a.score) > rankKey(b.score); });
        return decision;
    });
}

std::optional<NeuralRouter::Stats> NeuralRouter::learned(const std::string& model, const std::string& task)
{
    return serially([&]() -> std::optional<Stats> {
        const auto found = m_stats.find(key(model, task));
        if (found == m_stats.end())
            return std::nullopt;
        return found->second;
    });
}

void NeuralRouter::record(const std::string& model, const std::string& task, bool succeeded,
                          std::optional<double> seconds, std::optional<double> expectedSeconds, bool transient,
                          base::WallTime now)
{
    serially([&] {
        if (succeeded) {
            m_resting.erase(model);
        } else if (transient) {
            Rest& rest = m_resting[model];
            const double wait = std::min(std::ldexp(20.0, static_cast<int>(std::min<std::int64_t>(rest.failures, 64))), 300.0);
            rest.until = now + std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(wait));
            rest.failures = saturatingAdd(rest.failures, 1);
        }

        const std::string statsKey = key(model, task);
        const auto found = m_stats.find(statsKey);
        Stats stats = found != m_stats.end() ? found->second : unseen;
        const double rate = stats.samples < 10 ? 0.3 : 0.1;
        // A duration that is not a number says nothing about speed.
        if (seconds && expectedSeconds && std::isfinite(*seconds) && std::isfinite(*expectedSeconds)
            && *expectedSeconds > 0) {
            const double ratio = std::clamp(*expectedSeconds / std::max(*seconds, 0.05), 0.25, 4.0);
            stats.speed += rate * (ratio - stats.speed);
        }
        stats.success += rate * ((succeeded ? 1.0 : 0.0) - stats.success);
        stats.samples = saturatingAdd(stats.samples, 1);
        m_stats.insert_or_assign(statsKey, stats);
        save();
    });
}

void NeuralRouter::save() const
{
    if (!m_file)
        return;
    JSONObject out;
    for (const auto& [statsKey, stats] : m_stats)
        out.set(statsKey, stats.toJSON());
    // A write that fails keeps the statistics in memory; the next record tries again.
    (void)SavedFile::save(*m_file, out, 0600);
}

} // namespace ostrel
