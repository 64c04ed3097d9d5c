// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandModel.h"
#include "island/IslandTab.h"

#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

class FeatureHub;

// The expanded island: a header level with the notch (the companion mascot, one chip per
// available tab, and beyond the notch the pin and settings buttons) and below it the selected
// tab's content. Tab contents come from their own areas through addTab(); a tab without one
// shows nothing yet. Main thread only.
class ExpandedIsland : public QWidget {
public:
    using TabView = std::function<QWidget*(FeatureHub& suite, IslandModel& model, QWidget* parent)>;
    // Registers the content of a tab; a second one replaces the first.
    static void addTab(IslandTab tab, TabView view);

    ExpandedIsland(FeatureHub& suite, IslandModel& model, QWidget* parent = nullptr);
    ~ExpandedIsland() override;

    // The chips shown, in order, and where each is drawn.
    std::vector<IslandTab> visibleTabs() const;
    QRectF chipRect(IslandTab tab) const;
    QRectF pinRect() const;
    QRectF settingsRect() const;
    PandaMood companionMood() const;
    QWidget* content() const { return m_content; }
    // The part of this view the island beneath paints solid black, in this view's coordinates:
    // a companion wholly inside it lays that black itself, so that its frames leave the island
    // undrawn. Empty (the default): nothing is known solid.
    void setSolidGround(const QRegion& solid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double headerHeight() const;
    double chipWidth(IslandTab tab, bool selected) const;
    double chipsLeft() const;
    void refresh();
    void placeContent();

    FeatureHub& m_suite;
    IslandModel& m_model;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    int m_observer = 0;
    QWidget* m_companion = nullptr;
    std::optional<PandaMood> m_companionMood;
    QWidget* m_content = nullptr;
    std::optional<IslandTab> m_contentTab;
    QPointF m_pointer{-1, -1};
    QRegion m_solid;
};

} // namespace pelmora
