// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelmora {

// The one user-defaults store through which the feature settings, and several features
// with keys of their own, read and write. Main thread only.
namespace SettingsDefaults {

// The store that every read and write goes to at this moment. Until the program sets
// one, a store kept in memory for the run.
DefaultsStore& store();
// Names the store; nullptr returns to the in-memory one. The caller keeps it alive
// for as long as it is named.
void setStore(DefaultsStore* store);

// Where the settings format version is kept.
inline constexpr std::string_view kVersionKey = "suite.settingsVersion";
// Keys under "suite." that features keep for themselves; no setting may use them.
inline constexpr std::array<std::string_view, 7> kReservedKeys = {
    "suite.timers",      "suite.mixerRules", "suite.mutedMics", "suite.rates", "suite.ratesAt",
    "suite.quickOrigin", "suite.faceUnlockPasswordUsed"};

} // namespace SettingsDefaults

// Stamps a store with the settings format version.
namespace SettingsMigration {

inline constexpr std::int64_t current = 1;

// Writes `current` under the version key when the stored version is lower or missing;
// a higher version written by a later program stays.
void apply(DefaultsStore& defaults);
void apply();

} // namespace SettingsMigration

} // namespace pelmora
