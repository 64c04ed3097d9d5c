// SPDX-License-Identifier: MIT
// Move plans and the five tools built on them: files.move, files.rename, files.sort_folder,
// files.rename_by_date and files.collect.
#include "FileOperations.h"
#include "FileToolBodies.h"

#include <OstrelRuntime/PathResolver.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <unistd.h>

namespace ostrel {

namespace {

// The same object under another spelling is renamed in place; anything else must not replace.
Result<void> relocate(const std::string& from, const std::string& to)
{
    if (from == to)
        return {};
    if (MacFileTools::sameFile(URL::fileURL(from), URL::fileURL(to))) {
        if (std::rename(from.c_str(), to.c_str()) != 0)
            return files::systemError(from, errno);
        return {};
    }
    return files::move(from, to);
}

JSONArray pathList(const std::vector<URL>& urls)
{
    JSONArray out;
    for (const URL& url : urls)
        out.push_back(url.path());
    return out;
}

// A recorded path of an undo payload: absolute, without NUL.
Result<URL> recorded(const std::string& text, const ToolContext& context)
{
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return OstrelError::invalidValue(text + " is not an absolute path");
    return context.access->restorable(URL::fileURL(text));
}

bool startsWithDate(std::string_view name)
{
    if (name.size() < 10)
        return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9'))
            return false;
    }
    return true;
}

// A folder name the person may pass for a kind: one plain path component.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

Result<MacFileTools::Plan> explicitPlan(const JSONValue& input, const ToolContext& context, const URL& home)
{
    return MacFileTools::moves(input["items"], context, home, true);
}

} // namespace

Result<MacFileTools::Plan> MacFileTools::moves(const JSONValue& items, const ToolContext& context, const URL& home,
                                               bool sourceWritable)
{
    Plan plan;
    const JSONArray* list = items.asArray();
    if (!list)
        return plan;
    for (const JSONValue& item : *list) {
        auto source = sourceWritable ? writable(item["from"], context, home) : readable(item["from"], context, home);
        if (!source)
            return source.error();
        const std::string* text = item["to"].asString();
        auto requested = PathResolver::url(text ? *text : std::string(), home);
        if (!requested)
            return requested.error();
        auto target = destination(*requested, *source, context);
        if (!target)
            return target.error();
        if (isWithin(URL::fileURL(files::parentOf(target->path())), *source))
            return OstrelError::invalidValue(files::nameOf(source->path()) + " can't go inside itself");
        plan.push_back({std::move(*source), std::move(*target)});
    }
    return plan;
}

Result<URL> MacFileTools::destination(const URL& requested, const URL& source, const ToolContext& context)
{
    auto admitted = context.access->writable(requested);
    if (!admitted)
        return admitted.error();
    const std::string admittedName = files::nameOf(admitted->path());
    const std::string requestedName = files::nameOf(requested.path());
    if (admittedName == requestedName)
        return admitted;
    if (files::lowerText(admittedName) == files::lowerText(requestedName) && sameFile(*admitted, source))
        return URL::fileURL(files::join(files::parentOf(admitted->path()), requestedName));
    return admitted;
}

bool MacFileTools::sameFile(const URL& first, const URL& second)
{
    const auto a = files::info(first.path());
    if (!a)
        return false;
    const auto b = files::info(second.path());
    return b && a->device == b->device && a->inode == b->inode;
}

Result<std::vector<URL>> MacFileTools::createFolders(const URL& folder,
                                                     const std::function<Result<void>(const URL&)>& admit)
{
    std::vector<URL> created;
    if (auto made = files::createFolders(folder.path(), admit, created); !made)
        return made.error();
    return created;
}

void MacFileTools::removeIfEmpty(const URL& folder)
{
    auto names = files::entries(folder.path());
    if (!names)
        return;
    for (const std::string& name : *names)
        if (name != ".DS_Store")
            return;
    if (!names->empty())
        ::unlink(files::join(folder.path(), ".DS_Store").c_str());
    // Fails, harmlessly, when something arrived in the meantime.
    ::rmdir(folder.path().c_str());
}

