// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardView.h"

#include "clipboard/ClipColor.h"
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipTextLayout.h"
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"

#include "host/LinkOpener.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/Thumbnails.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QTextEdit>
#include <QUrl>
#include <QWheelEvent>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pelmora {

QString clipElidedText(const QString& text, const QFont& font, Qt::TextElideMode mode, double width, qsizetype* measured) {
    const QFontMetricsF metrics(font);
    // Eliding shapes the whole text. A part of a long one twice as wide as the room, read in the
    // same direction, elides the same: the ellipsis goes well before where the part is cut.
    if (mode == Qt::ElideRight || mode == Qt::ElideLeft) {
        const bool rtl = text.isRightToLeft();
        for (qsizetype take = 256; take < text.size(); take *= 4) {
            const QString part = mode == Qt::ElideRight ? text.left(take) : text.right(take);
            if (part.isRightToLeft() == rtl && metrics.horizontalAdvance(part) > 2 * width) {
                if (measured)
                    *measured = part.size();
                return metrics.elidedText(part, mode, width);
            }
        }
    }
    if (measured)
        *measured = text.size();
    return metrics.elidedText(text, mode, width);
}

namespace {

// Layout of the 780 × 500 panel, in points.
constexpr double kClipColumnWidth = 340;
constexpr double kClipPad = 14;
constexpr double kClipSearchHeight = 40;
constexpr double kClipChipHeight = 24;
constexpr double kClipRowHeight = 46;
constexpr double kClipRowSpacing = 2;

QString clipQs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPainterPath clipRounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The standard neutral grey a colour entry falls back to.
QColor clipGrey() { return QColor(142, 142, 147); }

QColor clipQColor(const ClipColor::RGBA& rgba) {
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(unit(rgba.red)), static_cast<float>(unit(rgba.green)),
                            static_cast<float>(unit(rgba.blue)), static_cast<float>(unit(rgba.alpha)));
}

// User-perceived characters.
long long clipCharacterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return static_cast<long long>(text.size());
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    breaks->setText(unicode);
    long long count = 0;
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next())
        ++count;
    return count;
}

void clipText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              int flags = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight) {
    painter.setFont(font);
    painter.setPen(color);
    QString shown = text;
    if (!(flags & Qt::TextWordWrap)) {
        qsizetype measured = text.size();
        shown = clipElidedText(text, font, elide, rect.width(), &measured);
        // Shortened on the right, after a whole word, from the part of a long text that decides.
        if (elide == Qt::ElideRight)
            shown = elideText(text.left(measured), font, rect.width());
    }
    painter.drawText(rect, flags, shown);
    TextFit::painted(painter, rect, shown, font, flags);
}

// Whether a shortened text still shows a word to read: a whole one, or five letters of one.
bool clipShowsAWord(const QString& shown) {
    QString left = shown.trimmed();
    left.remove(QChar(0x2026));
    left = left.trimmed();
    return left.contains(' ') || left.size() >= 5;
}

ClipboardBrowser::Key clipKeyFrom(const QKeyEvent& event) {
    using Code = ClipboardBrowser::Key::Code;
    ClipboardBrowser::Key key;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    key.shift = modifiers & Qt::ShiftModifier;
    key.control = modifiers & Qt::ControlModifier;
    key.alt = modifiers & Qt::AltModifier;
    key.meta = modifiers & Qt::MetaModifier;
    switch (event.key()) {
    case Qt::Key_Up: key.code = Code::up; break;
    case Qt::Key_Down: key.code = Code::down; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: key.code = Code::enter; break;
    case Qt::Key_Backtab: key.shift = true; [[fallthrough]];
    case Qt::Key_Tab: key.code = Code::tab; break;
    case Qt::Key_Escape: key.code = Code::escape; break;
    case Qt::Key_Backspace: key.code = Code::backspace; break;
    default:
        if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
            key.text = std::string(1, static_cast<char>('0' + (event.key() - Qt::Key_0)));
        else if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
            key.text = std::string(1, static_cast<char>('a' + (event.key() - Qt::Key_A)));
        break;
    }
    return key;
}

// A widget drawn by its owner, inside a scroll view.
class ClipDrawnPane : public QWidget {
public:
    explicit ClipDrawnPane(std::function<void(QPainter&, double width)> draw) : m_draw(std::move(draw)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_draw(painter, width());
    }

private:
    std::function<void(QPainter&, double width)> m_draw;
};

// Clear behind, no frame, no margin: the pane's own background shows through.
void clipClearScrollView(QAbstractScrollArea* view) {
    view->setFrameShape(QFrame::NoFrame);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->viewport()->setAutoFillBackground(false);
    view->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

constexpr double kClipHeroHeight = 220;
constexpr double kClipFileRowHeight = 20;
constexpr double kClipFileRowSpacing = 8;

} // namespace

