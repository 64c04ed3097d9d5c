// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One version's release note as the program keeps it: a few items, every text in the four
// languages, some with a button that leads to the feature they describe.
struct ReleaseNote {
    enum class Action : std::uint8_t { assistant, features, updates, downloadModel, downloadPhotoModel, about };
    // The colours an item's icon takes.
    enum class Tint : std::uint8_t { accent, positive, warning, claude };

    struct Item {
        std::string_view symbol;
        Tint tint = Tint::accent;
        Phrase title;
        Phrase detail;
        std::optional<Action> action;
        // The item concerns the assistant's engine, or the cloud account and the phone link.
        bool engine = false;
        bool cloud = false;

        // The symbol followed by the English title.
        std::string id() const;
        QColor color() const;
    };

    std::string version;
    std::vector<Item> items;

    const std::string& id() const { return version; }
};

// The button text of an action.
const Phrase& actionTitle(ReleaseNote::Action action);

namespace ReleaseNotes {

// Every note, newest first; made on first use and never changed.
const std::vector<ReleaseNote>& all();

// The notes for an update from `last` to `current`: those with items, not newer than current
// and newer than last, the newest 3; with no `last` the newest 2 up to `current`.
std::vector<ReleaseNote> since(const std::optional<std::string>& last, const std::string& current,
                               const std::vector<ReleaseNote>& notes = all());

} // namespace ReleaseNotes

} // namespace pelmora
