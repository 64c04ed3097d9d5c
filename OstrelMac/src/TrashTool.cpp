// SPDX-License-Identifier: MIT
// files.trash.
#include "FileOperations.h"
#include "FileToolBodies.h"

namespace ostrel::filetools {

namespace {

Result<std::vector<URL>> admitted(const JSONValue& input, const ToolContext& context, const Env& env)
{
    std::vector<URL> items;
    if (const JSONArray* paths = input["paths"].asArray())
        for (const JSONValue& path : *paths) {
            auto item = MacFileTools::writable(path, context, env.home);
            if (!item)
                return item.error();
            items.push_back(std::move(*item));
        }
    return items;
}

} // namespace

Result<ToolPreview> trashPreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto items = admitted(input, context, env);
    if (!items)
        return items.error();
    std::vector<Change> changes;
    for (const URL& item : *items)
        changes.push_back({Change::Kind::delete_, item.path(), std::nullopt});
    return ToolPreview::limited("Move " + std::to_string(items->size()) + " items to the Trash", std::move(changes),
                                100);
}

Result<ToolOutput> trash(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto items = admitted(input, context, env);
    if (!items)
        return items.error();
    std::vector<std::pair<std::string, std::string>> trashed; // former place, place in the Trash
    auto fail = [&](OstrelError error) -> Result<ToolOutput> {
        for (auto pair = trashed.rbegin(); pair != trashed.rend(); ++pair)
            (void)env.trash->putBack(pair->second, pair->first);
        return error;
    };
    JSONArray list;
    for (const URL& item : *items) {
        if (cancelled(context))
            return fail(OstrelError::cancelled());
        auto place = env.trash->trash(item.path());
        if (!place)
            return fail(place.error());
        trashed.emplace_back(item.path(), *place);
        list.push_back(JSONObject{{"from", item.path()}, {"trash", *place}});
    }
    const std::string count = std::to_string(trashed.size());
    JSONObject value{{"trashed", std::move(list)}};
    UndoRecord undo{ToolName("files.trash"), value, "Put back " + count + " items from the Trash"};
    return ToolOutput{std::move(value), "Moved " + count + " items to the Trash", std::move(undo), false};
}

Result<void> undoTrash(const UndoRecord& record, const ToolContext& context, const Env& env)
{
    const JSONArray* entries = record.payload["trashed"].asArray();
    if (!entries)
        return {};
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
        const std::string* from = (*entry)["from"].asString();
        const std::string* inTrash = (*entry)["trash"].asString();
        if (!from || !inTrash)
            continue;
        if (from->empty() || from->front() != '/' || from->find('\0') != std::string::npos)
            return OstrelError::invalidValue(*from + " is not an absolute path");
        auto former = context.access->restorable(URL::fileURL(*from));
        if (!former)
            return former.error();
        // Only an item that really sits in a Trash is ever taken out by this undo.
        const auto trashed = env.trash->contains(*inTrash);
        if (!trashed)
            return OstrelError::forbidden(*inTrash + " isn't in the Trash");
        const URL target = MacFileTools::free(*former);
        if (auto back = env.trash->putBack(*trashed, target.path()); !back)
            return back.error();
    }
    return {};
}

} // namespace ostrel::filetools