// --- ClipIcon

void ClipIcon::paint(QPainter& painter, const QRectF& square, const ClipItem& item, ClipboardHistory& history) {
    const double size = square.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(clipRounded(square, 0.26 * size), Palette::white(0.07));
    switch (item.kind) {
    case ClipItem::Kind::text:
        Symbols::paint(painter, "text.alignleft", square.center(), 0.40 * size, Palette::secondary());
        break;
    case ClipItem::Kind::link:
        Symbols::paint(painter, "link", square.center(), 0.42 * size, Palette::accent());
        break;
    case ClipItem::Kind::image:
        if (std::optional<QImage> image = history.image(item); image && !image->isNull()) {
            painter.setClipPath(clipRounded(square, 0.26 * size));
            const QSizeF scaled = QSizeF(image->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), *image);
        } else {
            Symbols::paint(painter, "photo", square.center(), 0.42 * size, Palette::secondary());
        }
        break;
    case ClipItem::Kind::files:
        if (item.files && !item.files->empty()) {
            const double side = 0.9 * size;
            const QRectF frame(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            const QIcon icon = IconCache::shared().iconForPath(item.files->front());
            icon.paint(&painter, frame.toAlignedRect());
        }
        break;
    case ClipItem::Kind::color: {
        const std::optional<ClipColor::RGBA> colour = ClipColor::parse(item.text.value_or(""));
        const QRectF swatch = square.adjusted(0.14 * size, 0.14 * size, -0.14 * size, -0.14 * size);
        painter.fillPath(clipRounded(swatch, 0.22 * size), colour ? clipQColor(*colour) : clipGrey());
        break;
    }
    }
    painter.restore();
}

// --- ClipPreview

ClipPreview::ClipPreview(ClipboardHistory& history, Thumbnails& thumbnails, RunLoop& loop, Paste paste, QWidget* parent)
    : QWidget(parent), m_history(history), m_thumbnails(thumbnails), m_paste(std::move(paste)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_text = new QTextEdit(this);
    // Lines placed as they come into view: a text of one line in 20,000 characters costs the key
    // that shows it its first pane, not all of it.
    m_layout = new ClipTextLayout(m_text->document(), loop);
    m_text->document()->setDocumentLayout(m_layout);
    m_layout->setPaintDevice(m_text->viewport());
    clipClearScrollView(m_text);
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(false);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->document()->setDocumentMargin(0);
    m_text->setFocusPolicy(Qt::ClickFocus);
    m_text->hide();
    m_files = new QScrollArea(this);
    clipClearScrollView(m_files);
    m_files->setWidgetResizable(false);
    m_files->setWidget(new ClipDrawnPane([this](QPainter& painter, double width) { paintFiles(painter, width); }));
    m_files->hide();
}

ClipPreview::~ClipPreview() = default;

void ClipPreview::setItem(std::optional<ClipItem> item) {
    const bool same = m_item && item && m_item->id == item->id && m_item->text == item->text && m_item->files == item->files;
    m_item = std::move(item);
    if (m_item && m_item->kind == ClipItem::Kind::files && m_item->files && !m_item->files->empty()) {
        if (m_item->files->front() != m_heroPath)
            askThumbnail(m_item->files->front());
    }
    if (!same) {
        // Another entry starts at its top with nothing selected.
        m_text->clear();
        m_files->verticalScrollBar()->setValue(0);
    }
    placeContent();
    rebuildButtons();
    update();
}

void ClipPreview::askThumbnail(const std::string& path) {
    m_heroPath = path;
    m_hero.reset();
    std::weak_ptr<int> alive = m_alive;
    m_thumbnails.thumbnail(path, 420, [this, alive, path](std::optional<QImage> image) {
        // An answer for a path no longer shown is dropped.
        if (alive.expired() || path != m_heroPath)
            return;
        m_hero = std::move(image);
        if (m_files->widget())
            m_files->widget()->update();
        update();
    });
}

QRectF ClipPreview::contentArea() const {
    const double separator = height() - 16 - PillButton::kHeight - 12 - 1;
    return QRectF(16, 16, width() - 32, std::max(0.0, separator - 12 - 16));
}

void ClipPreview::resizeEvent(QResizeEvent*) {
    placeContent();
    if (m_item)
        rebuildButtons();
}

