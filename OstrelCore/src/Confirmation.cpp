// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/Confirmation.h>
#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <functional>

namespace ostrel {

JSONValue ConfirmationRequest::Item::toJSON() const
{
    return JSONObject{
        {"tool", tool.rawValue()}, {"toolTitle", toolTitle}, {"risk", rawValue(risk)}, {"preview", preview.toJSON()}};
}

Result<ConfirmationRequest::Item> ConfirmationRequest::Item::fromJSON(const JSONValue& json)
{
    const std::string* tool = json["tool"].asString();
    const std::string* toolTitle = json["toolTitle"].asString();
    const JSONValue* risk = json.find("risk");
    const JSONValue* preview = json.find("preview");
    if (!tool || !toolTitle || !risk || !preview)
        return OstrelError::invalidValue(
            "a confirmation item needs \"tool\" and \"toolTitle\" as texts, \"risk\" and \"preview\"");
    auto itemRisk = riskFromJSON(*risk);
    if (!itemRisk)
        return itemRisk.error();
    auto itemPreview = ToolPreview::fromJSON(*preview);
    if (!itemPreview)
        return itemPreview.error();
    return Item{ToolName(*tool), *toolTitle, *itemRisk, std::move(*itemPreview)};
}

std::size_t ConfirmationRequest::Item::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<ToolName>{}(tool));
    hashMix(seed, std::hash<std::string>{}(toolTitle));
    hashMix(seed, static_cast<std::size_t>(risk));
    hashMix(seed, preview.hash());
    return seed;
}

Risk ConfirmationRequest::highestRisk() const
{
    Risk highest = Risk::none;
    for (const Item& item : items)
        highest = std::max(highest, item.risk);
    return highest;
}

JSONValue ConfirmationRequest::toJSON() const
{
    JSONArray encoded;
    encoded.reserve(items.size());
    for (const Item& item : items)
        encoded.push_back(item.toJSON());
    JSONObject object{{"id", id}, {"title", title}, {"items", std::move(encoded)}, {"tainted", tainted}};
    if (taskID)
        object.set("taskID", *taskID);
    return object;
}

Result<ConfirmationRequest> ConfirmationRequest::fromJSON(const JSONValue& json)
{
    const std::string* id = json["id"].asString();
    const std::string* title = json["title"].asString();
    const JSONArray* items = json["items"].asArray();
    const std::optional<bool> tainted = json["tainted"].asBool();
    if (!id || !title || !items || !tainted)
        return OstrelError::invalidValue(
            "a confirmation request needs \"id\" and \"title\" as texts, \"items\" as a list and \"tainted\"");
    ConfirmationRequest request{*id, std::nullopt, *title, {}, *tainted};
    if (const JSONValue* task = json.find("taskID"); task && !task->isNull()) {
        const std::string* text = task->asString();
        if (!text)
            return OstrelError::invalidValue("a confirmation request's \"taskID\" must be a text");
        request.taskID = *text;
    }
    request.items.reserve(items->size());
    for (const JSONValue& element : *items) {
        auto item = Item::fromJSON(element);
        if (!item)
            return item.error();
        request.items.push_back(std::move(*item));
    }
    return request;
}

std::size_t ConfirmationRequest::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(id));
    hashMix(seed, taskID.has_value());
    if (taskID)
        hashMix(seed, std::hash<std::string>{}(*taskID));
    hashMix(seed, std::hash<std::string>{}(title));
    hashMix(seed, items.size());
    for (const Item& item : items)
        hashMix(seed, item.hash());
    hashMix(seed, tainted);
    return seed;
}

std::string_view rawValue(ConfirmationDecision decision)
{
    switch (decision) {
    case ConfirmationDecision::approved: return "approved";
    case ConfirmationDecision::declined: return "declined";
    case ConfirmationDecision::expired: return "expired";
    }
    return "declined";
}

std::optional<ConfirmationDecision> confirmationDecisionFromRawValue(std::string_view text)
{
    for (auto decision : {ConfirmationDecision::approved, ConfirmationDecision::declined, ConfirmationDecision::expired})
        if (rawValue(decision) == text)
            return decision;
    return std::nullopt;
}

JSONValue toJSON(ConfirmationDecision decision) { return JSONValue(rawValue(decision)); }

Result<ConfirmationDecision> confirmationDecisionFromJSON(const JSONValue& json)
{
    const std::string* text = json.asString();
    if (!text)
        return OstrelError::invalidValue("a confirmation decision must be a text");
    auto decision = confirmationDecisionFromRawValue(*text);
    if (!decision)
        return OstrelError::invalidValue("\"" + *text + "\" is not a confirmation decision");
    return *decision;
}

} // namespace ostrel
