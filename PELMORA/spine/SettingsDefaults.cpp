// SPDX-License-Identifier: MIT
#include "spine/SettingsDefaults.h"

#include <cmath>
#include <string>

namespace pelmora {

namespace {

DefaultsStore* g_store = nullptr;

DefaultsStore& memoryStore() {
    static MemoryDefaults store;
    return store;
}

// The stored version as a whole number; 0 when absent or not a number.
std::int64_t storedVersion(const DefaultsStore& defaults) {
    const std::string key(SettingsDefaults::kVersionKey);
    if (auto whole = defaults.integer(key))
        return *whole;
    if (auto real = defaults.real(key)) {
        if (std::isfinite(*real) && *real > -9.2e18 && *real < 9.2e18)
            return static_cast<std::int64_t>(*real);
    }
    return 0;
}

} // namespace

DefaultsStore& SettingsDefaults::store() {
    return g_store ? *g_store : memoryStore();
}

void SettingsDefaults::setStore(DefaultsStore* store) {
    g_store = store;
}

void SettingsMigration::apply(DefaultsStore& defaults) {
    if (storedVersion(defaults) < current)
        defaults.set(std::string(SettingsDefaults::kVersionKey), current);
}

void SettingsMigration::apply() {
    apply(SettingsDefaults::store());
}

} // namespace pelmora
