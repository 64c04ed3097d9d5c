// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolPreview.h>

#include <algorithm>
#include <array>
#include <functional>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 10> kindTexts{"create", "modify", "move",    "rename", "copy",
                                                     "delete", "send",   "setting", "open",   "other"};

} // namespace

std::string_view Change::rawValue(Kind kind) { return kindTexts[static_cast<std::size_t>(kind)]; }

std::optional<Change::Kind> Change::kindFromRawValue(std::string_view text)
{
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text)
            return static_cast<Kind>(i);
    return std::nullopt;
}

JSONValue Change::toJSON() const
{
    JSONObject object{{"kind", rawValue(kind)}, {"subject", subject}};
    if (detail)
        object.set("detail", *detail);
    return object;
}

Result<Change> Change::fromJSON(const JSONValue& json)
{
    const std::string* kindText = json["kind"].asString();
    const std::string* subject = json["subject"].asString();
    if (!kindText || !subject)
        return OstrelError::invalidValue("a change needs \"kind\" and \"subject\" as texts");
    auto kind = kindFromRawValue(*kindText);
    if (!kind)
        return OstrelError::invalidValue("unknown change kind " + json["kind"].text());
    Change change{*kind, *subject, std::nullopt};
    if (const JSONValue* detail = json.find("detail"); detail && !detail->isNull()) {
        if (!detail->isString())
            return OstrelError::invalidValue("a change's \"detail\" must be a text");
        change.detail = *detail->asString();
    }
    return change;
}

std::size_t Change::hash() const
{
    std::size_t seed = static_cast<std::size_t>(kind);
    hashMix(seed, std::hash<std::string>{}(subject));
    hashMix(seed, detail.has_value());
    if (detail)
        hashMix(seed, std::hash<std::string>{}(*detail));
    return seed;
}

ToolPreview ToolPreview::limited(std::string summary, std::vector<Change> changes, std::size_t limit,
                                 std::vector<std::string> warnings)
{
    const std::size_t count = changes.size();
    if (count > limit)
        changes.resize(limit);
    return {std::move(summary), std::move(changes), static_cast<std::int64_t>(count > limit ? count - limit : 0),
            std::move(warnings)};
}

JSONValue ToolPreview::toJSON() const
{
    JSONArray changeList;
    for (const auto& change : changes)
        changeList.push_back(change.toJSON());
    JSONArray warningList(warnings.begin(), warnings.end());
    return JSONObject{{"summary", summary},
                      {"changes", std::move(changeList)},
                      {"omitted", omitted},
                      {"warnings", std::move(warningList)}};
}

Result<ToolPreview> ToolPreview::fromJSON(const JSONValue& json)
{
    const std::string* summary = json["summary"].asString();
    if (!json.isObject() || !summary)
        return OstrelError::invalidValue("a preview needs \"summary\" as a text");
    ToolPreview preview{*summary, {}, 0, {}};
    if (const JSONValue* changes = json.find("changes"); changes && !changes->isNull()) {
        if (!changes->isArray())
            return OstrelError::invalidValue("a preview's \"changes\" must be a list");
        for (const auto& item : *changes->asArray()) {
            auto change = Change::fromJSON(item);
            if (!change)
                return change.error();
            preview.changes.push_back(std::move(*change));
        }
    }
    if (const JSONValue* omitted = json.find("omitted"); omitted && !omitted->isNull()) {
        auto count = omitted->asInt();
        if (!count)
            return OstrelError::invalidValue("a preview's \"omitted\" must be an integer");
        preview.omitted = *count;
    }
    if (const JSONValue* warnings = json.find("warnings"); warnings && !warnings->isNull()) {
        if (!warnings->isArray())
            return OstrelError::invalidValue("a preview's \"warnings\" must be a list");
        for (const auto& item : *warnings->asArray()) {
            if (!item.isString())
                return OstrelError::invalidValue("a preview's \"warnings\" must be texts");
            preview.warnings.push_back(*item.asString());
        }
    }
    return preview;
}

std::size_t ToolPreview::hash() const
{
    std::size_t seed = std::hash<std::string>{}(summary);
    hashMix(seed, changes.size());
    for (const auto& change : changes)
        hashMix(seed, change.hash());
    hashMix(seed, static_cast<std::size_t>(omitted));
    hashMix(seed, warnings.size());
    for (const auto& warning : warnings)
        hashMix(seed, std::hash<std::string>{}(warning));
    return seed;
}

} // namespace ostrel
