// SPDX-License-Identifier: MIT
#pragma once

#include "island/ShelfStore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;
class QVariantAnimation;

namespace pelmora {

class RoundIcon;
class ShelfTile;

// What the shelf panel shows: a header (the tray, "Shelf", the number of items, then the
// file-manager and clear buttons while there is something to act on, and the close button) over
// a strip of the island's shelf tiles, or a dashed drop area with a hint while the shelf is empty.
// The whole view takes drops of file URLs, URLs, pictures and text and hands them to the shelf.
class ShelfPanelView : public QWidget {
public:
    static constexpr int inset = 14, spacing = 10, headerSpacing = 8, tileSpacing = 8;
    static constexpr double cornerRadius = 22, areaRadius = 14;

    ShelfPanelView(ShelfStore& shelf, std::function<void()> close, QWidget* parent = nullptr);
    ~ShelfPanelView() override;

    // True while a drag hovers over the view.
    bool targeted() const { return m_targeted; }
    void setTargeted(bool targeted);
    // The header's buttons, in order.
    const std::vector<RoundIcon*>& buttons() const { return m_buttons; }
    const std::vector<ShelfTile*>& tiles() const { return m_tiles; }
    // The symbol the empty area shows; empty while tiles show. It bounces at every change.
    std::string hintSymbol() const;
    bool bouncing() const;
    QRect body() const;
    // The view drawn offscreen at twice its size.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int headerHeight() const;
    void rebuild();
    void place();

    ShelfStore& m_shelf;
    std::function<void()> m_close;
    int m_observer = 0;
    bool m_targeted = false;
    std::vector<RoundIcon*> m_buttons;
    std::vector<ShelfTile*> m_tiles;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    QVariantAnimation* m_bounce;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace pelmora
