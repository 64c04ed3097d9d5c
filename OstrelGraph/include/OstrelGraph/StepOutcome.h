// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ostrel {

// How one step ended. Stored form: an object with exactly one of the keys "succeeded"
// ({"output": any, "summary": text left out when none, "untrusted": true left out when
// false}), "failed" ({"error": text,
// "security": bool}), "skipped" ({"reason": text}) or "cancelled" ({}). Readers ignore other
// keys, and unknown keys inside the case object.
class StepOutcome {
public:
    enum class Kind : std::uint8_t { succeeded, failed, skipped, cancelled };

    struct Succeeded {
        JSONValue output;
        std::optional<std::string> summary;
        // The output holds content from outside (a file's text, names chosen by others), or
        // was made from such content: steps that use it are not covered by a plan's approval.
        bool untrusted = false;
        bool operator==(const Succeeded&) const = default;
    };
    struct Failed {
        std::string error;     // the person-readable text of the failure
        bool security = false; // a refusal of the safety layer
        bool operator==(const Failed&) const = default;
    };
    struct Skipped {
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    static StepOutcome succeeded(JSONValue output, std::optional<std::string> summary = std::nullopt,
                                 bool untrusted = false);
    static StepOutcome failed(std::string error, bool security);
    static StepOutcome skipped(std::string reason);
    static StepOutcome cancelled();

    Kind kind() const { return static_cast<Kind>(m_case.index()); }
    bool isSucceeded() const { return kind() == Kind::succeeded; }
    // The output of a succeeded outcome, else nullptr.
    const JSONValue* output() const;
    const Succeeded* success() const { return std::get_if<Succeeded>(&m_case); }
    const Failed* failure() const { return std::get_if<Failed>(&m_case); }
    const Skipped* skip() const { return std::get_if<Skipped>(&m_case); }
    // A succeeded outcome whose output holds outside content.
    bool isUntrusted() const { return success() && success()->untrusted; }

    JSONValue toJSON() const;
    static Result<StepOutcome> fromJSON(const JSONValue& json);

    bool operator==(const StepOutcome&) const = default;
    std::size_t hash() const;

private:
    template <typename Case>
    explicit StepOutcome(Case value) : m_case(std::move(value)) {}

    std::variant<Succeeded, Failed, Skipped, Cancelled> m_case;
};

} // namespace ostrel

template <> struct std::hash<ostrel::StepOutcome> {
    std::size_t operator()(const ostrel::StepOutcome& o) const noexcept { return o.hash(); }
};
