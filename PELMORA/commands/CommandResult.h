// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmora {

// The groups of the command bar's list. The raw values are not the display order: answers come
// first, then the top hit, then the sections by their best rows, and web rows last.
enum class CommandSection { answer = 0, top, apps, windows, menu, actions, clipboard, files, emoji, web };

namespace CommandSections {
inline constexpr int count = 10;
// The ten sections in raw-value order.
const std::vector<CommandSection>& all();
// The section of a raw value 0…9; nothing for any other.
std::optional<CommandSection> fromRaw(int raw);
// The header: "Menu of %@" takes the front application's name; the actions' header is the
// product's name in every language.
const Phrase& title(CommandSection section);
// The header as shown: the menu's title filled with the application's name.
std::string header(CommandSection section, const std::string& frontApp);
} // namespace CommandSections

// The icon of a row.
struct CommandIcon {
    struct Path {
        std::string path; // an application's desktop entry or a file
    };
    struct Symbol {
        std::string name;
        QColor tint;
    };
    struct Emoji {
        std::string text;
    };
    struct Clip {
        std::string kind; // the clipboard entry's kind: "text", "link", "image", "files", "color"
        std::string id;
    };
    struct Image {
        QImage image;
    };
    std::variant<Path, Symbol, Emoji, Clip, Image> value = Symbol{};
};

// One row of the list. Its actions capture what they need when the row is made, so a row stays
// valid after the snapshot it came from has been replaced.
struct CommandResult {
    std::string id; // "calc", "convert", "open-url", "web", or "emoji:", "app:", "run:", "win:",
                    // "menu:", "act:", "clip:", "file:" followed by the item's key
    CommandSection section = CommandSection::answer;
    std::string title;
    std::optional<std::string> subtitle;
    CommandIcon icon;
    double score = 0;
    std::optional<std::string> trailing;
    std::function<void()> run;
    std::function<void()> reveal; // app and file rows only
    std::optional<std::string> copy;
};

// What the bar's view draws; written by the controller. Main thread.
class CommandModel {
public:
    std::string query;
    std::vector<CommandResult> results;
    int selection = 0;
    std::string frontApp;
    bool menuReady = false;

    // The row at `selection`, or none when the selection is outside the list.
    const CommandResult* selected() const {
        return selection >= 0 && selection < static_cast<int>(results.size()) ? &results[static_cast<std::size_t>(selection)]
                                                                              : nullptr;
    }
};

} // namespace pelmora
