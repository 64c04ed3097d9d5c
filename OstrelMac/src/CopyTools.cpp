// SPDX-License-Identifier: MIT
// files.make_folder and files.copy.
#include "FileOperations.h"
#include "FileToolBodies.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::filetools {

namespace {

// Adds the item at `path` and everything in it to `out`: each name below the copy, its kind,
// and a file's size and modification time or a link's target. Links are not followed. False
// when something cannot be read.
bool describeCopyTree(const std::string& path, const std::string& relative, std::string& out)
{
    struct stat values {};
    if (::lstat(path.c_str(), &values) != 0)
        return false;
    out += relative;
    out.push_back('\0');
    if (S_ISDIR(values.st_mode)) {
        auto names = files::entries(path);
        if (!names)
            return false;
        std::sort(names->begin(), names->end());
        out += "folder";
        out.push_back('\0');
        for (const std::string& name : *names)
            if (!describeCopyTree(files::join(path, name), relative + "/" + name, out))
                return false;
        return true;
    }
    if (S_ISLNK(values.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0)
            return false;
        out += "link ";
        out.append(target, static_cast<std::size_t>(length));
    } else {
        out += "file " + std::to_string(values.st_size) + " " + std::to_string(values.st_mtim.tv_sec) + "."
               + std::to_string(values.st_mtim.tv_nsec);
    }
    out.push_back('\0');
    return true;
}

// What a copy is now, as one digest: the item's inode and the description of its tree. Anything
// the person wrote into it, added to it or took from it since changes the digest.
std::optional<std::string> copyFingerprint(const std::string& path)
{
    struct stat values {};
    if (::lstat(path.c_str(), &values) != 0)
        return std::nullopt;
    std::string description = std::to_string(values.st_ino);
    description.push_back('\0');
    if (!describeCopyTree(path, ".", description))
        return std::nullopt;
    return base::crypto::toHex(base::crypto::sha256(base::bytesOf(description)));
}

// A path of an undo payload: absolute, without NUL, admitted for writing back.
Result<URL> recorded(const std::string& text, const ToolContext& context)
{
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos)
        return OstrelError::invalidValue(text + " is not an absolute path");
    return context.access->restorable(URL::fileURL(text));
}

std::function<Result<void>(const URL&)> admitter(const ToolContext& context)
{
    return [&context](const URL& place) -> Result<void> {
        if (auto admitted = context.access->writable(place); !admitted)
            return admitted.error();
        return {};
    };
}

// Folders made for a run that then failed go again, innermost first, when still empty.
void takeBack(const std::vector<URL>& created)
{
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        MacFileTools::removeIfEmpty(*folder);
}

} // namespace

Result<ToolPreview> makeFolderPreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto folder = MacFileTools::writable(input["path"], context, env.home);
    if (!folder)
        return folder.error();
    return ToolPreview{"Create the folder " + files::nameOf(folder->path()),
                       {{Change::Kind::create, folder->path(), std::nullopt}},
                       0,
                       {}};
}

Result<ToolOutput> makeFolder(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto folder = MacFileTools::writable(input["path"], context, env.home);
    if (!folder)
        return folder.error();
    // A file already at the path is not the folder asked for.
    if (files::exists(folder->path()) && !files::info(folder->path(), true).value_or(files::Info{}).isDirectory)
        return files::systemError(folder->path(), EEXIST);
    std::vector<URL> created;
    if (auto made = files::createFolders(folder->path(), admitter(context), created); !made) {
        takeBack(created);
        return made.error();
    }
    const std::string name = files::nameOf(folder->path());
    std::optional<UndoRecord> undo;
    if (!created.empty()) {
        JSONArray paths;
        for (const URL& made : created)
            paths.push_back(made.path());
        undo = UndoRecord{ToolName("files.make_folder"), JSONObject{{"created", std::move(paths)}},
                          "Removed the folder " + name};
    }
    return ToolOutput{JSONObject{{"path", folder->path()}}, "Created " + name, std::move(undo), false};
}

Result<void> undoMakeFolder(const UndoRecord& record, const ToolContext& context)
{
    const JSONArray* created = record.payload["created"].asArray();
    if (!created)
        return {};
    for (auto folder = created->rbegin(); folder != created->rend(); ++folder) {
        const std::string* text = folder->asString();
        if (!text)
            continue;
        auto place = recorded(*text, context);
        if (!place)
            return place.error();
        MacFileTools::removeIfEmpty(*place);
    }
    return {};
}

