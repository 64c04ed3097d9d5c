// SPDX-License-Identifier: MIT
#pragma once

#include "island/DownloadWatcher.h"

#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace pelmora {

class RoundIcon;

// One finished download: its picture, name (cut in the middle), size and time. Under the pointer
// the row lightens and offers a reveal button; a double click opens the file, dragging takes it
// out, and the context menu offers open, reveal and convert.
class FinishedRow : public QWidget {
public:
    static constexpr int rowHeight = 32, inset = 6, spacing = 8, thumb = 26;

    FinishedRow(DownloadWatcher::Finished item, DownloadWatcher& downloads, QWidget* parent = nullptr);
    const DownloadWatcher::Finished& item() const { return m_item; }
    bool hovered() const { return m_hover; }
    RoundIcon* revealButton() const { return m_reveal; }
    // "12 MB · 3:07 PM".
    std::string detail() const;
    std::unique_ptr<QMenu> menu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHover(bool on);

    DownloadWatcher::Finished m_item;
    DownloadWatcher& m_downloads;
    QWidget* m_thumb;
    RoundIcon* m_reveal;
    bool m_hover = false;
    QPointF m_pressAt{-1, -1};
};

// One download in progress: its ring, name and the percentage (or bytes so far).
class ActiveRow : public QWidget {
public:
    static constexpr int rowHeight = 32, inset = 6, spacing = 8, ring = 26;

    ActiveRow(DownloadWatcher::Active item, QWidget* parent = nullptr);
    const DownloadWatcher::Active& item() const { return m_item; }
    // "43%", or the bytes received while the size is unknown.
    std::string amount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DownloadWatcher::Active m_item;
};

// The files tab's downloads: a header with the title and a button that opens the folder, then at
// most four rows, the first two running downloads before the newest finished ones, or "Nothing
// new today". It does not scroll.
class DownloadsColumn : public QWidget {
public:
    static constexpr int spacing = 6, rowSpacing = 4, maxRows = 4, maxActive = 2;

    explicit DownloadsColumn(DownloadWatcher& downloads, QWidget* parent = nullptr);
    ~DownloadsColumn() override;

    const std::vector<ActiveRow*>& activeRows() const { return m_active; }
    const std::vector<FinishedRow*>& finishedRows() const { return m_finished; }
    RoundIcon* folderButton() const { return m_folder; }
    // Where the title is drawn: in line with the rows' pictures, clear of the folder button.
    QRectF titleBox() const;
    bool showsNothingNew() const { return m_active.empty() && m_finished.empty(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double headerHeight() const;
    void rebuild();
    void place();

    DownloadWatcher& m_downloads;
    int m_observer = 0;
    RoundIcon* m_folder;
    std::vector<ActiveRow*> m_active;
    std::vector<FinishedRow*> m_finished;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace pelmora