void ClipPreview::placeContent() {
    const ClipItem::Kind kind = m_item ? m_item->kind : ClipItem::Kind::image;
    const bool texty = m_item && (kind == ClipItem::Kind::text || kind == ClipItem::Kind::link || kind == ClipItem::Kind::color);
    m_text->setVisible(texty);
    m_files->setVisible(m_item && kind == ClipItem::Kind::files);
    const QRectF area = contentArea();
    if (texty) {
        const QString text = clipQs(m_item->text.value_or(""));
        QFont font;
        QColor colour = Palette::ink();
        QRectF frame = area;
        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
        if (kind == ClipItem::Kind::text) {
            font = looksLikeCode(m_item->text.value_or("")) ? KitFont::monospaced(13) : KitFont::system(13);
        } else if (kind == ClipItem::Kind::link) {
            font = KitFont::system(12.5);
            colour = Palette::accent();
            wrap = QTextOption::WrapAnywhere;
            const double hostHeight = QFontMetricsF(KitFont::system(18, KitFont::Semibold)).height();
            frame = QRectF(area.left(), area.top() + hostHeight + 10, area.width(), 0);
        } else {
            font = KitFont::monospaced(20, KitFont::Semibold);
            wrap = QTextOption::NoWrap;
            frame = QRectF(area.left(), area.top() + 180 + 12, area.width(), QFontMetricsF(font).height() + 4);
        }
        m_layout->setReadyHeight(area.height());
        if (m_text->toPlainText() != text || m_text->font() != font) {
            m_text->setFont(font);
            m_text->setPlainText(text);
        }
        m_text->setWordWrapMode(wrap);
        m_text->setLineWrapMode(wrap == QTextOption::NoWrap ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::Text, colour);
        palette.setColor(QPalette::Base, Qt::transparent);
        m_text->setPalette(palette);
        // Only the text pane scrolls; a link shows at most six lines and a colour one.
        m_text->setVerticalScrollBarPolicy(kind == ClipItem::Kind::text ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (kind == ClipItem::Kind::link) {
            m_text->document()->setTextWidth(frame.width());
            const double lines = 6 * QFontMetricsF(font).lineSpacing();
            frame.setHeight(std::min(lines, std::ceil(m_text->document()->size().height())));
        }
        m_text->setGeometry(frame.toAlignedRect());
    }
    if (m_item && kind == ClipItem::Kind::files) {
        m_files->setGeometry(area.toAlignedRect());
        const std::size_t count = m_item->files ? m_item->files->size() : 0;
        const double content = count == 0 ? 0 : kClipHeroHeight + kClipFileRowSpacing + count * (kClipFileRowHeight + kClipFileRowSpacing) - kClipFileRowSpacing;
        // The rows leave room for the scroll bar when there is one.
        const int bar = content > area.height() ? m_files->verticalScrollBar()->sizeHint().width() : 0;
        m_files->widget()->resize(std::max(0, int(area.width()) - bar), int(std::ceil(content)));
        m_files->widget()->update();
    }
}

std::string ClipPreview::facts() const {
    if (!m_item)
        return {};
    std::vector<std::string> parts;
    if (m_item->appName)
        parts.push_back(*m_item->appName);
    parts.push_back(Say::ago(m_item->date));
    // Drawn on every paint: a long text's count is the one recorded at the copy, never its file's,
    // and the index's text is counted only when none was recorded.
    if (m_item->kind == ClipItem::Kind::text && m_item->text) {
        const std::optional<long long> stored = m_item->storedCharacters();
        parts.push_back(ClipPhrases::characters(stored ? *stored : clipCharacterCount(*m_item->text)));
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i > 0 ? " \u00B7 " : "") + parts[i];
    return joined;
}

void ClipPreview::rebuildButtons() {
    for (PillButton* button : m_buttons) {
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    if (!m_item)
        return;
    const ClipItem item = *m_item;
    auto* pin = new PillButton(std::string(item.pinned ? ClipPhrases::unpin.text() : ClipPhrases::pin.text()),
                               [this, id = item.id] {
                                   m_history.togglePin(id);
                                   // The title follows at once, whoever else redraws.
                                   for (const ClipItem& entry : m_history.items())
                                       if (entry.id == id) {
                                           setItem(entry);
                                           break;
                                       }
                               },
                               std::string(item.pinned ? "pin.slash" : "pin"), false, Palette::ink(), this);
    m_buttons.push_back(pin);
    if (item.kind == ClipItem::Kind::text && item.rich)
        m_buttons.push_back(new PillButton(std::string(ClipPhrases::plain.text()), [this, item] { m_paste(item, true); },
                                           std::string("textformat"), false, Palette::ink(), this));
    m_buttons.push_back(new PillButton(std::string(ClipPhrases::paste.text()), [this, item] { m_paste(item, false); },
                                       std::string("return"), true, Palette::ink(), this));
    double right = width() - 16;
    const double top = height() - 16 - PillButton::kHeight;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const QSize hint = (*it)->sizeHint();
        right -= hint.width();
        (*it)->setGeometry(static_cast<int>(right), static_cast<int>(top), hint.width(), static_cast<int>(PillButton::kHeight));
        (*it)->show();
        right -= 8;
    }
    if (item.kind == ClipItem::Kind::link) {
        const QUrl url(clipQs(item.text.value_or("")), QUrl::StrictMode);
        auto* open = new PillButton(std::string(Phrases::open.text()),
                                    [url] {
                                        if (url.isValid() && !url.scheme().isEmpty())
                                            LinkOpener::open(url.toString().toStdString());
                                    },
                                    std::string("safari"), false, Palette::ink(), this);
        const QSize hint = open->sizeHint();
        open->setGeometry(16, m_text->geometry().bottom() + 1 + 10, hint.width(), static_cast<int>(PillButton::kHeight));
        open->show();
        m_buttons.push_back(open);
    }
}

void ClipPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    if (!m_item) {
        // The key caps and the hint, centred together.
        const QRectF inner = bounds.adjusted(30, 30, -30, -30);
        KeyCaps caps({"Ctrl", "C"}, 26);
        const QSize capSize = caps.sizeHint();
        const QFont font = KitFont::system(12.5);
        const QRectF textBox = QFontMetricsF(font).boundingRect(inner, Qt::AlignHCenter | Qt::TextWordWrap,
                                                                clipQs(ClipPhrases::hint.text()));
        const double total = capSize.height() + 8 + textBox.height();
        const double top = inner.center().y() - total / 2;
        painter.save();
        painter.translate(inner.center().x() - capSize.width() / 2.0, top);
        caps.resize(capSize);
        caps.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        clipText(painter, QRectF(inner.left(), top + capSize.height() + 8, inner.width(), textBox.height() + 2),
                 clipQs(ClipPhrases::hint.text()), font, Palette::secondary(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        return;
    }
    const double barTop = bounds.height() - 16 - PillButton::kHeight;
    const double separator = barTop - 12 - 1;
    painter.fillRect(QRectF(16, separator, bounds.width() - 32, 1), Palette::hairline());
    double buttonsLeft = bounds.width() - 16;
    for (PillButton* button : m_buttons)
        if (button->y() >= barTop - 1)
            buttonsLeft = std::min(buttonsLeft, static_cast<double>(button->x()));
    clipText(painter, QRectF(16, barTop, std::max(0.0, buttonsLeft - 6 - 16), PillButton::kHeight), clipQs(facts()),
             KitFont::system(11), Palette::tertiary());
    painter.save();
    const QRectF area = contentArea();
    painter.setClipRect(area);
    paintContent(painter, area);
    painter.restore();
}

void ClipPreview::paintContent(QPainter& painter, const QRectF& area) {
    const ClipItem& item = *m_item;
    const QString text = clipQs(item.text.value_or(""));
    switch (item.kind) {
    case ClipItem::Kind::text:
    case ClipItem::Kind::files:
        // Their text view and file list are children.
        break;
    case ClipItem::Kind::link: {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        const QString host = url.isValid() ? url.host() : QString();
        const QFont hostFont = KitFont::system(18, KitFont::Semibold);
        const double hostHeight = QFontMetricsF(hostFont).height();
        clipText(painter, QRectF(area.left(), area.top(), area.width(), hostHeight), host, hostFont, Palette::ink());
        break;
    }
    case ClipItem::Kind::image:
        if (std::optional<QImage> image = m_history.image(item); image && !image->isNull()) {
            const QSizeF scaled = QSizeF(image->size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF frame(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(clipRounded(frame, 12), Qt::IntersectClip);
            painter.drawImage(frame, *image);
            painter.restore();
        }
        break;
    case ClipItem::Kind::color: {
        const std::optional<ClipColor::RGBA> colour = ClipColor::parse(item.text.value_or(""));
        const QRectF swatch(area.left(), area.top(), area.width(), 180);
        painter.fillPath(clipRounded(swatch, 18), colour ? clipQColor(*colour) : clipGrey());
        painter.setPen(QPen(Palette::white(0.15), 1));
        painter.drawPath(clipRounded(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
        break;
    }
    }
}

void ClipPreview::paintFiles(QPainter& painter, double width) {
    if (!m_item || !m_item->files || m_item->files->empty())
        return;
    const std::vector<std::string>& files = *m_item->files;
    const std::string& first = files.front();
    if (m_hero && !m_hero->isNull() && m_heroPath == first) {
        const QSizeF scaled = QSizeF(m_hero->size()).scaled(QSizeF(width, kClipHeroHeight), Qt::KeepAspectRatio);
        const QRectF frame(QPointF(width / 2 - scaled.width() / 2, (kClipHeroHeight - scaled.height()) / 2), scaled);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(clipRounded(frame, 10), Qt::IntersectClip);
        painter.drawImage(frame, *m_hero);
        painter.restore();
    } else {
        const QRectF frame(width / 2 - 48, kClipHeroHeight / 2 - 48, 96, 96);
        IconCache::shared().iconForPath(first).paint(&painter, frame.toAlignedRect());
    }
    double y = kClipHeroHeight + kClipFileRowSpacing;
    const QString home = QDir::homePath();
    const QFont nameFont = KitFont::system(12.5, KitFont::Medium);
    const QFont folderFont = KitFont::system(10.5);
    for (const std::string& path : files) {
        const std::filesystem::path file(path);
        IconCache::shared().iconForPath(path).paint(&painter, QRect(0, static_cast<int>(y), 20, 20));
        const QString name = clipQs(file.filename().string());
        const double nameWidth = std::min(QFontMetricsF(nameFont).horizontalAdvance(name) + 1, width * 0.6);
        clipText(painter, QRectF(28, y, nameWidth, kClipFileRowHeight), name, nameFont, Palette::ink());
        QString folder = clipQs(file.parent_path().string());
        if (!home.isEmpty())
            folder.replace(home, "~");
        const double left = 28 + nameWidth + 4;
        const QRectF folderBox(left, y, std::max(0.0, width - left), kClipFileRowHeight);
        painter.setFont(folderFont);
        painter.setPen(Palette::tertiary());
        // A long folder loses its beginning, so the part nearest the file stays.
        painter.drawText(folderBox, Qt::AlignRight | Qt::AlignVCenter,
                         QFontMetricsF(folderFont).elidedText(folder, Qt::ElideLeft, folderBox.width()));
        y += kClipFileRowHeight + kClipFileRowSpacing;
    }
}

// --- ClipboardView

ClipboardView::ClipboardView(ClipboardPanel& panel, RunLoop& loop, Thumbnails& thumbnails, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_browser(panel.browser()), m_history(panel.browser().history()), m_loop(loop) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(ClipboardPanel::width, ClipboardPanel::height);
    m_search = new QLineEdit(this);
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_TranslucentBackground);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(Palette::ink().name(QColor::HexArgb)));
    m_search->setFont(KitFont::system(16, KitFont::Medium));
    m_search->setPlaceholderText(clipQs(ClipPhrases::search.text()));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, Palette::tertiary());
    m_search->setPalette(palette);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_browser.setQuery(text.toStdString());
        refresh();
    });
    m_preview = new ClipPreview(m_history, thumbnails, m_loop, [this](const ClipItem& item, bool plain) { m_panel.paste(item, plain); }, this);
    m_preview->setGeometry(static_cast<int>(kClipColumnWidth) + 1, 0, ClipboardPanel::width - static_cast<int>(kClipColumnWidth) - 1,
                           ClipboardPanel::height);
    m_preview->textView()->installEventFilter(this);
    setFocusProxy(m_search);
    refresh();
}

QRectF ClipboardView::listArea() const {
    const double top = kClipPad + kClipSearchHeight + 10 + kClipChipHeight + 10;
    return QRectF(kClipPad, top, kClipColumnWidth - 2 * kClipPad, height() - kClipPad - top);
}

QRectF ClipboardView::chipStrip() const { return QRectF(kClipPad, kClipPad + kClipSearchHeight + 10, kClipColumnWidth - 2 * kClipPad, kClipChipHeight); }

double ClipboardView::listContent() const {
    return std::max(0.0, static_cast<double>(m_rows.size()) * (kClipRowHeight + kClipRowSpacing) - kClipRowSpacing);
}

double ClipboardView::chipContent() const {
    const QRectF last = chipRect(static_cast<int>(ClipboardBrowser::filters.size()) - 1);
    return last.right() + m_chipScroll - kClipPad;
}

QRectF ClipboardView::rowRect(int index) const {
    const QRectF list = listArea();
    return QRectF(list.left(), list.top() + index * (kClipRowHeight + kClipRowSpacing) - m_scroll, list.width(), kClipRowHeight);
}

QRectF ClipboardView::chipRect(int index) const {
    const QFont font = KitFont::system(11.5, KitFont::Semibold);
    double x = kClipPad - m_chipScroll;
    for (int i = 0; i <= index && i < static_cast<int>(ClipboardBrowser::filters.size()); ++i) {
        const double w = QFontMetricsF(font).horizontalAdvance(clipQs(ClipboardBrowser::title(ClipboardBrowser::filters[static_cast<std::size_t>(i)]).text())) + 20;
        if (i == index)
            return QRectF(x, kClipPad + kClipSearchHeight + 10, w, kClipChipHeight);
        x += w + 4;
    }
    return {};
}

int ClipboardView::rowAt(QPointF point) const {
    if (!listArea().contains(point))
        return -1;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        if (rowRect(i).contains(point))
            return i;
    return -1;
}

void ClipboardView::refresh() {
    // In the language of the moment, as the rest of the panel.
    m_search->setPlaceholderText(clipQs(ClipPhrases::search.text()));
    m_rows = m_browser.visible();
    if (m_search->text().toStdString() != m_browser.query())
        m_search->setText(clipQs(m_browser.query()));
    const double most = std::max(0.0, listContent() - listArea().height());
    const int selection = m_browser.selection();
    const bool moved = m_shownSelection && *m_shownSelection != selection;
    m_shownSelection = selection;
    if (m_scrolling.timer.active())
        m_scrolling.to = std::clamp(m_scrolling.to, 0.0, most);
    m_scroll = std::clamp(m_scroll, 0.0, most);
    if (selection >= 0 && selection < static_cast<int>(m_rows.size())) {
        const double target = scrollShowingSelection();
        const double heading = m_scrolling.timer.active() ? m_scrolling.to : m_scroll;
        if (target != heading)
            scrollListTo(target, moved);
    }
    showChosenChip();
    m_preview->setItem(ClipboardBrowser::currentIn(m_rows, selection));
    update();
}

double ClipboardView::scrollShowingSelection() const {
    const double from = m_scrolling.timer.active() ? m_scrolling.to : m_scroll;
    const int index = m_browser.selection();
    const double top = index * (kClipRowHeight + kClipRowSpacing);
    const double bottom = top + kClipRowHeight;
    if (top < from)
        return top;
    if (bottom > from + listArea().height())
        return bottom - listArea().height();
    return from;
}

void ClipboardView::scrollListTo(double target, bool animated) {
    m_scrolling.timer.cancel();
    if (!animated) {
        m_scroll = target;
        return;
    }
    m_scrolling.from = m_scroll;
    m_scrolling.to = target;
    m_scrolling.start = m_loop.now();
    m_scrolling.timer = Timer(m_loop, m_loop.every(std::chrono::microseconds(16667), [this] {
        const double t = std::chrono::duration<double>(m_loop.now() - m_scrolling.start).count() / scrollSeconds;
        const double k = t >= 1 ? 1.0 : Glass::easeOut(t);
        m_scroll = m_scrolling.from + (m_scrolling.to - m_scrolling.from) * k;
        if (t >= 1) {
            m_scroll = m_scrolling.to;
            m_scrolling.timer.cancel();
        }
        update();
    }));
}

void ClipboardView::showChosenChip() {
    const std::size_t chosen = static_cast<std::size_t>(
        std::find(ClipboardBrowser::filters.begin(), ClipboardBrowser::filters.end(), m_browser.filter()) -
        ClipboardBrowser::filters.begin());
    const QRectF strip = chipStrip();
    const double most = std::max(0.0, chipContent() - strip.width());
    if (chosen < ClipboardBrowser::filters.size()) {
        const QRectF chip = chipRect(static_cast<int>(chosen));
        if (chip.left() < strip.left())
            m_chipScroll -= strip.left() - chip.left();
        else if (chip.right() > strip.right())
            m_chipScroll += chip.right() - strip.right();
    }
    m_chipScroll = std::clamp(m_chipScroll, 0.0, most);
}

QRectF ClipboardView::clearRect() const {
    const auto& items = m_history.items();
    if (std::none_of(items.begin(), items.end(), [](const ClipItem& item) { return !item.pinned; }))
        return {};
    const QRectF bar(kClipPad, kClipPad, kClipColumnWidth - 2 * kClipPad, kClipSearchHeight);
    const QFont countFont = KitFont::system(11, KitFont::Semibold);
    const QString count = QString::number(static_cast<qlonglong>(items.size()));
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 1;
    constexpr double side = 24;
    return QRectF(bar.right() - 12 - countWidth - 6 - side, bar.center().y() - side / 2, side, side);
}

void ClipboardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The search bar: the magnifier, the field (a child) and the history's size.
    const QRectF bar(kClipPad, kClipPad, kClipColumnWidth - 2 * kClipPad, kClipSearchHeight);
    painter.fillPath(clipRounded(bar, 12), Palette::black(0.22));
    Symbols::paint(painter, "magnifyingglass", QPointF(bar.left() + 12 + 7, bar.center().y()), 14, Palette::secondary());
    const QFont countFont = KitFont::system(11, KitFont::Semibold);
    const QString count = QString::number(static_cast<qlonglong>(m_history.items().size()));
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 1;
    clipText(painter, QRectF(bar.right() - 12 - countWidth, bar.top(), countWidth, bar.height()), count, countFont,
             Palette::tertiary(), Qt::AlignRight | Qt::AlignVCenter);
    double fieldRight = bar.right() - 12 - countWidth - 8;
    if (const QRectF clear = clearRect(); !clear.isEmpty()) {
        Symbols::paint(painter, "trash", clear.center(), 13, Palette::secondary());
        fieldRight = clear.left() - 4;
    }
    const QRect field(static_cast<int>(bar.left() + 12 + 14 + 8), static_cast<int>(bar.top()),
                      static_cast<int>(fieldRight - (bar.left() + 12 + 14 + 8)), static_cast<int>(bar.height()));
    if (m_search->geometry() != field)
        m_search->setGeometry(field);

    // The filter chips, in a strip that scrolls sideways. A chip the strip's edge crosses is
    // drawn whole up to that edge, its name shortened with an ellipsis: half a word reads as a
    // different one. Too little of it left for an ellipsis, it is left out until scrolled to;
    // too little for a word, it shows a chevron towards the rest, never an empty capsule.
    painter.save();
    const QRectF strip = chipStrip();
    painter.setClipRect(strip);
    for (std::size_t i = 0; i < ClipboardBrowser::filters.size(); ++i) {
        const auto filter = ClipboardBrowser::filters[i];
        const bool chosen = filter == m_browser.filter();
        const QRectF whole = chipRect(static_cast<int>(i));
        const QRectF chip = whole.intersected(strip);
        const bool cut = chip.width() < whole.width() - 0.5;
        if (chip.isEmpty() || (cut && chip.width() < kClipChipHeight + 12))
            continue;
        const bool cutLeft = chip.left() > whole.left() + 0.5;
        painter.fillPath(clipRounded(chip, kClipChipHeight / 2), chosen ? Palette::ink() : Palette::white(0.06));
        const QFont font = KitFont::system(11.5, chosen ? KitFont::Semibold : KitFont::Medium);
        const QRectF room = cut ? chip.adjusted(8, 0, -8, 0) : chip;
        const QString title = clipQs(ClipboardBrowser::title(filter).text());
        // A name shortened to a few letters ("Pin…") reads as another word: the part of the
        // chip in view then only tells that there is more to scroll to.
        if (cut && !clipShowsAWord(QFontMetricsF(font).elidedText(title, cutLeft ? Qt::ElideLeft : Qt::ElideRight, room.width()))) {
            Symbols::paint(painter, cutLeft ? "chevron.left" : "chevron.right", chip.center(), 10,
                           chosen ? Palette::onLight() : Palette::secondary());
            continue;
        }
        clipText(painter, room, title, font, chosen ? Palette::onLight() : Palette::secondary(), Qt::AlignCenter,
                 cutLeft ? Qt::ElideLeft : Qt::ElideRight);
    }
    painter.restore();

    // The list, or the empty state.
    const QRectF list = listArea();
    painter.save();
    painter.setClipRect(list);
    if (m_rows.empty()) {
        const QFont font = KitFont::system(12.5);
        const double total = 26 + 6 + QFontMetricsF(font).height();
        const double top = list.center().y() - total / 2;
        Symbols::paint(painter, "doc.on.clipboard", QPointF(list.center().x(), top + 13), 26, Palette::tertiary());
        clipText(painter, QRectF(list.left(), top + 32, list.width(), QFontMetricsF(font).height()),
                 clipQs(ClipPhrases::empty.text()), font, Palette::secondary(), Qt::AlignCenter);
    }
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const QRectF row = rowRect(i);
        if (row.bottom() < list.top())
            continue;
        if (row.top() > list.bottom())
            break;
        const ClipItem& item = m_rows[static_cast<std::size_t>(i)];
        if (i == m_browser.selection())
            painter.fillPath(clipRounded(row, 10), Palette::white(0.12));
        const QRectF inner = row.adjusted(8, 0, -8, 0);
        ClipIcon::paint(painter, QRectF(inner.left(), inner.center().y() - 15, 30, 30), item, m_history);
        double right = inner.right();
        if (i < 9) {
            const QFont keyFont = KitFont::rounded(10, KitFont::Semibold);
            const QString shortcut = QStringLiteral("Ctrl+%1").arg(i + 1);
            const double w = QFontMetricsF(keyFont).horizontalAdvance(shortcut) + 1;
            clipText(painter, QRectF(right - w, inner.top(), w, inner.height()), shortcut, keyFont, Palette::tertiary(),
                     Qt::AlignRight | Qt::AlignVCenter);
            right -= w + 4;
        }
        const double textLeft = inner.left() + 30 + 10;
        const QFont titleFont = KitFont::system(12.5, KitFont::Medium);
        const QFont factsFont = KitFont::system(10.5);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double factsHeight = QFontMetricsF(factsFont).height();
        const double top = inner.center().y() - (titleHeight + 2 + factsHeight) / 2;
        std::string title = item.title();
        if (title.empty())
            title = " ";
        clipText(painter, QRectF(textLeft, top, right - textLeft, titleHeight), clipQs(title), titleFont, Palette::ink());
        double factsLeft = textLeft;
        if (item.pinned) {
            Symbols::paint(painter, "pin.fill", QPointF(factsLeft + 4.25, top + titleHeight + 2 + factsHeight / 2), 8.5,
                           Palette::accent());
            factsLeft += 8.5 + 4;
        }
        std::string facts = item.appName ? *item.appName + " \u00B7 " : std::string();
        facts += Say::ago(item.date);
        clipText(painter, QRectF(factsLeft, top + titleHeight + 2, right - factsLeft, factsHeight), clipQs(facts), factsFont,
                 Palette::tertiary());
    }
    // The scroll indicator, while the list holds more than it shows.
    if (const double content = listContent(); content > list.height()) {
        const double thumb = std::max(24.0, list.height() * list.height() / content);
        const double y = list.top() + (list.height() - thumb) * (m_scroll / (content - list.height()));
        painter.fillPath(clipRounded(QRectF(list.right() - 4, y, 3, thumb), 1.5), Palette::white(0.3));
    }
    painter.restore();

    painter.fillRect(QRectF(kClipColumnWidth, 0, 1, height()), Palette::hairline());
}

