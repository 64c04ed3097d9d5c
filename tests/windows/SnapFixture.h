// SPDX-License-Identifier: MIT
#pragma once

#include "host/Beep.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAccessibility.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryScreens.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "windows/SnapPreview.h"
#include "windows/Snapper.h"

#include <memory>
#include <vector>

namespace pelmora::test {

// Records what the preview asks of its panel.
struct RecordingPreviewSurface final : SnapPreviewSurface {
    struct Call {
        Rect frame;
        std::optional<Rect> start;
    };
    std::vector<Call> glides;
    int fades = 0;
    bool shown = false;
    void glide(const Rect& frame, std::optional<Rect> start) override {
        glides.push_back({frame, start});
        shown = true;
    }
    void fadeOut(double) override {
        ++fades;
        shown = false;
    }
    bool visible() const override { return shown; }
};

// A desktop in memory: applications with windows whose frames can be written, screens laid out
// by the test, hot keys and the bell.
struct SnapDesktop {
    MemoryAccessibility ax;
    MemoryScreens screenHost;
    MemoryHotKeys hotKeys;
    MemoryEventTap events;
    ScopedPlatformHosts hosts{[this] {
        PlatformHosts h;
        h.accessibility = &ax;
        h.screens = &screenHost;
        h.hotKeys = &hotKeys;
        h.events = &events;
        return h;
    }()};
    ManualRunLoop loop;
    HotKeyCenter keys{hotKeys};
    InputTap tap{events};
    CountingBeep beep;
    std::vector<SnapScreen> screens{{"main", Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)}};
    std::optional<std::int32_t> front = 100;
    int accessibilityAsked = 0;
    RecordingPreviewSurface* surface = nullptr;
    bool snappingOn = true;

    Snapper::Hooks hooks() {
        Snapper::Hooks h;
        h.screens = [this] { return screens; };
        h.frontApp = [this] { return front; };
        h.askAccessibility = [this] { ++accessibilityAsked; };
        return h;
    }
    std::unique_ptr<SnapPreview> preview() {
        return std::make_unique<SnapPreview>(
            loop,
            [this] {
                auto s = std::make_unique<RecordingPreviewSurface>();
                surface = s.get();
                return s;
            },
            [this] { return snappingOn; });
    }

    std::map<std::int32_t, MemoryAccessibility::NodeId> apps;
    std::map<std::int32_t, std::vector<MemoryAccessibility::NodeId>> windowsOf;
    // An application's window; its size is fixed when sizable is false.
    MemoryAccessibility::NodeId window(std::int32_t pid, std::optional<std::uint32_t> number, Rect frame,
                                       bool sizable = true, std::string subrole = "AXStandardWindow") {
        if (!apps.contains(pid)) {
            apps[pid] = ax.add(pid);
            ax.setApplication(pid, apps[pid]);
        }
        const auto id = ax.add(pid);
        auto& n = ax.node(id);
        n.windowNumber = number;
        n.attributes["AXRole"] = AXValue("AXWindow");
        n.attributes["AXSubrole"] = AXValue(subrole);
        n.attributes["AXPosition"] = AXValue(frame.origin);
        n.attributes["AXSize"] = AXValue(frame.size);
        n.attributes["AXMinimized"] = AXValue::boolean(false);
        n.writable = {"AXPosition"};
        if (sizable)
            n.writable.insert("AXSize");
        n.actions["AXRaise"] = [] { return true; };
        auto& app = ax.node(apps[pid]);
        windowsOf[pid].push_back(id);
        AXValue list;
        list.data.emplace<AXValue::Array>();
        for (const auto w : windowsOf[pid])
            std::get<AXValue::Array>(list.data).emplace_back(ax.element(w));
        app.attributes.insert_or_assign("AXWindows", std::move(list));
        if (!app.attributes.contains("AXFocusedWindow"))
            app.attributes["AXFocusedWindow"] = AXValue(ax.element(id));
        ax.frontToBack.push_back(id);
        return id;
    }
    Rect frameOf(MemoryAccessibility::NodeId id) {
        auto& n = ax.node(id);
        return Rect(*n.attributes["AXPosition"].get<Point>(), *n.attributes["AXSize"].get<Size>());
    }
    void place(MemoryAccessibility::NodeId id, Rect frame) {
        ax.node(id).attributes["AXPosition"] = AXValue(frame.origin);
        ax.node(id).attributes["AXSize"] = AXValue(frame.size);
    }
};

} // namespace pelmora::test
