// SPDX-License-Identifier: MIT
#include "agents/AgentHook.h"

#include "agents/AgentHookNote.h"

#include "OstrelCore/JSONSchema.h"

#include <vector>

namespace pelmora {

namespace {

using ostrel::JSONObject;
using ostrel::JSONValue;

constexpr std::size_t kEditsLimit = 8;
constexpr std::size_t kContentLines = 80;
constexpr std::size_t kHookChangeLimit = 6000;
constexpr std::size_t kHookDetailLimit = 2000;
constexpr std::size_t kHookPromptLimit = 400;
constexpr std::size_t kStopLimit = 12000;

const std::string* textOf(const JSONObject& input, std::string_view key) {
    const JSONValue* value = input.find(key);
    return value ? value->asString() : nullptr;
}

// The first `limit` characters a person sees.
std::string prefix(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, ostrel::characterPrefix(text, limit)));
}

// Byte length of a line break at `at`: U+000A-U+000D, U+0085, U+2028, U+2029; 0 for none.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D)
        return 1;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85)
        return 2;
    if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last == 0xA8 || last == 0xA9)
            return 3;
    }
    return 0;
}

// Split at every line-break character; each break ends one line.
std::vector<std::string_view> hookLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t width = lineBreakAt(text, at)) {
            lines.push_back(text.substr(start, at - start));
            at += width;
            start = at;
        } else {
            ++at;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> splitFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The project is the last component of the working folder.
std::string projectOf(const std::string& cwd) { return cwd.empty() ? std::string() : lastComponent(cwd); }

std::string decisionJSON(std::string_view behavior, const std::optional<std::string>& message) {
    JSONObject decision{{"behavior", JSONValue(behavior)}};
    if (message)
        decision.set("message", JSONValue(*message));
    JSONObject output{{"hookEventName", JSONValue("PermissionRequest")}, {"decision", JSONValue(std::move(decision))}};
    return JSONValue(JSONObject{{"hookSpecificOutput", JSONValue(std::move(output))}}).serialized(false);
}

} // namespace

bool AgentHook::answeredInPlace(std::string_view tool) { return tool == "AskUserQuestion" || tool == "ExitPlanMode"; }

std::string AgentHook::describe(std::string_view tool, const JSONObject& input) {
    if (const std::string* command = textOf(input, "command"))
        return std::string(hookLines(*command).front());
    for (std::string_view key : {"file_path", "notebook_path", "path"})
        if (const std::string* path = textOf(input, key))
            return lastComponent(*path);
    for (std::string_view key : {"url", "pattern", "query", "description"})
        if (const std::string* text = textOf(input, key))
            return *text;
    return title(tool);
}

AgentHook::Fields AgentHook::particulars(std::string_view tool, const JSONObject& input) {
    Fields out;
    if (const std::string* command = textOf(input, "command"))
        out["command"] = prefix(*command, kCommandLimit);
    if (const std::string* file = textOf(input, "file_path"))
        out["file"] = *file;
    else if (const std::string* notebook = textOf(input, "notebook_path"))
        out["file"] = *notebook;
    else if (tool == "Grep" || tool == "Glob" || tool == "LS") {
        // The search tools name the place they read by its folder and the pattern of its files,
        // and are judged by it as Read is by its file.
        const std::string* path = textOf(input, "path");
        const std::string* pattern = tool == "LS" ? nullptr : textOf(input, tool == "Grep" ? "glob" : "pattern");
        if (path && pattern && !pattern->starts_with('/') && !pattern->starts_with('~'))
            out["file"] = (path->ends_with('/') ? *path : *path + "/") + *pattern;
        else if (pattern)
            out["file"] = *pattern;
        else if (path)
            out["file"] = *path;
    }

    std::optional<std::string> diff;
    const std::string* oldText = textOf(input, "old_string");
    const std::string* newText = textOf(input, "new_string");
    const JSONValue* edits = input.find("edits");
    const bool editList = edits && edits->isArray() && [&] {
        for (const JSONValue& edit : *edits->asArray())
            if (!edit.isObject())
                return false;
        return true;
    }();
    if (oldText && newText) {
        diff = change(*oldText, *newText);
    } else if (editList) {
        std::string pieces;
        bool first = true;
        const auto& list = *edits->asArray();
        for (std::size_t i = 0; i < list.size() && i < kEditsLimit; ++i) {
            const JSONObject& edit = *list[i].asObject();
            const std::string* from = textOf(edit, "old_string");
            const std::string* to = textOf(edit, "new_string");
            if (!from || !to)
                continue;
            if (!first)
                pieces += "\n\u2026\n";
            pieces += change(*from, *to);
            first = false;
        }
        diff = std::move(pieces);
    } else {
        const std::string* content = input.find("content") ? textOf(input, "content") : textOf(input, "new_source");
        if (content) {
            std::string added;
            const auto lines = hookLines(*content);
            for (std::size_t i = 0; i < lines.size() && i < kContentLines; ++i) {
                if (i)
                    added += '\n';
                added += '+';
                added += lines[i];
            }
            diff = std::move(added);
        }
    }
    if (diff)
        out["change"] = prefix(*diff, kHookChangeLimit);

    if (out.contains("command") || out.contains("change"))
        return out;
    if (!input.empty())
        out["detail"] = prefix(JSONValue(input).serialized(true), kHookDetailLimit);
    return out;
}

