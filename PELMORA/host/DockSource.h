// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// One icon of the dock as its element tree describes it.
struct DockItem {
    std::optional<std::string> subrole; // "AXApplicationDockItem" for an application's icon
    std::optional<Rect> frame;          // top-left convention
    std::optional<std::string> url;     // the application's file: its desktop entry or program
};

// The session's dock: its process, and the icon under the pointer, which it marks as its list's
// selected child and announces each time it changes. Main thread only.
class DockSource {
public:
    virtual ~DockSource() = default;
    // The dock's process; none when no dock runs.
    virtual std::optional<std::int32_t> dockPid() = 0;
    // Watches that dock's list; false when it has none or refuses. Replaces an earlier watch.
    virtual bool observe(std::int32_t pid, std::function<void()> selectionChanged) = 0;
    virtual void stopObserving() = 0;
    // The first selected icon; none when the pointer is on none.
    virtual std::optional<DockItem> selected() = 0;
};

// Linux docks and panels publish no element tree of their icons to other programs: there is no
// dock to follow, and whoever asks keeps asking.
class NoDockSource final : public DockSource {
public:
    std::optional<std::int32_t> dockPid() override { return std::nullopt; }
    bool observe(std::int32_t, std::function<void()>) override { return false; }
    void stopObserving() override {}
    std::optional<DockItem> selected() override { return std::nullopt; }
};

// A dock a test drives: it sets the process, the selection and calls select().
class MemoryDockSource final : public DockSource {
public:
    std::optional<std::int32_t> pid;
    bool hasList = true;
    std::optional<DockItem> selection;
    int observes = 0;

    bool observing() const { return static_cast<bool>(m_changed); }
    std::optional<std::int32_t> observedPid() const { return m_observed; }
    // The pointer moved onto another icon (or off them all).
    void select(std::optional<DockItem> item) {
        selection = std::move(item);
        if (m_changed)
            m_changed();
    }

    std::optional<std::int32_t> dockPid() override { return pid; }
    bool observe(std::int32_t p, std::function<void()> changed) override {
        if (!hasList || pid != p)
            return false;
        ++observes;
        m_observed = p;
        m_changed = std::move(changed);
        return true;
    }
    void stopObserving() override {
        m_changed = nullptr;
        m_observed.reset();
    }
    std::optional<DockItem> selected() override { return selection; }

private:
    std::function<void()> m_changed;
    std::optional<std::int32_t> m_observed;
};

} // namespace pelmora
