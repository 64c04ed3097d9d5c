// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::widgets {

enum class Family { small, medium, large };

std::string_view familyName(Family family); // "small", "medium", "large"
std::optional<Family> familyFromName(std::string_view name);
// The widget's size in points.
QSize familySize(Family family);

// One of the three widgets as the gallery offers it, in the bundle's order: music, Mac, agents.
struct WidgetKindInfo {
    std::string kind; // the kind identifier shared with the application
    std::vector<Family> families;
    // The gallery's texts, in the system language (never the snapshot's).
    std::string name;
    std::string description;
};

std::vector<WidgetKindInfo> widgetKinds(const std::string& systemLanguage);
std::optional<WidgetKindInfo> widgetKind(std::string_view kind, const std::string& systemLanguage);

} // namespace pelmora::widgets