ToolPreview MacFileTools::movePreview(const Plan& plan, std::string_view verb)
{
    if (plan.empty())
        return ToolPreview{"Nothing to " + files::lowerASCII(verb), {}, 0, {}};
    std::set<std::string> folders;
    std::vector<Change> changes;
    for (const Move& move : plan) {
        folders.insert(files::parentOf(move.to.path()));
        changes.push_back({Change::Kind::move, move.from.path(), move.to.path()});
    }
    std::string summary = std::string(verb) + " " + std::to_string(plan.size()) + " items into "
                          + std::to_string(folders.size()) + " folders";
    return ToolPreview::limited(std::move(summary), std::move(changes), 150);
}

Result<ToolOutput> MacFileTools::perform(const Plan& plan, Conflict conflict, std::string_view verb,
                                         const ToolContext& context)
{
    std::vector<Move> done;
    std::vector<URL> created;
    JSONArray moved;
    JSONArray skipped;

    // Takes back this run's own moves and new folders, then reports the error.
    auto fail = [&](OstrelError error) -> Result<ToolOutput> {
        for (auto move = done.rbegin(); move != done.rend(); ++move)
            (void)relocate(move->to.path(), move->from.path());
        for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
            removeIfEmpty(*folder);
        return error;
    };
    auto admit = [&context](const URL& place) -> Result<void> {
        if (auto admitted = context.access->writable(place); !admitted)
            return admitted.error();
        return {};
    };

    const double count = static_cast<double>(std::max<std::size_t>(plan.size(), 1));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (filetools::cancelled(context))
            return fail(OstrelError::cancelled());
        const std::string& from = plan[i].from.path();
        URL to = plan[i].to;
        if (!files::exists(from))
            return fail(OstrelError::failed(files::nameOf(from) + " is no longer there", false));
        if (files::exists(to.path()) && !sameFile(to, plan[i].from)) {
            if (conflict == Conflict::skip) {
                skipped.push_back(from);
                continue;
            }
            if (conflict == Conflict::fail)
                return fail(OstrelError::failed(files::nameOf(to.path()) + " already exists", false));
            to = free(to);
        }
        // A free or dated name is a new place: the guard hears of every destination, and the
        // undo is held to the places it admitted.
        if (auto admitted = admit(to); !admitted)
            return fail(admitted.error());
        if (auto made = files::createFolders(files::parentOf(to.path()), admit, created); !made)
            return fail(made.error());
        if (auto relocated = relocate(from, to.path()); !relocated)
            return fail(relocated.error());
        done.push_back({plan[i].from, to});
        moved.push_back(JSONObject{{"from", from}, {"to", to.path()}});
        context.report(static_cast<double>(i + 1) / count, files::nameOf(to.path()));
    }

    std::string summary = std::string(verb) + " " + std::to_string(done.size()) + " items";
    if (!skipped.empty())
        summary += ", skipped " + std::to_string(skipped.size());
    std::optional<UndoRecord> undo;
    if (!done.empty())
        undo = UndoRecord{context.call.tool, JSONObject{{"moves", moved}, {"created", pathList(created)}},
                          "Put back " + std::to_string(done.size()) + " items"};
    return ToolOutput{JSONObject{{"moved", std::move(moved)}, {"skipped", std::move(skipped)}}, std::move(summary),
                      std::move(undo), false};
}