std::string AgentHook::change(std::string_view oldText, std::string_view newText) {
    const auto before = splitFeeds(oldText);
    const auto after = splitFeeds(newText);
    const std::size_t a = before.size();
    const std::size_t c = after.size();
    const std::size_t shorter = std::min(a, c);
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    std::size_t tail = 0;
    if (head < a && head < c)
        while (head + tail < shorter && before[a - 1 - tail] == after[c - 1 - tail])
            ++tail;

    std::vector<std::string> out;
    for (std::size_t i = head >= 2 ? head - 2 : 0; i < head; ++i)
        out.push_back(" " + std::string(before[i]));
    for (std::size_t i = head; i < a - tail; ++i)
        out.push_back("-" + std::string(before[i]));
    for (std::size_t i = head; i < c - tail; ++i)
        out.push_back("+" + std::string(after[i]));
    for (std::size_t i = a - tail; i < std::min(a - tail + 2, a); ++i)
        out.push_back(" " + std::string(before[i]));
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i)
            joined += '\n';
        joined += out[i];
    }
    return joined;
}

std::string AgentHook::title(std::string_view tool) {
    if (!tool.starts_with("mcp__"))
        return std::string(tool);
    const std::string_view rest = tool.substr(5);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find("__", start);
        if (end == std::string_view::npos) {
            parts.push_back(rest.substr(start));
            break;
        }
        parts.push_back(rest.substr(start, end - start));
        start = end + 2;
    }
    if (parts.size() < 2)
        return std::string(rest);
    std::string words;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1)
            words += ' ';
        words += parts[i];
    }
    for (char& ch : words)
        if (ch == '_')
            ch = ' ';
    return std::string(parts[0]) + ": " + words;
}

std::string AgentHook::run(std::string_view input, const Link& link) {
    auto parsed = JSONValue::parse(input);
    if (!parsed || !parsed->isObject())
        return {};
    const JSONObject& event = *parsed->asObject();
    const std::string* name = textOf(event, "hook_event_name");
    if (!name)
        return {};
    auto text = [&](std::string_view key) {
        const std::string* value = textOf(event, key);
        return value ? *value : std::string();
    };
    const std::string cwd = text("cwd");
    const std::string project = projectOf(cwd);
    const std::string session = text("session_id");

    // Each note is one call; with no application of this user on the bus it goes nowhere and
    // nothing is printed, as when the application does not run.
    if (*name == "UserPromptSubmit") {
        link(AgentHookNote::prompt, {{"session", session}, {"cwd", cwd}, {"prompt", prefix(text("prompt"), kHookPromptLimit)}},
             kNoteWait);
        return {};
    }
    if (*name == "Stop") {
        link(AgentHookNote::stop,
             {{"session", session}, {"cwd", cwd}, {"message", prefix(text("last_assistant_message"), kStopLimit)}},
             kNoteWait);
        return {};
    }
    if (*name == "Notification") {
        const std::string type = text("notification_type");
        if (type == "permission_prompt" || type == "idle_prompt")
            return {};
        link(AgentHookNote::attention, {{"message", text("message")}, {"project", project}}, kNoteWait);
        return {};
    }
    if (*name != "PermissionRequest")
        return {};

    const std::string* toolText = textOf(event, "tool_name");
    const std::string tool = toolText ? *toolText : std::string("Tool");
    if (answeredInPlace(tool))
        return {};
    const JSONValue* inputValue = event.find("tool_input");
    const JSONObject none;
    const JSONObject& toolInput = inputValue && inputValue->isObject() ? *inputValue->asObject() : none;

    Fields request = particulars(tool, toolInput);
    request["tool"] = tool;
    request["summary"] = describe(tool, toolInput);
    request["project"] = project;
    request["session"] = session;
    request["cwd"] = cwd;

    const std::optional<Fields> answer = link(AgentHookNote::permission, request, kPermissionWait);
    if (!answer)
        return {};
    const auto decision = answer->find("decision");
    if (decision == answer->end())
        return {};
    if (decision->second == "allow")
        return decisionJSON("allow", std::nullopt);
    if (decision->second == "deny") {
        const auto message = answer->find("message");
        return decisionJSON("deny", message != answer->end() ? message->second : std::string(kDeclined));
    }
    return {};
}

} // namespace pelmora