Result<ToolPreview> copyPreview(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::moves(input["items"], context, env.home, false);
    if (!plan)
        return plan.error();
    std::vector<Change> changes;
    for (const auto& move : *plan)
        changes.push_back({Change::Kind::copy, move.from.path(), move.to.path()});
    return ToolPreview::limited("Copy " + std::to_string(plan->size()) + " items", std::move(changes), 100);
}

Result<ToolOutput> copy(const JSONValue& input, const ToolContext& context, const Env& env)
{
    auto plan = MacFileTools::moves(input["items"], context, env.home, false);
    if (!plan)
        return plan.error();
    std::vector<std::string> copies;
    std::vector<URL> folders;
    auto admit = admitter(context);
    auto fail = [&](OstrelError error, const std::string* partial) -> Result<ToolOutput> {
        if (partial)
            (void)files::remove(*partial);
        for (const std::string& made : copies)
            (void)files::remove(made);
        takeBack(folders);
        return error;
    };

    const double count = static_cast<double>(std::max<std::size_t>(plan->size(), 1));
    for (std::size_t i = 0; i < plan->size(); ++i) {
        if (cancelled(context))
            return fail(OstrelError::cancelled(), nullptr);
        const URL target = MacFileTools::free((*plan)[i].to);
        if (auto admitted = admit(target); !admitted)
            return fail(admitted.error(), nullptr);
        if (auto made = files::createFolders(files::parentOf(target.path()), admit, folders); !made)
            return fail(made.error(), nullptr);
        bool madeTarget = false;
        if (auto copied = files::copy((*plan)[i].from.path(), target.path(), madeTarget); !copied)
            // Something that was already at the target is not this run's to remove.
            return fail(copied.error(), madeTarget ? &target.path() : nullptr);
        copies.push_back(target.path());
        context.report(static_cast<double>(i + 1) / count, files::nameOf(target.path()));
    }

    JSONArray paths(copies.begin(), copies.end());
    JSONArray made;
    for (const std::string& path : copies)
        made.push_back(JSONObject{{"path", path}, {"fingerprint", copyFingerprint(path).value_or("")}});
    UndoRecord undo{ToolName("files.copy"), JSONObject{{"copies", paths}, {"made", std::move(made)}},
                    "Removed " + std::to_string(copies.size()) + " copies"};
    return ToolOutput{JSONObject{{"copies", std::move(paths)}}, "Copied " + std::to_string(copies.size()) + " items",
                      std::move(undo), false};
}

Result<void> undoCopy(const UndoRecord& record, const ToolContext& context, const Env& env)
{
    const JSONArray* made = record.payload["made"].asArray();
    if (!made) {
        // Without what each copy was, a copy the person has since worked in cannot be told apart.
        if (const JSONArray* copies = record.payload["copies"].asArray(); copies && !copies->empty())
            return OstrelError::notUndoable("Copy files (kept without what each copy was)");
        return {};
    }
    std::vector<std::string> unchanged;
    for (const JSONValue& copy : *made) {
        const std::string* text = copy["path"].asString();
        const std::string* fingerprint = copy["fingerprint"].asString();
        if (!text || !fingerprint)
            return OstrelError::invalidValue("a copy's record needs \"path\" and \"fingerprint\"");
        auto place = recorded(*text, context);
        if (!place)
            return place.error();
        if (!files::exists(place->path()))
            continue; // already gone is fine
        const auto now = copyFingerprint(place->path());
        if (!now || fingerprint->empty() || *now != *fingerprint)
            return OstrelError::failed(files::nameOf(place->path())
                                           + " was changed after it was copied, so the copies were left where they are",
                                       false);
        unchanged.push_back(place->path());
    }
    std::vector<std::pair<std::string, std::string>> trashed; // the copy, its place in the Trash
    for (const std::string& path : unchanged) {
        auto place = env.trash->trash(path);
        if (!place) {
            for (auto pair = trashed.rbegin(); pair != trashed.rend(); ++pair)
                (void)env.trash->putBack(pair->second, pair->first);
            return place.error();
        }
        trashed.emplace_back(path, *place);
    }
    return {};
}

} // namespace ostrel::filetools
