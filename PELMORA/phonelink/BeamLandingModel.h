// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncRecords.h"

#include "host/Geometry.h"

#include <QColor>
#include <QImage>

#include <array>
#include <functional>
#include <string>

namespace pelmora {

// The two colours of every Beam light effect, in sRGB at full opacity.
struct BeamColours {
    // A warm white.
    static QColor light();
    // Round a circle and back: the first and last are the same, so a sweep closes without a seam.
    static const std::array<QColor, 6>& iridescent();
};

// One landing of a beamed item: the item and what was decoded from it, the screen it crosses,
// and the few values the landing views draw from. The landing sequence moves it forward
// (waiting → flash → arrived → docked or gone) and views redraw on onChange. Main thread only.
class BeamLandingModel {
public:
    enum class Stage { waiting, flash, arrived, docked, gone };

    // picture, thumb: decoded images; their size in points is their device-independent size
    // (a picture decoded at full resolution carries a device pixel ratio of 2).
    BeamLandingModel(BeamItem item, std::string from, QImage picture, QImage thumb, Size size, bool opens);

    const BeamItem& item() const { return m_item; }
    const std::string& from() const { return m_from; }
    const QImage& picture() const { return m_picture; }
    const QImage& thumb() const { return m_thumb; }
    Size size() const { return m_size; }
    bool opens() const { return m_opens; }

    Stage stage() const { return m_stage; }
    bool glint() const { return m_glint; }
    bool burst() const { return m_burst; }
    Point dock() const { return m_dock; }
    double dockScale() const { return m_dockScale; }

    // The landing only moves forward: an earlier or equal stage is ignored, and so is anything
    // after docked or gone.
    void setStage(Stage stage);
    // One-shot triggers: only false → true.
    void setGlint();
    void setBurst();
    // The dock's centre in the landing's space and its width over the card's; set once.
    void setDock(Point centre, double scale);

    // The phone was near when it wrote the item or knocked.
    bool touch() const { return m_item.near; }
    // The item's side, or bottom for a near item and right for any other.
    BeamItem::Side side() const;
    Point contact() const { return BeamItem::contact(side(), m_size); }
    Size cardSize() const;

    std::function<void()> onChange;

private:
    void changed();

    BeamItem m_item;
    std::string m_from;
    QImage m_picture;
    QImage m_thumb;
    Size m_size;
    bool m_opens;
    Stage m_stage = Stage::waiting;
    bool m_glint = false;
    bool m_burst = false;
    Point m_dock{0, 0};
    double m_dockScale = 0.5;
    bool m_dockSet = false;
};

} // namespace pelmora
