// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandActivity.h"
#include "island/IslandTimer.h"

#include <QWidget>

#include <memory>

namespace pelmora {

class LiveActivity;
class LiveRing;
class Suite;

// The two wings beside the notch that show the collapsed island's activity: a picture on the
// left, a value on the right. Countdowns redraw every 0.5 s, only while the row is shown.
// Activities whose glyphs are not built yet (calls, media, agents, downloads, recording) leave
// their sides empty.
class WingsRow : public QWidget {
public:
    static constexpr double padding = 2;

    WingsRow(Suite& suite, QWidget* parent = nullptr);
    void setActivity(const IslandActivity& activity, IslandModel::Size notch);
    const IslandActivity& activity() const { return m_activity; }

    // The right side's text now ("4:59", "0:00"); empty when that side shows no text.
    std::string valueText() const;
    QRectF leftCell() const;
    QRectF rightCell() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const IslandTimer* timer() const;
    std::shared_ptr<LiveActivity> live() const;
    void tick(bool on);
    void placeRing();

    Suite& m_suite;
    IslandActivity m_activity;
    IslandModel::Size m_notch;
    Timer m_timeline;
    LiveRing* m_ring = nullptr;
};

} // namespace pelmora
