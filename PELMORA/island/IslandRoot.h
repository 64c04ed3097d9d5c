// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandActivity.h"
#include "island/NotchShape.h"

#include <Base/Clock.h>

#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class AgentGlyph;
class DownloadWatcher;
class ExpandedIsland;
class HUDRow;
class LiveActivity;
class NoticeRow;
class FeatureHub;
class NowPlaying;
class CallFeed;
template <typename T> class Setting;
class SpringAnimation;
class WingsRow;

// The island panel's root view: the black outline that hugs the notch and grows out of it per
// mode, the call glow, the accent outline while files are dragged over it, its shadow, and the
// two inputs it takes itself, a click (expands) and a drop (goes to the shelf). What it draws
// is worked out afresh from the hub on every change, as the controller's hit area is, so both
// agree; size and corners follow their targets on the island spring. Main thread only.
class IslandRoot : public QWidget {
public:
    static constexpr double bubbleGap = 7;

    IslandRoot(FeatureHub& suite, IslandModel& model, QWidget* parent = nullptr);
    ~IslandRoot() override;

    // What the current state asks for (the targets of the animation).
    struct Look {
        IslandActivity activity;
        std::optional<AgentKind> companion;
        IslandModel::Size size;
        NotchShape shape;
    };
    Look look() const;
    // The outline as drawn now, in the view's coordinates.
    QRectF islandRect() const;
    // Everything drawn now (outline and bubble), for the window's shape; blended (where a
    // compositor runs), also the soft shadow and the call's glow around them, which only blend.
    QRegion paintedRegion(bool blended = false) const;
    // Takes every animated value to its target at once (pictures, tests).
    void settle();

    // The peek's row, when one shows (for the panel and tests).
    QWidget* peekRow() const { return m_row; }
    // The wings beside the notch, shown collapsed (with an activity) and peeking.
    WingsRow* wings() const { return m_wings; }
    // The expanded island, shown while expanded.
    ExpandedIsland* expanded() const { return m_expanded; }
    // The companion's glyph in its bubble; none while no bubble shows.
    AgentGlyph* companionGlyph() const { return m_bubbleGlyph; }
    // The bubble's outline as drawn now.
    QRectF bubbleRect() const;

    // Told after each frame that changes what is drawn.
    std::function<void()> onShapeChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The soft shadow's blur now, and the area its picture covers when one is drawn.
    double shadowBlur() const;
    std::optional<QRectF> shadowRect() const;
    // Whether the call's glow rings the outline now.
    bool glows() const;
    void refresh(bool animate);
    // Observes the feeds now in the hub's slots.
    void followFeeds();
    void updateRow();
    std::shared_ptr<LiveActivity> liveActivity(const std::optional<QUuid>& id) const;
    void placeRow();
    void placeBubble();
    void frame();
    // What paintEvent draws, to repaint on a change of it only.
    struct Face {
        QRectF island;
        double ear = 0, radius = 0, shadow = 0, bubble = 0;
        IslandModel::Mode mode = IslandModel::Mode::collapsed;
        bool glow = false, dropTargeted = false;
        std::optional<AgentKind> companion;
        bool operator==(const Face&) const = default;
    };
    Face face() const;
    bool overIsland(QPointF point) const;
    std::vector<Setting<bool>*> activitySwitches() const;

    FeatureHub& m_suite;
    IslandModel& m_model;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    int m_modelObserver = 0;
    int m_liveObserver = 0;
    int m_timersObserver = 0;
    int m_suiteObserver = 0;
    int m_agentsObserver = 0;
    DownloadWatcher* m_downloads = nullptr;
    int m_downloadsObserver = 0;
    NowPlaying* m_nowPlaying = nullptr; // the feed observed
    int m_nowPlayingObserver = 0;
    CallFeed* m_calls = nullptr; // the feed observed
    int m_callsObserver = 0;
    std::vector<int> m_switchObservers; // the island switches the activity reads
    Look m_look;
    std::optional<Face> m_face; // as last asked to be drawn
    QWidget* m_row = nullptr;
    WingsRow* m_wings = nullptr;
    ExpandedIsland* m_expanded = nullptr;
    AgentGlyph* m_bubbleGlyph = nullptr;
    QUuid m_rowNotice; // the notice the row shows; null for the level row
    // The notice last given the row and when it first was: a row made again for it (after the
    // level's row, say) keeps that moment, so its buttons are not held back once more.
    QUuid m_placedNotice;
    base::WallTime m_placedAt{};
    std::unique_ptr<SpringAnimation> m_width, m_height, m_ear, m_radius, m_shadow, m_bubble;
};

} // namespace pelmora
