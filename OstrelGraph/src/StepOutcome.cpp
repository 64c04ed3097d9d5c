// SPDX-License-Identifier: MIT
#include "Decoding.h"

#include <OstrelGraph/StepOutcome.h>

#include <array>
#include <functional>

namespace ostrel {

using decoding::hashMix;
using decoding::missing;
using decoding::mistyped;
using decoding::present;

namespace {

constexpr std::array<const char*, 4> caseKeys{"succeeded", "failed", "skipped", "cancelled"};

} // namespace

StepOutcome StepOutcome::succeeded(JSONValue output, std::optional<std::string> summary, bool untrusted)
{
    return StepOutcome(Succeeded{std::move(output), std::move(summary), untrusted});
}

StepOutcome StepOutcome::failed(std::string error, bool security)
{
    return StepOutcome(Failed{std::move(error), security});
}

StepOutcome StepOutcome::skipped(std::string reason) { return StepOutcome(Skipped{std::move(reason)}); }

StepOutcome StepOutcome::cancelled() { return StepOutcome(Cancelled{}); }

const JSONValue* StepOutcome::output() const
{
    const Succeeded* success = std::get_if<Succeeded>(&m_case);
    return success ? &success->output : nullptr;
}

JSONValue StepOutcome::toJSON() const
{
    JSONObject inner;
    if (const auto* success = std::get_if<Succeeded>(&m_case)) {
        inner.set("output", success->output);
        if (success->summary)
            inner.set("summary", *success->summary);
        if (success->untrusted)
            inner.set("untrusted", true);
    } else if (const auto* failure = std::get_if<Failed>(&m_case)) {
        inner.set("error", failure->error);
        inner.set("security", failure->security);
    } else if (const auto* skip = std::get_if<Skipped>(&m_case)) {
        inner.set("reason", skip->reason);
    }
    return JSONObject{{caseKeys[m_case.index()], std::move(inner)}};
}

Result<StepOutcome> StepOutcome::fromJSON(const JSONValue& json)
{
    const JSONValue* found = nullptr;
    std::size_t which = 0;
    int count = 0;
    for (std::size_t i = 0; i < caseKeys.size(); ++i) {
        if (const JSONValue* value = json.find(caseKeys[i])) {
            found = value;
            which = i;
            ++count;
        }
    }
    if (count != 1)
        return OstrelError::invalidValue("Invalid number of keys found, expected one.");
    if (!found->isObject())
        return mistyped("an outcome", caseKeys[which], "an object");
    const JSONValue& inner = *found;
    switch (which) {
    case 0: {
        // The output is required but may be null.
        const JSONValue* output = inner.find("output");
        if (!output)
            return missing("a succeeded outcome", "output");
        std::optional<std::string> summary;
        if (const JSONValue* text = present(inner, "summary")) {
            if (!text->isString())
                return mistyped("a succeeded outcome", "summary", "a text");
            summary = *text->asString();
        }
        bool untrusted = false;
        if (const JSONValue* flag = present(inner, "untrusted")) {
            if (!flag->isBool())
                return mistyped("a succeeded outcome", "untrusted", "true or false");
            untrusted = *flag->asBool();
        }
        return succeeded(*output, std::move(summary), untrusted);
    }
    case 1: {
        const JSONValue* error = present(inner, "error");
        const JSONValue* security = present(inner, "security");
        if (!error || !security)
            return missing("a failed outcome", !error ? "error" : "security");
        if (!error->isString())
            return mistyped("a failed outcome", "error", "a text");
        if (!security->isBool())
            return mistyped("a failed outcome", "security", "true or false");
        return failed(*error->asString(), *security->asBool());
    }
    case 2: {
        const JSONValue* reason = present(inner, "reason");
        if (!reason)
            return missing("a skipped outcome", "reason");
        if (!reason->isString())
            return mistyped("a skipped outcome", "reason", "a text");
        return skipped(*reason->asString());
    }
    default: return cancelled();
    }
}

std::size_t StepOutcome::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, m_case.index());
    if (const auto* success = std::get_if<Succeeded>(&m_case)) {
        hashMix(seed, success->output.hash());
        hashMix(seed, success->summary ? std::hash<std::string>{}(*success->summary) : 0x53);
        hashMix(seed, success->untrusted ? 1 : 0);
    } else if (const auto* failure = std::get_if<Failed>(&m_case)) {
        hashMix(seed, std::hash<std::string>{}(failure->error));
        hashMix(seed, failure->security ? 1 : 0);
    } else if (const auto* skip = std::get_if<Skipped>(&m_case)) {
        hashMix(seed, std::hash<std::string>{}(skip->reason));
    }
    return seed;
}

} // namespace ostrel
