// SPDX-License-Identifier: MIT
#pragma once

// The pictures a photo search found, as the assistant's conversation shows them: a grid of
// four columns of tiles and, for two pictures or more, a button that puts them all on the
// shelf. Main thread only.

#include "photos/PhotoActions.h"
#include "photos/PhotoHit.h"

#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace pelmora {

class PhotoTile;
class Spinner;

class PhotoGrid : public QWidget {
public:
    static constexpr int columns = 4;
    static constexpr int spacing = 8;
    static constexpr int tileHeight = 112;
    static constexpr int columnMinimum = 10;

    // Without actions the tiles show no thumbnails and do nothing.
    PhotoGrid(std::vector<PhotoHit> photos, std::shared_ptr<PhotoActions> actions, QWidget* parent = nullptr);

    const std::vector<PhotoHit>& photos() const { return m_photos; }
    // The tiles in grid order.
    const std::vector<PhotoTile*>& tiles() const { return m_tiles; }
    // "All on the Shelf"; nullptr when not shown.
    QWidget* shelveAllButton() const { return m_shelveAll; }

private:
    std::vector<PhotoHit> m_photos;
    std::vector<PhotoTile*> m_tiles;
    QWidget* m_shelveAll = nullptr;
};

// One picture of the grid: its thumbnail (a spinner until there is one), its date while the
// pointer is over it, its name as the tooltip; a click opens it, a drag carries its file and
// the context menu offers Open, Show in Files, Put on the Shelf and Copy.
class PhotoTile : public QWidget {
public:
    PhotoTile(PhotoHit photo, std::shared_ptr<PhotoActions> actions, QWidget* parent = nullptr);

    const PhotoHit& photo() const { return m_photo; }
    const QImage& image() const { return m_image; }
    bool hovered() const { return m_hover; }
    // The date label's text (shown only while hovered): the medium date style of the interface
    // language; empty without a date.
    QString dateText() const;
    // The context menu as it would open; the caller owns it.
    QMenu* menu();
    // Starts loading the thumbnail unless it is loaded or loading (painting starts it, so only
    // tiles on screen load).
    void load();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PhotoHit m_photo;
    std::shared_ptr<PhotoActions> m_actions;
    QImage m_image;
    bool m_hover = false;
    bool m_loading = false;
    QPoint m_pressed;
    bool m_pressing = false;
    Spinner* m_spinner = nullptr;
    // Owns the loading job: gone with the tile, the thumbnail is not handed to it.
    std::shared_ptr<int> m_load;
};

} // namespace pelmora
