// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"
#include "spine/SuiteSettings.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// Which switch of the settings an item binds.
using SwitchKey = Setting<bool> SuiteSettings::*;

// One feature switch of the catalogue.
struct FeatureItem {
    std::string id;
    SwitchKey key;
    Phrase title;
    std::optional<Phrase> detail;
    // Key caps of the feature's shortcut, for display only.
    std::vector<std::string> keys;
    // The shortcut's name in the program's hot-key registry, where the key it really holds is
    // read; empty when the feature has none there.
    std::string hotKey;
    // A name prefix ("snap.") when the feature stands for many shortcuts of which the caps show
    // one: every one under it that is refused is named with the feature.
    std::string hotKeyFamily;

    bool read(const SuiteSettings& settings) const { return (settings.*key).get(); }
    void write(SuiteSettings& settings, bool on) const { (settings.*key).set(on); }
    // One read-modify-write.
    void toggle(SuiteSettings& settings) const {
        (settings.*key).update([](bool& value) { value = !value; });
    }
};

// One group of the catalogue: a main switch and its options.
struct FeatureGroup {
    // The permission the group's features rely on; screen is treated like nothing.
    enum class Needs { nothing, accessibility, screen };

    struct Tally {
        int on = 0;
        int total = 0;
        friend bool operator==(const Tally&, const Tally&) = default;
    };

    std::string id;
    std::string symbol;
    Phrase title;
    Phrase detail;
    FeatureItem main;
    std::vector<FeatureItem> options;
    Needs needs = Needs::nothing;

    // The twelve groups in catalogue order; built once.
    static const std::vector<FeatureGroup>& all();
    // The head of the catalogue: the assistant's group alone.
    static const std::vector<FeatureGroup>& engine();
    // Switches the assistant never changes.
    static const std::set<std::string>& personOnly();
    // The first item of that exact id, main items before options, group by group.
    static const FeatureItem* item(const std::string& id);

    // Main switch off: 0 of options + 1; on: 1 + the options that are on.
    Tally tally(const SuiteSettings& settings) const;
};

// The whole catalogue's count of distinct settings that are on; an option counts only
// while its group's main switch is on, a setting bound twice counts once.
struct FeatureTally {
    explicit FeatureTally(const SuiteSettings& settings);
    int on = 0;
    int total = 0;
};

} // namespace pelmora
