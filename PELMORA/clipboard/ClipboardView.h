// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QPainter;

namespace pelmora {

class ClipboardBrowser;
class ClipboardHistory;
class ClipboardPanel;
class PillButton;
class RunLoop;
class Thumbnails;

// An entry's square icon: a symbol for texts and links, the picture for images, the file's icon
// for files and a swatch for colours (grey when the text reads as no colour).
struct ClipIcon {
    static void paint(QPainter& painter, const QRectF& square, const ClipItem& item, ClipboardHistory& history);
};

// The preview of the chosen entry beside the list: the entry by kind, its facts line and its pin,
// plain and paste buttons; without an entry, how to fill the history.
class ClipPreview : public QWidget {
public:
    using Paste = std::function<void(const ClipItem&, bool plain)>;
    ClipPreview(ClipboardHistory& history, RunLoop& loop, Paste paste, QWidget* parent = nullptr);
    ~ClipPreview() override;

    void setItem(std::optional<ClipItem> item);
    const std::optional<ClipItem>& item() const { return m_item; }
    // The buttons shown now, in order (tests).
    std::vector<PillButton*> buttons() const { return m_buttons; }
    // The facts line: application, age and, for texts, the number of characters.
    std::string facts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildButtons();
    void paintContent(QPainter& painter, const QRectF& area);
    void askThumbnail(const std::string& path);

    ClipboardHistory& m_history;
    RunLoop& m_loop;
    Paste m_paste;
    std::optional<ClipItem> m_item;
    std::vector<PillButton*> m_buttons;
    std::unique_ptr<Thumbnails> m_thumbnails;
    // The file hero's thumbnail, for the path it was asked for only.
    std::string m_heroPath;
    std::optional<QImage> m_hero;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The clipboard panel's content: the search bar with the history's size, the filter chips and the
// list of entries on the left, a hairline, the preview on the right. Keys go to the panel first.
class ClipboardView : public QWidget {
public:
    static constexpr double cornerRadius = 24;

    ClipboardView(ClipboardPanel& panel, RunLoop& loop, QWidget* parent = nullptr);

    // Reads the browser and the history again and redraws.
    void refresh();
    QLineEdit* searchField() const { return m_search; }
    ClipPreview* preview() const { return m_preview; }
    // The row rectangle of index i in the list as drawn now (tests, clicks).
    QRectF rowRect(int index) const;
    QRectF chipRect(int index) const;
    // The view drawn into a picture at twice its size.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF listArea() const;
    void scrollToSelection();
    int rowAt(QPointF point) const;

    ClipboardPanel& m_panel;
    ClipboardBrowser& m_browser;
    ClipboardHistory& m_history;
    QLineEdit* m_search = nullptr;
    ClipPreview* m_preview = nullptr;
    std::vector<ClipItem> m_rows;
    double m_scroll = 0;
};

} // namespace pelmora
