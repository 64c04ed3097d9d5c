// SPDX-License-Identifier: MIT
#pragma once

#include "SnapshotProvider.h"
#include "WidgetCatalog.h"

#include <QPointF>

#include <filesystem>
#include <string>
#include <string_view>

class QPainter;

namespace pelmora::widgets {

// The three widgets' views as the host reaches them: pure functions of the kind, the family,
// the entry and the current time. They read no file and keep nothing.
namespace WidgetViews {

// Draws the widget over (0, 0, familySize(family)) in points.
void paint(QPainter& painter, std::string_view kind, Family family, const SnapshotEntry& entry, WidgetDate now);
// The link a click at the point opens: the button's there, else the widget's own.
std::string link(std::string_view kind, Family family, const SnapshotEntry& entry, QPointF point, WidgetDate now);
// Whether the picture moves between entries (the live progress bar, running timers), so the
// host repaints it every second.
bool live(std::string_view kind, Family family, const SnapshotEntry& entry, WidgetDate now);
// Every widget in every family it offers, drawn from the entry at twice the size, as
// "widget-<name>-<family>.png" in the folder (music, computer, agents); false when one was not
// written.
bool dump(const std::filesystem::path& folder, const SnapshotEntry& entry, WidgetDate now);

} // namespace WidgetViews

} // namespace pelmora::widgets
