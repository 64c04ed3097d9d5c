// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <QImage>

class QWidget;

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The desktop and the other features the context actions reach. Each may be missing while
// its feature is not there: the action then does nothing beyond its own output.
struct ContextServices {
    std::function<void(const std::string& url)> openURL;
    // Shows the files in the file manager; why it could not, when it could not.
    std::function<std::optional<std::string>(const std::vector<std::filesystem::path>&)> reveal;
    std::function<void(const std::filesystem::path& folder)> terminal;
    // The folder the person chooses, or nothing when they cancel.
    std::function<std::optional<std::filesystem::path>()> chooseFolder;
    std::function<void(const ActionContext&)> openFormatWheel;
    // Files, a link or a picture, offered through the context panel's share menu.
    std::function<void(const ActionContext& items)> share;
    std::function<void(const QImage&, std::optional<std::string> title)> pin;
    std::function<void(const std::string& text)> copyText;
    // The shelf.
    std::function<void(const std::vector<std::string>& urls)> shelfAddURLs;
    std::function<void(const std::string& text)> shelfAddText;
    std::function<void(const QImage&)> shelfAddImage;
    std::filesystem::path shelfDrops;
    std::filesystem::path notesFolder;
    // Runs blocking work away from the main thread and hands its end back on the main loop;
    // none: on a thread of its own, back through the engine's loop.
    std::function<void(std::function<void()> work)> background;
};

// The 33 built-in context actions, in their fixed order; built anew at each read.
struct ContextCatalog {
    static std::vector<ActionDefinition> all();
    static void setServices(ContextServices services);
    static const ContextServices& services();

    // Desktop defaults of the services: xdg-open, the file manager over D-Bus, the terminal,
    // the folder chooser, the clipboard.
    static ContextServices desktopServices();
    // The desktop's folder chooser, as a dialog of `over` when given (the panel it was asked
    // from), so that it stands above that floating panel rather than under it.
    static std::optional<std::filesystem::path> chooseFolder(QWidget* over);

    // The query text of "text.search": every character but the unreserved ones percent-encoded.
    static std::string searchQuery(std::string_view text);
    // The three counts of "text.count".
    struct Counts {
        long long words = 0, characters = 0, lines = 1;
    };
    static Counts counts(std::string_view text);

    static constexpr std::string_view searchBase = "https://duckduckgo.com";
    static const Phrase noteCreated;
    static const Phrase tooLongForQR;
    static const Phrase readsTextFiles;
    static const Phrase moveHere;
};

} // namespace pelmora
