// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandController.h"
#include "platform/kit/Overlay.h"

#include <QElapsedTimer>

#include <memory>

namespace pelmora {

class IslandRoot;
class FeatureHub;
class Thumbnails;
class X11Display;

// The island's window: frameless, transparent, above other windows on every desktop, 720 x 300
// at the top centre of the island screen, hosting the island's root view. It takes the keyboard
// only when the island asks (a field in the island), and takes clicks only where the
// controller says (the X shape extension's input region); where no compositor runs, its
// visible shape is what the root view draws.
class IslandPanel final : public OverlayPanel, public IslandController::Panel {
public:
    IslandPanel(FeatureHub& suite, IslandModel& model, std::shared_ptr<X11Display> display);
    ~IslandPanel() override;

    // Makes the hub build the island's controller with this window and the session's pointer.
    static void install();
    // The controller the program uses, built over the desktop of this process.
    static std::unique_ptr<IslandController> makeController(FeatureHub& suite);

    IslandRoot* root() const { return m_root; }
    const std::vector<Rect>& inputAreas() const { return m_areas; }

    void setFrame(const Rect& frame) override;
    void orderFront() override;
    void orderOut() override;
    void setInputAreas(const std::vector<Rect>& areas) override;
    void makeKey() override;
    bool isKey() const override;
    bool appHasKeyWindow() const override;

    // Above the desktop's docks and panels, and the program's own lower floating windows, again
    // when one of them came over the island.
    void keepAbove();

private:
    std::vector<unsigned long> ownPanelsBelow() const;
    void updateMask();
    // Above the program's own window that covers the screen while the voice row shows.
    void followCover();

    std::shared_ptr<X11Display> m_display;
    // The island's file pictures, cached for as long as the window lives.
    std::unique_ptr<Thumbnails> m_thumbnails;
    IslandRoot* m_root = nullptr;
    std::vector<Rect> m_areas;
    bool m_hinted = false;
    std::shared_ptr<void> m_compositor;
    IslandModel& m_model;
    int m_observer = 0;
    // The covering window the island was made a transient of, on which of its native windows,
    // and what that window was a transient of before.
    unsigned long m_coverParent = 0;
    WId m_coverOn = 0;
    unsigned long m_ownParent = 0;
    bool m_restackPending = false;
    QElapsedTimer m_restacks;
    int m_restackCount = 0;
};

} // namespace pelmora
