// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/ToolName.h>

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class JSONValue;

// A question put to the person: one call riskier than the policy lets through, or a whole plan.
// Stored form: {"id": text, "taskID": text (left out when none), "title": text,
// "items": [item, ...], "tainted": bool}; every key but "taskID" required.
struct ConfirmationRequest {
    // One call of the question. Stored form: {"tool": name text, "toolTitle": text,
    // "risk": 0-3, "preview": preview}; all required.
    struct Item {
        ToolName tool;
        std::string toolTitle;
        Risk risk = Risk::none;
        ToolPreview preview;

        JSONValue toJSON() const;
        static Result<Item> fromJSON(const JSONValue& json);

        bool operator==(const Item&) const = default;
        std::size_t hash() const;
    };

    std::string id;
    std::optional<std::string> taskID;
    std::string title;
    std::vector<Item> items; // in call order
    bool tainted = false;    // the asker has read content that is not the person's

    // The greatest item risk; none without items.
    Risk highestRisk() const;

    JSONValue toJSON() const;
    static Result<ConfirmationRequest> fromJSON(const JSONValue& json);

    bool operator==(const ConfirmationRequest&) const = default;
    std::size_t hash() const;
};

// The person's answer. Written as its raw text; an unknown text (also a differently cased one)
// does not read.
enum class ConfirmationDecision : std::uint8_t { approved, declined, expired };

std::string_view rawValue(ConfirmationDecision decision);
std::optional<ConfirmationDecision> confirmationDecisionFromRawValue(std::string_view text);
JSONValue toJSON(ConfirmationDecision decision);
Result<ConfirmationDecision> confirmationDecisionFromJSON(const JSONValue& json);

// Puts questions to the person; the application supplies it. confirm is called on a thread of
// its own, may be asked several questions at once (keep them apart by id), and should return
// soon after `stop` fires: the runtime has stopped waiting (time ran out or its caller gave up)
// and ignores a late answer.
class ConfirmationBroker {
public:
    virtual ~ConfirmationBroker() = default;
    virtual ConfirmationDecision confirm(const ConfirmationRequest& request, std::stop_token stop) = 0;
};

// For settings where nobody can be asked: every question is declined at once.
class DeclineAllBroker final : public ConfirmationBroker {
public:
    ConfirmationDecision confirm(const ConfirmationRequest&, std::stop_token) override
    {
        return ConfirmationDecision::declined;
    }
};

} // namespace ostrel

template <> struct std::hash<ostrel::ConfirmationRequest> {
    std::size_t operator()(const ostrel::ConfirmationRequest& r) const noexcept { return r.hash(); }
};
template <> struct std::hash<ostrel::ConfirmationRequest::Item> {
    std::size_t operator()(const ostrel::ConfirmationRequest::Item& i) const noexcept { return i.hash(); }
};
