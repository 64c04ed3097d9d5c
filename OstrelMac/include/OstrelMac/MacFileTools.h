// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/URL.h>

#include <OstrelMac/Trash.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The thirteen files.* tools that act on the person's files, and the rules they share. Every
// tool reaches the disk only with paths its call's access guard admitted; tools that change
// files preview without touching anything, plan again on the current disk when they run, take
// back their own work when an item fails, and return an undo record that puts everything back.
// Moves and renames never replace an existing item.
class MacFileTools {
public:
    MacFileTools() = delete;

    // What the tools need of the machine besides their call's context.
    struct Environment {
        URL home;                     // what "~" stands for in path arguments
        std::shared_ptr<Trash> trash; // where files.trash puts things

        // $HOME (else the password entry's home folder) and the freedesktop Trash.
        static Environment current();
    };

    // The tools in catalogue order: list, info, search, read_text, large_files, make_folder,
    // move, rename, copy, trash, sort_folder, rename_by_date, collect. Built once, over the
    // current environment.
    static const std::vector<std::shared_ptr<Tool>>& all();
    // The same tools over another environment.
    static std::vector<std::shared_ptr<Tool>> make(const Environment& environment);

    // The file kinds in their fixed order; an extension is in at most one of them.
    struct Kind {
        std::string name;
        std::set<std::string, std::less<>> extensions; // lower case, no dot
    };
    static const std::vector<Kind>& kinds();
    // The kind name of the path's extension (compared in lower case), or "Other".
    static std::string typeOf(std::string_view path);

    // One item on disk as the tools report it.
    struct Entry {
        URL url;
        // {"name", "path", "kind": "folder"|"package"|"file", "bytes" and "type" (not for
        // folders), "modified" (ISO 8601, UTC, when known)}. Never fails.
        JSONValue json() const;
    };

    // Path admission: the argument's text (anything but a string counts as empty) resolved
    // against the home folder and admitted by the call's guard, in the guard's canonical form.
    static Result<URL> readable(const JSONValue& argument, const ToolContext& context, const URL& home);
    static Result<URL> writable(const JSONValue& argument, const ToolContext& context, const URL& home);
    // True when `folder` is a folder and `url` is it or lies inside it, judged by file identity
    // (device and inode) along `url` and its parents; missing parts are passed over.
    static bool isWithin(const URL& url, const URL& folder);
    // The URL itself when nothing is there, else the first free "name 2.ext", "name 3.ext", ...
    // beside it (up to 9999, then a random UUID name).
    static URL free(const URL& url);

    // The bounded walk of a folder: matching items in walk order (hidden items and their
    // insides skipped, links never followed, items the guard refuses passed over). Criteria:
    // "nameContains", "extensions", "modifiedWithinDays", "minBytes", "limit" (500), "depth"
    // (6). At most 20,000 items are visited. Never fails: an unreadable folder gives nothing.
    static std::vector<URL> find(const URL& folder, const JSONValue& criteria, const ToolContext& context);

    // A file's text: UTF-16 with a byte order mark, else UTF-8 without NUL bytes; nothing for
    // anything else.
    static std::optional<std::string> text(std::string_view bytes);
    // A byte count as file sizes are written for people: "Zero KB", "12 bytes", "340 KB",
    // "1.2 MB", "2.35 GB" (decimal units).
    static std::string byteCount(std::uint64_t bytes);

    // One step of a move plan: the item where it is, and the full place it is to have.
    struct Move {
        URL from;
        URL to;
        bool operator==(const Move&) const = default;
    };
    using Plan = std::vector<Move>;
    // What a run does when an item's destination is taken by another item.
    enum class Conflict { rename, skip, fail };
    // "rename", "skip" or "fail"; rename for anything else.
    static Conflict conflict(const JSONValue& value);

    // The plan of explicit {"from", "to"} items; sources admitted for writing or for reading.
    static Result<Plan> moves(const JSONValue& items, const ToolContext& context, const URL& home,
                              bool sourceWritable);
    // A destination admitted for writing, keeping the requested letter case of a rename that
    // only changes it.
    static Result<URL> destination(const URL& requested, const URL& source, const ToolContext& context);
    // True when both exist and are one file-system object.
    static bool sameFile(const URL& first, const URL& second);
    // Creates the missing folders down to `folder`, outermost first, and lists them. `admit`
    // (when given) must let each one through before it is made.
    static Result<std::vector<URL>> createFolders(const URL& folder,
                                                  const std::function<Result<void>(const URL&)>& admit = {});
    // Removes the folder when nothing but ".DS_Store" is in it; never fails.
    static void removeIfEmpty(const URL& folder);
    // "<Verb> N items into M folders" with the first 150 moves, or "Nothing to <verb>".
    static ToolPreview movePreview(const Plan& plan, std::string_view verb);
    // Carries the plan out, all or nothing; output {"moved": [{"from", "to"}], "skipped": [path]}
    // and, when anything moved, an undo record under the running tool's name.
    static Result<ToolOutput> perform(const Plan& plan, Conflict conflict, std::string_view verb,
                                      const ToolContext& context);
    // Puts back what a move record says, last first.
    static Result<void> undoMoves(const UndoRecord& record, const ToolContext& context);

    // The plans the tidy-up tools compute for themselves.
    static Result<Move> renameItem(const JSONValue& input, const ToolContext& context, const URL& home);
    static Result<Plan> sortPlan(const JSONValue& input, const ToolContext& context, const URL& home);
    static Result<Plan> datePlan(const JSONValue& input, const ToolContext& context, const URL& home);
    static Result<Plan> collectPlan(const JSONValue& input, const ToolContext& context, const URL& home);

    // Limits the tools keep.
    static constexpr std::uint64_t maxTextBytes = 4194304;
    static constexpr std::size_t maxVisited = 20000;
};

} // namespace ostrel
