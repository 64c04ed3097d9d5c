// SPDX-License-Identifier: MIT
#include "system/AppUsage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelmora {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

constexpr std::array<std::string_view, 2> kEditorPrefixes = {"com.jetbrains.", "com.todesktop."};

constexpr std::array<std::string_view, 20> kEditorIDs = {
    "com.microsoft.vscode",     "com.microsoft.vscodeinsiders", "com.visualstudio.code.oss", "com.vscodium",
    "com.apple.dt.xcode",       "dev.zed.zed",                  "dev.zed.zed-preview",       "com.sublimetext.4",
    "com.sublimetext.3",        "com.panic.nova",               "com.exafunction.windsurf",  "ai.windsurf.windsurf",
    "com.google.android.studio", "com.barebones.bbedit",        "com.macromates.textmate",   "io.neovim.nvim",
    "org.vim.macvim",           "dev.kiro.desktop",             "com.trae.app",              "com.google.antigravity",
};

// The same editors as this system's desktop entries name them (distribution packages, Flatpak),
// and the launchers JetBrains writes for each of its IDEs.
constexpr std::array<std::string_view, 1> kLinuxEditorPrefixes = {"jetbrains-"};

constexpr std::array<std::string_view, 14> kLinuxEditorIDs = {
    "code",          "code-insiders",         "code-oss",   "com.visualstudio.code", "com.visualstudio.code-oss",
    "codium",        "com.vscodium.codium",   "cursor",     "sublime_text",          "com.sublimetext.three",
    "windsurf",      "android-studio",        "com.google.androidstudio", "nvim",
};

constexpr std::array<std::string_view, 28> kEditorNames = {
    "cursor",   "visual studio code", "code",     "xcode",   "zed",       "windsurf", "nova",
    "sublime text", "android studio", "vscodium", "fleet",   "bbedit",    "textmate", "neovim",
    "macvim",   "intellij idea",      "pycharm",  "webstorm", "clion",    "goland",   "rustrover",
    "datagrip", "rider",              "rubymine", "phpstorm", "kiro",     "trae",     "antigravity",
};

constexpr std::array<std::string_view, 12> kAssistantIDs = {
    "com.openai.chat",   "com.openai.codex", "com.anthropic.claudefordesktop", "ai.perplexity.mac",
    "ai.perplexity.comet", "com.google.gemini", "ai.x.grok",                   "com.deepseek.chat",
    "ai.elementlabs.lmstudio", "com.electron.ollama", "app.msty.app",           "jan.ai.app",
};

constexpr std::array<std::string_view, 11> kAssistantFragments = {
    "chatgpt", "claude", "perplexity", "comet", "gemini", "grok", "deepseek", "lm studio", "ollama", "msty", "codex",
};

// ASCII letters only: the tables hold nothing else, so other letters can never match anyway.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

template <std::size_t N> bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool isEditor(std::string_view id, std::string_view name) {
    for (std::string_view prefix : kEditorPrefixes)
        if (id.starts_with(prefix))
            return true;
    for (std::string_view prefix : kLinuxEditorPrefixes)
        if (id.starts_with(prefix))
            return true;
    return contains(kEditorIDs, id) || contains(kLinuxEditorIDs, id) || contains(kEditorNames, name);
}

bool isAssistant(std::string_view id, std::string_view name) {
    if (contains(kAssistantIDs, id))
        return true;
    for (std::string_view fragment : kAssistantFragments)
        if (name.find(fragment) != std::string_view::npos)
            return true;
    return false;
}

// An optional integer member: absent gives none; present and not an integer fails.
bool readCount(const JSONObject& object, std::string_view key, std::optional<std::int64_t>& out) {
    const JSONValue* value = object.find(key);
    if (!value)
        return true;
    out = value->asInt();
    return out.has_value();
}

} // namespace

std::string_view rawValue(AppCategory category) {
    switch (category) {
    case AppCategory::editor:
        return "editor";
    case AppCategory::assistant:
        return "assistant";
    case AppCategory::other:
        break;
    }
    return "other";
}

std::optional<AppCategory> appCategoryFromRaw(std::string_view raw) {
    for (AppCategory category : {AppCategory::editor, AppCategory::assistant, AppCategory::other})
        if (rawValue(category) == raw)
            return category;
    return std::nullopt;
}

AppCategory AppClassifier::category(std::string_view bundleID, std::string_view name) {
    const std::string id = lower(bundleID);
    const std::string title = lower(name);
    if (isEditor(id, title))
        return AppCategory::editor;
    if (isAssistant(id, title))
        return AppCategory::assistant;
    return AppCategory::other;
}

AppUsage AppUsage::make(std::string bundleID, std::string name, double seconds, std::int64_t latin,
                        std::int64_t other, std::int64_t keystrokes, std::optional<AppCategory> category) {
    AppUsage usage;
    usage.category = category ? *category : AppClassifier::category(bundleID, name);
    usage.bundleID = std::move(bundleID);
    usage.name = std::move(name);
    usage.seconds = seconds;
    usage.latin = latin;
    usage.other = other;
    usage.keystrokes = keystrokes;
    return usage;
}

std::int64_t AppUsage::tokens() const {
    return static_cast<std::int64_t>(std::round(static_cast<double>(latin) * 0.25 + static_cast<double>(other) / 2.2));
}

JSONValue AppUsage::encoded() const {
    JSONObject record;
    record.set("bundleID", JSONValue(bundleID));
    record.set("name", JSONValue(name));
    record.set("seconds", JSONValue(seconds));
    record.set("latin", JSONValue(latin));
    record.set("other", JSONValue(other));
    record.set("keystrokes", JSONValue(keystrokes));
    return JSONValue(std::move(record));
}

std::optional<AppUsage> AppUsage::decoded(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object)
        return std::nullopt;
    const JSONValue* id = object->find("bundleID");
    if (!id || !id->isString())
        return std::nullopt;
    std::string name = *id->asString();
    if (const JSONValue* given = object->find("name")) {
        if (!given->isString())
            return std::nullopt;
        name = *given->asString();
    }
    double seconds = 0;
    if (const JSONValue* given = object->find("seconds")) {
        if (!given->isNumber())
            return std::nullopt;
        seconds = *given->asNumber();
    }
    std::optional<std::int64_t> characters, latin, other, keystrokes;
    if (!readCount(*object, "characters", characters) || !readCount(*object, "latin", latin) ||
        !readCount(*object, "other", other) || !readCount(*object, "keystrokes", keystrokes))
        return std::nullopt;
    return make(*id->asString(), std::move(name), seconds, latin ? *latin : characters.value_or(0), other.value_or(0),
                keystrokes.value_or(0));
}

} // namespace pelmora
