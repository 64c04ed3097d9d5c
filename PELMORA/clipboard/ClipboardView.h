// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include "host/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QPainter;
class QScrollArea;
class QTextEdit;

namespace pelmora {

class ClipboardBrowser;
class ClipboardHistory;
class ClipboardPanel;
class ClipTextLayout;
class PillButton;
class Thumbnails;

// The text elided into `width` as Qt elides it; of a long text only a part wide enough to decide
// is measured, its length given in `measured`.
QString clipElidedText(const QString& text, const QFont& font, Qt::TextElideMode mode, double width,
                       qsizetype* measured = nullptr);

// An entry's square icon: a symbol for texts and links, the picture for images, the file's icon
// for files and a swatch for colours (grey when the text reads as no colour).
struct ClipIcon {
    static void paint(QPainter& painter, const QRectF& square, const ClipItem& item, ClipboardHistory& history);
};

// The preview of the chosen entry beside the list: the entry by kind, its facts line and its pin,
// plain and paste buttons; without an entry, how to fill the history. Texts, links and colour
// texts sit in a read-only text view, so parts of them can be selected and copied; texts and file
// lists scroll.
class ClipPreview : public QWidget {
public:
    using Paste = std::function<void(const ClipItem&, bool plain)>;
    // The thumbnails come from the given service, which the panel's previews share, so an entry
    // shown again is drawn from its cache.
    ClipPreview(ClipboardHistory& history, Thumbnails& thumbnails, RunLoop& loop, Paste paste, QWidget* parent = nullptr);
    ~ClipPreview() override;

    void setItem(std::optional<ClipItem> item);
    const std::optional<ClipItem>& item() const { return m_item; }
    // The buttons shown now, in order (tests).
    std::vector<PillButton*> buttons() const { return m_buttons; }
    // The facts line: application, age and, for texts, the number of characters.
    std::string facts() const;
    // The selectable text of a text, link or colour entry; hidden for the other kinds.
    QTextEdit* textView() const { return m_text; }
    // The text view's layout, which places the lines of a long text a part at a time.
    ClipTextLayout* textLayout() const { return m_layout; }
    // The scrolling list of a files entry, its picture first; hidden for the other kinds.
    QScrollArea* filesView() const { return m_files; }
    // The first file's thumbnail once it came; none while its icon shows.
    const std::optional<QImage>& hero() const { return m_hero; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildButtons();
    void placeContent();
    QRectF contentArea() const;
    void paintContent(QPainter& painter, const QRectF& area);
    void paintFiles(QPainter& painter, double width);
    void askThumbnail(const std::string& path);

    ClipboardHistory& m_history;
    Thumbnails& m_thumbnails;
    Paste m_paste;
    std::optional<ClipItem> m_item;
    std::vector<PillButton*> m_buttons;
    QTextEdit* m_text = nullptr;
    ClipTextLayout* m_layout = nullptr;
    QScrollArea* m_files = nullptr;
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
    // How long the list takes to bring the newly selected row into view, easing out.
    static constexpr double scrollSeconds = 0.12;

    ClipboardView(ClipboardPanel& panel, RunLoop& loop, Thumbnails& thumbnails, QWidget* parent = nullptr);

    // Reads the browser and the history again and redraws.
    void refresh();
    QLineEdit* searchField() const { return m_search; }
    ClipPreview* preview() const { return m_preview; }
    // The row rectangle of index i in the list as drawn now (tests, clicks).
    QRectF rowRect(int index) const;
    QRectF chipRect(int index) const;
    // The search bar's control that clears the history, where it is drawn now; empty while
    // nothing would go (no entry, or only pinned ones).
    QRectF clearRect() const;
    // How far the list and the chips are scrolled now.
    double listScroll() const { return m_scroll; }
    double chipScroll() const { return m_chipScroll; }
    // The view drawn into a picture at twice its size.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF listArea() const;
    QRectF chipStrip() const;
    double listContent() const;
    double chipContent() const;
    // The least scroll that shows the selected row, and the chips' that shows the chosen filter.
    double scrollShowingSelection() const;
    void showChosenChip();
    void scrollListTo(double target, bool animated);
    int rowAt(QPointF point) const;

    ClipboardPanel& m_panel;
    ClipboardBrowser& m_browser;
    ClipboardHistory& m_history;
    RunLoop& m_loop;
    QLineEdit* m_search = nullptr;
    ClipPreview* m_preview = nullptr;
    std::vector<ClipItem> m_rows;
    double m_scroll = 0;
    double m_chipScroll = 0;
    // The selection last drawn; none before the first refresh, which shows it without moving.
    std::optional<int> m_shownSelection;
    struct ScrollAnimation {
        Timer timer;
        base::WallTime start;
        double from = 0;
        double to = 0;
    } m_scrolling;
};

} // namespace pelmora
