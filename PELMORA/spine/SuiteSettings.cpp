// SPDX-License-Identifier: MIT
#include "spine/SuiteSettings.h"
#include "spine/SettingsDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pelmora {

namespace {

constexpr double kInt64End = 9223372036854775808.0; // 2^63

// The conversions that let a stored value stand for a setting of each kind; anything
// else reads as the setting's default.
std::optional<bool> asFlag(const DefaultsValue& stored) {
    if (auto* flag = std::get_if<bool>(&stored))
        return *flag;
    if (auto* whole = std::get_if<std::int64_t>(&stored)) {
        if (*whole == 0 || *whole == 1)
            return *whole == 1;
    }
    if (auto* real = std::get_if<double>(&stored)) {
        if (*real == 0.0 || *real == 1.0)
            return *real == 1.0;
    }
    return std::nullopt;
}

std::optional<std::int64_t> asInteger(const DefaultsValue& stored) {
    if (auto* whole = std::get_if<std::int64_t>(&stored))
        return *whole;
    if (auto* real = std::get_if<double>(&stored)) {
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -kInt64End &&
            *real < kInt64End)
            return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::optional<double> asReal(const DefaultsValue& stored) {
    if (auto* real = std::get_if<double>(&stored))
        return *real;
    if (auto* whole = std::get_if<std::int64_t>(&stored)) {
        // Only a whole number that a double holds exactly.
        const double converted = static_cast<double>(*whole);
        if (converted < kInt64End && static_cast<std::int64_t>(converted) == *whole)
            return converted;
    }
    return std::nullopt;
}

template <typename T> std::optional<T> exactly(const DefaultsValue& stored) {
    if (auto* value = std::get_if<T>(&stored))
        return *value;
    return std::nullopt;
}

template <typename T> std::optional<T> convert(const DefaultsValue& stored) {
    if constexpr (std::is_same_v<T, bool>)
        return asFlag(stored);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return asInteger(stored);
    else if constexpr (std::is_same_v<T, double>)
        return asReal(stored);
    else
        return exactly<T>(stored);
}

} // namespace

SettingBase::SettingBase(SuiteSettings& owner, std::string_view name)
    : m_owner(owner), m_name(name) {
    owner.m_all.push_back(this);
}

std::string SettingBase::key() const {
    return "suite." + std::string(m_name);
}

int SettingBase::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void SettingBase::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void SettingBase::put(DefaultsValue stored) {
    SettingsDefaults::store().set(key(), std::move(stored));
    if (m_owner.onChange) {
        // A copy, so that a callback that replaces onChange does not destroy itself.
        auto onChange = m_owner.onChange;
        onChange();
    }
    // Observers may subscribe or leave while they are told.
    auto observers = m_observers;
    for (const auto& [id, observer] : observers) {
        if (observer)
            observer();
    }
}

template <typename T> void Setting<T>::set(T value) {
    m_value = std::move(value);
    put(DefaultsValue(m_value));
}

template <typename T> void Setting<T>::load(const DefaultsStore& store) {
    if (auto stored = store.value(key())) {
        if (auto converted = convert<T>(*stored)) {
            m_value = std::move(*converted);
            return;
        }
    }
    m_value = m_default;
}

template class Setting<bool>;
template class Setting<double>;
template class Setting<std::int64_t>;
template class Setting<std::string>;
template class Setting<std::vector<std::string>>;

SuiteSettings::SuiteSettings() {
    SettingsMigration::apply();
    const DefaultsStore& store = SettingsDefaults::store();
    for (SettingBase* setting : m_all)
        setting->load(store);
}

const std::vector<std::string>& SuiteSettings::defaultFavorites() {
    static const std::vector<std::string> favorites = {
        "capture.area", "clipboard.open", "shelf.open",  "timer.5",
        "sound.mute",   "mic.mute",       "display.off", "command.open"};
    return favorites;
}

Setting<bool>* SuiteSettings::switchNamed(std::string_view name) {
    for (SettingBase* setting : m_all) {
        if (setting->kind() == SettingKind::flag && setting->name() == name)
            return static_cast<Setting<bool>*>(setting);
    }
    return nullptr;
}

} // namespace pelmora
