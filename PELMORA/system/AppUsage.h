// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Code editors, AI assistants, everything else.
enum class AppCategory { editor, assistant, other };

// "editor", "assistant", "other".
std::string_view rawValue(AppCategory category);
std::optional<AppCategory> appCategoryFromRaw(std::string_view raw);

// Which category an application belongs to, from its identifier and name; case never matters.
namespace AppClassifier {
AppCategory category(std::string_view bundleID, std::string_view name);
} // namespace AppClassifier

// One application's use over a day (or a week, merged): time in front while the person was
// active, key presses and the characters they typed, split into printable ASCII and the rest.
// Counts only: what was typed is never part of it.
struct AppUsage {
    std::string bundleID; // the desktop entry's id, or "process." and the program's name or pid
    std::string name;
    double seconds = 0;
    std::int64_t latin = 0;  // UTF-16 units 0x20…0x7E
    std::int64_t other = 0;  // UTF-16 units above 0x7F
    std::int64_t keystrokes = 0;
    AppCategory category = AppCategory::other;

    // The category is the classifier's unless one is given.
    static AppUsage make(std::string bundleID, std::string name, double seconds = 0, std::int64_t latin = 0,
                         std::int64_t other = 0, std::int64_t keystrokes = 0,
                         std::optional<AppCategory> category = std::nullopt);

    const std::string& id() const { return bundleID; }
    std::int64_t characters() const { return latin + other; }
    // About 4 Latin or 2.2 other characters per token, halves away from zero.
    std::int64_t tokens() const;

    // The stored form: every count and the name, never the category.
    ostrel::JSONValue encoded() const;
    // None when "bundleID" is missing or a member has the wrong type. An older record's
    // "characters" stands for its latin count; the category is decided afresh.
    static std::optional<AppUsage> decoded(const ostrel::JSONValue& value);

    friend bool operator==(const AppUsage&, const AppUsage&) = default;
};

} // namespace pelmora
