// SPDX-License-Identifier: MIT
#pragma once

#include "island/ShelfStore.h"

#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QScrollArea;
class QVariantAnimation;

namespace pelmora {

class IslandButton;
class RoundIcon;

// One item on the shelf: its picture (the file's thumbnail, a text's first lines, or a link
// sign) over its title cut in the middle. Under the pointer a remove badge shows; a double click
// opens the item, dragging takes it out, and the context menu offers open, copy, reveal,
// convert, send, actions and remove.
class ShelfTile : public QWidget {
public:
    static constexpr int visualSide = 50, titleWidth = 64, inset = 4, spacing = 5;

    ShelfTile(ShelfItem item, ShelfStore& shelf, QWidget* parent = nullptr);

    // A shelf view's rebuild: its old tiles and buttons hidden and let go later (the press that
    // changed the shelf may be one of theirs), and a tile for each item in the strip's row.
    static void refill(ShelfStore& shelf, QWidget* strip, std::vector<ShelfTile*>& tiles, std::vector<RoundIcon*>& buttons);

    const ShelfItem& item() const { return m_item; }
    bool hovered() const { return m_hover; }
    // The badge that removes the item; shown only under the pointer.
    IslandButton* removeBadge() const { return m_remove; }
    // The context menu's entries, in order (a separator has an empty text).
    std::unique_ptr<QMenu> menu();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRectF visualRect() const;
    void setHover(bool on);

    ShelfItem m_item;
    ShelfStore& m_shelf;
    QWidget* m_thumb = nullptr;
    IslandButton* m_remove;
    bool m_hover = false;
    QPointF m_pressAt{-1, -1};
};

// The shelf's half of the files tab: the title with the item count and three buttons (send,
// reveal, clear) over a dashed drop area holding a strip of tiles, newest at the left, or a hint
// while empty. The area brightens while a drag is over or near the island.
class ShelfZone : public QWidget {
public:
    static constexpr int headerSpacing = 6, spacing = 8, tileSpacing = 8, stripInset = 10;
    static constexpr double radius = 16;

    explicit ShelfZone(ShelfStore& shelf, QWidget* parent = nullptr);
    ~ShelfZone() override;

    void setTargeted(bool targeted);
    bool targeted() const { return m_targeted; }
    // The header's buttons, in order; empty while the shelf is empty.
    std::vector<RoundIcon*> buttons() const;
    const std::vector<ShelfTile*>& tiles() const { return m_tiles; }
    QRectF dropArea() const;
    // The empty hint's symbol ("tray.and.arrow.down"); empty while tiles show.
    std::string hintSymbol() const;
    bool bouncing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double headerHeight() const;
    void rebuild();
    void place();

    ShelfStore& m_shelf;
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
