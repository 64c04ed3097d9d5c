// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandModel.h"
#include "island/LiveActivity.h"

#include <QWidget>

#include <memory>
#include <string>

class QVariantAnimation;

namespace pelmora {

// A live activity's ring: a tinted track, the progress as an arc from twelve o'clock (at least
// 0.03 of the circle), or a 0.28 arc turning once per 1.1 s when the task cannot be measured,
// and the activity's symbol at 0.4 of the size.
class LiveRing : public QWidget {
public:
    LiveRing(std::shared_ptr<LiveActivity> activity, double size, QWidget* parent = nullptr);
    ~LiveRing() override;
    // The part of the circle the arc covers.
    static double arcSpan(std::optional<double> progress);
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    std::shared_ptr<LiveActivity> m_activity;
    double m_size;
    int m_observer = 0;
    QVariantAnimation* m_spin;
};

// The value beside a live activity: its percentage, or the time since it started.
namespace LiveValue {
std::string text(const LiveActivity& activity, base::WallTime now);
}

// The live peek's row: the ring at 30, the title and detail over a 4-high bar (filled to the
// progress, at least 5 wide; or a 30 % capsule gliding to and fro), and the value at the end.
// An unmeasured value redraws once a second while shown.
class LiveRow : public QWidget {
public:
    LiveRow(std::shared_ptr<LiveActivity> activity, RunLoop& loop, QWidget* parent = nullptr);
    ~LiveRow() override;
    const std::shared_ptr<LiveActivity>& activity() const { return m_activity; }
    QRectF barRect() const;
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    std::shared_ptr<LiveActivity> m_activity;
    RunLoop& m_loop;
    LiveRing* m_ring;
    int m_observer = 0;
    Timer m_clock;
    QVariantAnimation* m_sweep;
};

} // namespace pelmora