Result<void> MacFileTools::undoMoves(const UndoRecord& record, const ToolContext& context)
{
    if (const JSONArray* moves = record.payload["moves"].asArray()) {
        for (auto entry = moves->rbegin(); entry != moves->rend(); ++entry) {
            const std::string* fromText = (*entry)["from"].asString();
            const std::string* toText = (*entry)["to"].asString();
            if (!fromText || !toText)
                continue;
            auto source = recorded(*fromText, context);
            if (!source)
                return source.error();
            auto item = recorded(*toText, context);
            if (!item)
                return item.error();
            if (!files::exists(item->path()))
                continue; // the person removed it since
            std::vector<URL> ignored;
            if (auto made = files::createFolders(files::parentOf(source->path()), {}, ignored); !made)
                return made.error();
            const URL target = sameFile(*source, *item)
                                   ? URL::fileURL(files::join(files::parentOf(source->path()), files::nameOf(*fromText)))
                                   : free(*source);
            if (auto relocated = relocate(item->path(), target.path()); !relocated)
                return relocated.error();
        }
    }
    if (const JSONArray* created = record.payload["created"].asArray()) {
        for (auto folder = created->rbegin(); folder != created->rend(); ++folder) {
            const std::string* text = folder->asString();
            if (!text)
                continue;
            if (auto place = recorded(*text, context))
                removeIfEmpty(*place);
        }
    }
    return {};
}

Result<MacFileTools::Move> MacFileTools::renameItem(const JSONValue& input, const ToolContext& context,
                                                    const URL& home)
{
    auto item = writable(input["path"], context, home);
    if (!item)
        return item.error();
    const std::string* given = input["newName"].asString();
    const std::string name = given ? *given : std::string();
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return OstrelError::invalidValue("a name can't contain a slash");
    // An empty name or a NUL would name the folder itself, or a shorter name than shown.
    if (name.empty() || name.find('\0') != std::string::npos)
        return OstrelError::invalidValue("an empty or invalid name");
    auto target = destination(URL::fileURL(files::join(files::parentOf(item->path()), name)), *item, context);
    if (!target)
        return target.error();
    return Move{std::move(*item), std::move(*target)};
}

Result<MacFileTools::Plan> MacFileTools::sortPlan(const JSONValue& input, const ToolContext& context, const URL& home)
{
    auto folder = writable(input["folder"], context, home);
    if (!folder)
        return folder.error();
    const std::string mode = input["by"].stringOr("type");
    std::map<std::string, std::string> custom;
    if (const JSONObject* names = input["names"].asObject())
        for (const auto& [kind, value] : *names)
            if (const std::string* text = value.asString(); text && plainName(*text))
                custom[kind] = *text;
    std::set<std::string> reserved{"Other"};
    for (const Kind& kind : kinds())
        reserved.insert(kind.name);
    for (const auto& [kind, name] : custom)
        reserved.insert(name);

    auto listed = files::entries(folder->path());
    if (!listed)
        return listed.error();
    std::vector<std::string> names;
    for (auto& name : *listed)
        if (!files::hidden(name))
            names.push_back(std::move(name));
    std::stable_sort(names.begin(), names.end());

    const auto now = std::chrono::system_clock::now();
    Plan plan;
    for (const std::string& name : names) {
        const std::string path = files::join(folder->path(), name);
        const auto values = files::info(path);
        if (values && values->isDirectory)
            continue;
        if (reserved.contains(name))
            continue;
        const std::string kind = typeOf(name);
        const auto named = custom.find(kind);
        const std::string kindFolder = named == custom.end() ? kind : named->second;
        const std::string month = files::local(values && values->modified ? *values->modified : now, "%Y-%m");
        std::string target;
        if (mode == "date")
            target = files::join(folder->path(), month);
        else if (mode == "type_date")
            target = files::join(files::join(folder->path(), kindFolder), month);
        else
            target = files::join(folder->path(), kindFolder);
        auto admitted = context.access->writable(URL::fileURL(files::join(target, name)));
        if (!admitted)
            return admitted.error();
        plan.push_back({URL::fileURL(path), std::move(*admitted)});
    }
    return plan;
}

