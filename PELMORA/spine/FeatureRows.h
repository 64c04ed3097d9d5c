// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace pelmora {

class RunLoop;
class SuiteSettings;

// A feature group's own row in its card of the features pane, where plain switches are not
// enough: the feature's area registers a maker once at start-up under the group's id, and the
// opened card puts the row at its end. A group nobody registered has no row. Main thread only.
struct FeatureRows {
    struct Place {
        SuiteSettings& settings;
        RunLoop& loop;
        // The group's main switch is on; a row that is not enabled is dimmed and inert.
        bool enabled = true;
        // Closes the main panel; none when no panel holds the pane.
        std::function<void()> hidePanel = nullptr;
        QWidget* parent = nullptr;
    };
    using Factory = std::function<QWidget*(const Place& place)>;

    // `ruled`: a hairline separates the row from the switches above it. A second maker for the
    // same group replaces the first.
    static void add(std::string group, Factory factory, bool ruled = false);
    static bool has(const std::string& group);
    static bool ruled(const std::string& group);
    // A fresh row for the group; nullptr when none is registered.
    static QWidget* make(const std::string& group, const Place& place);
    static void remove(const std::string& group);

    // Why an option cannot act on this desktop, in the panel's language; empty while it can. The
    // option's row then shows that reason, off and inert, whatever its stored setting says.
    using Reason = std::function<std::string()>;
    static void setUnavailable(std::string item, Reason reason);
    static std::string unavailable(const std::string& item);
    static void clearUnavailable(const std::string& item);
};

} // namespace pelmora
