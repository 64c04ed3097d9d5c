// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"
#include "commands/CommandResult.h"
#include "commands/CommandSources.h"
#include "commands/Converter.h"
#include "commands/EmojiIndex.h"
#include "host/AppListHost.h"
#include "island/ClipboardFeed.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One window of the window catalogue as the bar lists it.
struct CommandWindow {
    std::string id;
    std::string appName;
    std::optional<std::string> appPath;
    std::string title;
    bool minimized = false;
    bool isWindow = true;
    std::int32_t pid = 0;
};

// What the rows do; each row keeps a copy of the shared set.
struct CommandEffects {
    std::function<void(const std::string& path)> openApp;
    std::function<void(std::int32_t pid)> activateApp;
    std::function<void(const std::string& path)> reveal;
    std::function<void(const std::string& path)> openFile;
    std::function<void(const std::string& url)> openURL;
    std::function<void(const CommandWindow&)> activateWindow;
    std::function<void(const AXElement&)> pressMenu;
    std::function<void(const std::string& clipID)> pasteClip;
    std::function<void(const std::string& text)> copyText; // copies and posts the copy notice
    std::function<void(const std::string& emoji)> insert;
};

// What one search reads: everything already in memory.
struct CommandSources {
    std::vector<AppRecord> apps;
    std::vector<RunningApp> running; // regular applications, never this program
    std::vector<CommandWindow> windows;
    std::vector<MenuRecord> menu;
    std::vector<ActionDefinition> actions;
    std::function<std::string(const ActionDefinition&)> actionTitle; // the current language's title
    std::vector<std::string> favorites;
    std::vector<ClipboardFeed::Entry> clipboard; // newest first
    std::vector<std::filesystem::path> files;
    std::string home;
    std::function<std::optional<double>(const std::string&)> calculate;
    std::function<std::string(double)> formatNumber;
    std::function<std::optional<Converter::Result>(const std::string&)> convert;
    std::function<std::vector<EmojiIndex::Entry>(const std::string&, std::size_t)> emoji;
    std::string webSearchHost = "www.google.com";
    base::WallTime now{};
};

namespace CommandSearch {

// The most rows a section keeps.
std::size_t cap(CommandSection section);
// The rows of an empty query: running applications, favourite actions, recent clipboard entries.
std::vector<CommandResult> suggestions(const CommandSources& sources, std::shared_ptr<const CommandEffects> effects);
// The ranked rows of a trimmed, non-empty query.
std::vector<CommandResult> search(const std::string& query, const CommandSources& sources,
                                  std::shared_ptr<const CommandEffects> effects);
// The http or https address a text names, or none: "https://" goes in front of anything that
// does not begin with "http://" or "https://".
std::optional<std::string> webAddress(const std::string& text);
// The text without spaces and tabs (and other space separators) at its ends; line breaks stay.
std::string trimmed(const std::string& text);

} // namespace CommandSearch

} // namespace pelmora
