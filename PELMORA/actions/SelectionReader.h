// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include "host/RunLoop.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;

namespace pelmora {

// Every format the clipboard holds, kept so that it can be put back whole.
struct PasteboardSnapshot {
    std::vector<std::pair<QString, QByteArray>> items;

    static PasteboardSnapshot take();
    void restore() const;
};

// Reads what the person has selected in the front application: the focused element's selected
// text where the accessibility interfaces give it, else the text the application holds as its
// selection (X's PRIMARY), else a synthetic Ctrl+C once the modifiers are up, with the clipboard
// saved before and put back after, watched every 0.025 s for at most 0.45 s; when nothing is
// copied (or keys cannot be sent, or may not be: a terminal), the clipboard itself, marked as
// such. Main thread.
class SelectionReader {
public:
    struct Hooks {
        // Sends Ctrl+C to the front application; none: the clipboard is read straight away.
        std::function<void()> sendCopy = nullptr;
        // The clipboard history stops recording while true and takes the clipboard as seen after.
        std::function<void(bool paused)> pauseHistory = nullptr;
        // The focused element's selected text through the accessibility interfaces, asked
        // first; none: there is nothing to ask.
        std::function<std::optional<std::string>()> accessibleSelection = nullptr;
        // The text the front application holds as its selection, read without a key; asked
        // next. None: there is none to read.
        std::function<std::optional<std::string>()> heldSelection = nullptr;
        // Whether a key may go to the front application: not to a terminal, where Ctrl+C
        // interrupts the running command. None: it may.
        std::function<bool()> keysAllowed = nullptr;
    };

    // The desktop's: the accessibility bus, the PRIMARY selection of the window in front, and
    // Ctrl+C through XTest to any window but a terminal's.
    static Hooks desktop(std::function<void(bool paused)> pauseHistory);

    SelectionReader(RunLoop& loop, Hooks hooks);
    ~SelectionReader();

    void read(std::function<void(ActionContext)> done);

    // A selected text as a context: one web address becomes a link, the path of an existing
    // file that file; other text stays text.
    static ActionContext context(const std::string& text);
    // What the clipboard holds: files, else a picture, else a text as above.
    static ActionContext clipboardContext();

    static constexpr auto pollInterval = std::chrono::milliseconds(25);
    static constexpr auto waitLimit = std::chrono::milliseconds(450);

private:
    RunLoop& m_loop;
    Hooks m_hooks;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