Result<MacFileTools::Plan> MacFileTools::datePlan(const JSONValue& input, const ToolContext& context, const URL& home)
{
    const bool modified = input["use"].asString() && *input["use"].asString() == "modified";
    const auto now = std::chrono::system_clock::now();
    Plan plan;
    const JSONArray* paths = input["paths"].asArray();
    if (!paths)
        return plan;
    for (const JSONValue& path : *paths) {
        auto item = writable(path, context, home);
        if (!item)
            return item.error();
        const auto values = files::info(item->path());
        if (!values)
            return files::systemError(item->path(), errno);
        // Without a birth time the modification date is the best guess at when it was made.
        const auto date = modified ? values->modified : (values->created ? values->created : values->modified);
        const std::string name = files::nameOf(item->path());
        if (startsWithDate(name))
            continue;
        const std::string renamed = files::local(date.value_or(now), "%Y-%m-%d") + " " + name;
        plan.push_back({*item, URL::fileURL(files::join(files::parentOf(item->path()), renamed))});
    }
    return plan;
}

Result<MacFileTools::Plan> MacFileTools::collectPlan(const JSONValue& input, const ToolContext& context,
                                                     const URL& home)
{
    auto source = readable(input["from"], context, home);
    if (!source)
        return source.error();
    auto target = writable(input["into"], context, home);
    if (!target)
        return target.error();
    JSONValue options = input;
    if (JSONObject* object = options.asObject(); object && input["recursive"].asBool() != true)
        object->set("depth", 1);
    const std::string inside = target->path() == "/" ? "/" : target->path() + "/";
    Plan plan;
    for (const URL& candidate : find(*source, options, context)) {
        if (candidate.path().starts_with(inside))
            continue;
        auto item = context.access->writable(candidate);
        if (!item)
            return item.error();
        plan.push_back({*item, URL::fileURL(files::join(target->path(), files::nameOf(candidate.path())))});
    }
    return plan;
}

namespace filetools {

Result<ToolPreview> movePreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = explicitPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::movePreview(*plan, "Move");
}

Result<ToolOutput> move(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = explicitPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::perform(*plan, MacFileTools::conflict(input["conflict"]), "Moved", context);
}

Result<ToolPreview> renamePreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto move = MacFileTools::renameItem(input, context, env.home);
    if (!move)
        return move.error();
    const std::string from = files::nameOf(move->from.path());
    const std::string to = files::nameOf(move->to.path());
    return ToolPreview{"Rename " + from + " to " + to, {{Change::Kind::rename, move->from.path(), to}}, 0, {}};
}

Result<ToolOutput> rename(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto move = MacFileTools::renameItem(input, context, env.home);
    if (!move)
        return move.error();
    return MacFileTools::perform({*move}, MacFileTools::Conflict::fail, "Renamed", context);
}

Result<ToolPreview> sortPreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::sortPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::movePreview(*plan, "Sort");
}

Result<ToolOutput> sort(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::sortPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::perform(*plan, MacFileTools::Conflict::rename, "Sorted", context);
}

Result<ToolPreview> datePreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::datePlan(input, context, env.home);
    if (!plan)
        return plan.error();
    std::vector<Change> changes;
    for (const auto& move : *plan)
        changes.push_back({Change::Kind::rename, move.from.path(), files::nameOf(move.to.path())});
    return ToolPreview::limited("Rename " + std::to_string(plan->size()) + " files", std::move(changes), 100);
}

Result<ToolOutput> renameByDate(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::datePlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::perform(*plan, MacFileTools::Conflict::rename, "Renamed", context);
}

Result<ToolPreview> collectPreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::collectPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::movePreview(*plan, "Gather");
}

Result<ToolOutput> collect(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::collectPlan(input, context, env.home);
    if (!plan)
        return plan.error();
    return MacFileTools::perform(*plan, MacFileTools::Conflict::rename, "Gathered", context);
}

} // namespace filetools

} // namespace ostrel
