// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "host/RunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// Where the footprint is drawn. The desktop's is a click-through panel over every window; tests
// record the calls. Frames use the bottom-left convention.
class SnapPreviewSurface {
public:
    virtual ~SnapPreviewSurface() = default;
    // Glides to frame while fading in over the glide time; from start (placed at alpha 0 first)
    // when given, else from where the panel is now.
    virtual void glide(const Rect& frame, std::optional<Rect> start) = 0;
    virtual void fadeOut(double seconds) = 0;
    virtual bool visible() const = 0;
};

// The one footprint of where a window goes or has just gone: held while a dragged window hovers
// over a snap zone, gliding from zone to zone, and flashed for a moment after each snap.
// Main thread.
class SnapPreview {
public:
    using SurfaceMaker = std::function<std::unique_ptr<SnapPreviewSurface>()>;
    static constexpr double kGlideSeconds = 0.16, kFadeSeconds = 0.16, kFlashSeconds = 0.28;
    // Points the footprint stays inside the window's frame, and the share of its size a fresh
    // footprint grows from on each side.
    static constexpr double kInset = 4, kFreshShrink = 0.04;

    // The surface is made at the first hold. snappingOn is read at each flash: with keyboard
    // snapping off, flashes show nothing.
    SnapPreview(RunLoop& loop, SurfaceMaker surface, std::function<bool()> snappingOn);
    ~SnapPreview();
    SnapPreview(const SnapPreview&) = delete;
    SnapPreview& operator=(const SnapPreview&) = delete;

    // Shows the footprint over a top-left convention rectangle until the next hold or release.
    void hold(const Rect& topLeft);
    // Fades the footprint out when it shows.
    void release();
    // Holds, then releases after kFlashSeconds unless another hold comes first.
    void flash(const Rect& topLeft);

    // The rectangle shown now (top-left convention); none while hidden or fading out.
    const std::optional<Rect>& showing() const { return m_showing; }
    bool hasSurface() const { return m_surface != nullptr; }

    // The panel's frame for a rectangle: flipped to the bottom-left convention, inset by 4 points.
    static Rect target(const Rect& topLeft);
    // Where a fresh footprint starts: the target less 4 % of its size on each side.
    static Rect freshStart(const Rect& target);

private:
    RunLoop& m_loop;
    SurfaceMaker m_makeSurface;
    std::function<bool()> m_snappingOn;
    std::unique_ptr<SnapPreviewSurface> m_surface;
    std::optional<Rect> m_showing;
    Timer m_hideWork;
    std::shared_ptr<SnapPreview*> m_self;
};

// The footprint over the left half of a sample screen at scale 2: "panels-snap-preview.png".
bool dumpSnapPreview(const std::filesystem::path& folder);

// The desktop's surface: a translucent, accent-tinted rounded rectangle in a panel one level over
// floating windows, on every desktop, that takes neither the pointer nor the keyboard.
std::unique_ptr<SnapPreviewSurface> makeSnapPreviewPanel(RunLoop& loop);

} // namespace pelmora
