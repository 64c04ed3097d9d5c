// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

// The quick panel's drawing: a header (grip, "Favorites", Edit, close) that drags the panel, and
// the favourite actions as tiles four to a row; a tile runs its action and leaves the panel open.
class QuickPanelView : public QWidget {
public:
    struct Hooks {
        // The tiles' actions, unknown favourites left out.
        std::function<std::vector<ActionDefinition>()> actions;
        // The header is dragged by (dx, dy) points since the press (y down); ended on release.
        std::function<void(double dx, double dy, bool ended)> drag;
        std::function<void()> close;
        std::function<void()> edit;
    };
    static constexpr double kPadding = 12;
    static constexpr double kHeader = 22;

    explicit QuickPanelView(Hooks hooks, QWidget* parent = nullptr);

    // Reads the favourites again and draws.
    void refresh();
    QImage picture();

    // The parts a point falls on, for clicks and tests.
    std::optional<std::size_t> tileAt(QPointF point) const;
    QRectF tileRect(std::size_t index) const;
    QRectF editRect() const;
    QRectF closeRect() const;
    QRectF headerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Part { none, tile, edit, close, header };

    Hooks m_hooks;
    std::vector<ActionDefinition> m_actions;
    std::optional<std::size_t> m_hover;
    Part m_pressed = Part::none;
    std::optional<std::size_t> m_pressedTile;
    QPointF m_dragStart;
};

} // namespace pelmora
