// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"
#include "actions/PhraseValue.h"

#include <QPoint>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// What "Share…" offers on this desktop, which has no sharing picker: Copy, Open with… (the
// desktop portal's application chooser, else the default application through xdg-open) and
// E-mail (xdg-email). Main thread.
struct ShareMenu {
    struct Entry {
        PhraseValue title;
        std::function<void()> run;
    };
    // The entries that fit the items (files, else a link, else a picture).
    static std::vector<Entry> entries(const ActionContext& items);
    // Pops the menu up at the point (screen coordinates) and calls `closed` once it is gone,
    // chosen or dismissed, after the chosen entry has run.
    static void popup(const ActionContext& items, QPoint at, std::function<void()> closed);

    // The commands, kept apart so that they can be checked without a desktop.
    static std::vector<std::string> emailCommand(const ActionContext& items);

    static const Phrase openWith;
    static const Phrase email;
};

} // namespace pelmora