void ClipboardView::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (const QRectF clear = clearRect(); !clear.isEmpty() && clear.contains(point)) {
        m_history.clear();
        refresh();
        return;
    }
    for (std::size_t i = 0; i < ClipboardBrowser::filters.size(); ++i)
        if (chipStrip().contains(point) && chipRect(static_cast<int>(i)).contains(point)) {
            m_browser.setFilter(ClipboardBrowser::filters[i]);
            refresh();
            return;
        }
    if (const int row = rowAt(point); row >= 0) {
        m_browser.setSelection(row);
        refresh();
    }
}

void ClipboardView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (const int row = rowAt(event->position()); row >= 0)
        m_panel.paste(m_rows[static_cast<std::size_t>(row)], false);
}

void ClipboardView::wheelEvent(QWheelEvent* event) {
    auto delta = [&](int angle, int pixels, double notch) {
        return pixels != 0 ? double(pixels) : angle / 120.0 * notch;
    };
    if (chipStrip().contains(event->position())) {
        // A plain wheel turns the strip too.
        const QPoint angle = event->angleDelta();
        const QPoint pixels = event->pixelDelta();
        const double step = angle.x() != 0 || pixels.x() != 0 ? delta(angle.x(), pixels.x(), 40) : delta(angle.y(), pixels.y(), 40);
        m_chipScroll = std::clamp(m_chipScroll - step, 0.0, std::max(0.0, chipContent() - chipStrip().width()));
        update();
        return;
    }
    if (!listArea().contains(event->position()))
        return;
    m_scrolling.timer.cancel();
    const double step = delta(event->angleDelta().y(), event->pixelDelta().y(), 3 * (kClipRowHeight + kClipRowSpacing));
    m_scroll = std::clamp(m_scroll - step, 0.0, std::max(0.0, listContent() - listArea().height()));
    update();
}

bool ClipboardView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const QRectF clear = clearRect(); !clear.isEmpty() && clear.contains(help->pos()))
            QToolTip::showText(help->globalPos(), clipQs(Phrases::clear.text()), this, clear.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

bool ClipboardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride)
            return false;
        if (m_panel.key(clipKeyFrom(*key))) {
            refresh();
            return true;
        }
    }
    // A click into the preview's text lets it be selected and copied; any other key goes back to
    // the search, so the panel stays driven by the keyboard.
    if (watched == m_preview->textView() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
            return false;
        m_search->setFocus();
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(m_search, &again);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QImage ClipboardView::picture() {
    if (!isVisible() && !parentWidget()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ensurePolished();
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace pelmora
