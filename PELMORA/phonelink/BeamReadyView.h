// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncRecords.h"

#include "host/Geometry.h"
#include "host/RunLoop.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora {

// What the ready glow shows while an armed item waits for a knock: the edge and how near the
// phone is (0 far or not heard, 1 touching). Main thread only.
class BeamReadyModel {
public:
    BeamReadyModel(Size size, BeamItem::Side side) : m_size(size), m_side(side) {}

    Size size() const { return m_size; }
    BeamItem::Side side() const { return m_side; }
    // Where closeness is going (the last value set).
    double closeness() const { return m_closeness; }
    void setSide(BeamItem::Side side);
    // Held within 0…1; not a number counts as 0. With a duration, what is drawn eases out from
    // what showed at `now` to the new value over that many seconds.
    void setCloseness(double closeness, base::WallTime now = {}, double seconds = 0);
    // The closeness drawn at that moment.
    double shownCloseness(base::WallTime now) const;

    std::function<void()> onChange;

private:
    Size m_size;
    BeamItem::Side m_side;
    double m_closeness = 0;
    double m_from = 0;
    base::WallTime m_since{};
    double m_seconds = 0;
};

// The ready glow over a whole screen: a breathing light on the edge to knock on, a bright line
// that grows as the phone nears, and a pill saying what to do. Never takes a click.
class BeamReadyView : public QWidget {
public:
    BeamReadyView(RunLoop& loop, BeamReadyModel& model, QWidget* parent = nullptr);
    ~BeamReadyView() override;

    // Reduce motion: the glow does not breathe.
    void setStill(bool still);

    Point anchor() const { return BeamItem::contact(m_model.side(), m_model.size()); }
    Size glowSize() const;
    // The glow's opacity now, breathing included.
    double glowOpacity() const;
    Size lineSize() const;
    double lineOpacity() const { return shown(); }
    QString pillText() const;
    // 1 when closeness is above 0.2; fades over 0.3 s when that changes.
    double pillOpacity() const;
    Point pillCentre() const;

    void paintReady(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    double shown() const { return m_model.shownCloseness(m_loop.now()); }

    RunLoop& m_loop;
    BeamReadyModel& m_model;
    bool m_still = false;
    base::WallTime m_shown;
    bool m_pill = false;
    double m_pillFrom = 0;
    base::WallTime m_pillAt;
    Timer m_frames;
};

} // namespace pelmora
