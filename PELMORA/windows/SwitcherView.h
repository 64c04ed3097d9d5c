// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "windows/SwitcherModel.h"

#include <QWidget>

#include <functional>

namespace pelmora {

class Spinner;

// The switcher panel's content: the front application's name as a title when only its windows
// are listed, a spinner while the list loads, then a grid of tiles (a window's picture or its
// application's icon, a badge, a state glyph and the title), and a line of key hints. Reads the
// model and reports clicks (pick) and the pointer entering a tile (hover); changes nothing.
class SwitcherView : public QWidget {
public:
    static constexpr double kCornerRadius = 26;

    SwitcherView(RunLoop& loop, SwitcherModel& model, std::function<void(int)> pick, std::function<void(int)> hover,
                 QWidget* parent = nullptr);

    // Repaints from the model.
    void refresh();
    // The tile of an entry in the view's coordinates; empty for an index out of range.
    QRectF tileRect(int index) const;
    // The view at scale 2, offscreen.
    QImage picture();
    // The hints' key caps and labels in the current language.
    static std::vector<std::pair<std::string, std::string>> hints();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int tileAt(QPointF point) const;
    QRectF gridArea() const;
    void paintTile(QPainter& p, const WindowEntry& entry, const QImage* image, bool selected, QRectF rect) const;
    void paintIcon(QPainter& p, const WindowEntry& entry, QRectF square, const char* fallback, double opacity) const;
    void paintHints(QPainter& p, QRectF line) const;

    SwitcherModel& m_model;
    std::function<void(int)> m_pick;
    std::function<void(int)> m_hover;
    Spinner* m_spinner;
    int m_hovered = -1;
};

} // namespace pelmora
