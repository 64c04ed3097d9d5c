// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardView.h"

#include "clipboard/ClipColor.h"
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"

#include "host/LinkOpener.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Symbols.h"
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
#include <QUrl>
#include <QWheelEvent>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pelmora {

namespace {

// Layout of the 780 × 500 panel, in points.
constexpr double kColumnWidth = 340;
constexpr double kPad = 14;
constexpr double kSearchHeight = 40;
constexpr double kChipHeight = 24;
constexpr double kRowHeight = 46;
constexpr double kRowSpacing = 2;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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
              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = (flags & Qt::TextWordWrap) ? text : QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, flags, shown);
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

ClipPreview::ClipPreview(ClipboardHistory& history, RunLoop& loop, Paste paste, QWidget* parent)
    : QWidget(parent), m_history(history), m_loop(loop), m_paste(std::move(paste)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

ClipPreview::~ClipPreview() = default;

void ClipPreview::setItem(std::optional<ClipItem> item) {
    m_item = std::move(item);
    if (m_item && m_item->kind == ClipItem::Kind::files && m_item->files && !m_item->files->empty()) {
        if (m_item->files->front() != m_heroPath)
            askThumbnail(m_item->files->front());
    }
    rebuildButtons();
    update();
}

void ClipPreview::askThumbnail(const std::string& path) {
    m_heroPath = path;
    m_hero.reset();
    if (!m_thumbnails)
        m_thumbnails = std::make_unique<Thumbnails>(m_loop);
    std::weak_ptr<int> alive = m_alive;
    m_thumbnails->thumbnail(path, 420, [this, alive, path](std::optional<QImage> image) {
        // An answer for a path no longer shown is dropped.
        if (alive.expired() || path != m_heroPath)
            return;
        m_hero = std::move(image);
        update();
    });
}

std::string ClipPreview::facts() const {
    if (!m_item)
        return {};
    std::vector<std::string> parts;
    if (m_item->appName)
        parts.push_back(*m_item->appName);
    parts.push_back(Say::ago(m_item->date));
    if (m_item->kind == ClipItem::Kind::text && m_item->text)
        parts.push_back(ClipPhrases::characters(
            clipCharacterCount(m_item->longText ? m_history.fullText(*m_item) : *m_item->text)));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i > 0 ? " \u00B7 " : "") + parts[i];
    return joined;
}

void ClipPreview::rebuildButtons() {
    for (PillButton* button : m_buttons)
        button->deleteLater();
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
        const QUrl url(qs(item.text.value_or("")), QUrl::StrictMode);
        auto* open = new PillButton(std::string(Phrases::open.text()),
                                    [url] {
                                        if (url.isValid() && !url.scheme().isEmpty())
                                            LinkOpener::open(url.toString().toStdString());
                                    },
                                    std::string("safari"), false, Palette::ink(), this);
        const QSize hint = open->sizeHint();
        const QFontMetricsF metrics(KitFont::system(12.5));
        const double linkTop = 16 + 18 * 1.4 + 10 + std::min(6.0, 1.0 + std::floor(metrics.horizontalAdvance(qs(*item.text)) / (width() - 32))) * metrics.lineSpacing() + 10;
        open->setGeometry(16, static_cast<int>(linkTop), hint.width(), static_cast<int>(PillButton::kHeight));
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
                                                                qs(ClipPhrases::hint.text()));
        const double total = capSize.height() + 8 + textBox.height();
        const double top = inner.center().y() - total / 2;
        painter.save();
        painter.translate(inner.center().x() - capSize.width() / 2.0, top);
        caps.resize(capSize);
        caps.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        clipText(painter, QRectF(inner.left(), top + capSize.height() + 8, inner.width(), textBox.height() + 2),
                 qs(ClipPhrases::hint.text()), font, Palette::secondary(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        return;
    }
    const double barTop = bounds.height() - 16 - PillButton::kHeight;
    const double separator = barTop - 12 - 1;
    painter.fillRect(QRectF(16, separator, bounds.width() - 32, 1), Palette::hairline());
    double buttonsLeft = bounds.width() - 16;
    for (PillButton* button : m_buttons)
        if (button->y() >= barTop - 1)
            buttonsLeft = std::min(buttonsLeft, static_cast<double>(button->x()));
    clipText(painter, QRectF(16, barTop, std::max(0.0, buttonsLeft - 6 - 16), PillButton::kHeight), qs(facts()),
             KitFont::system(11), Palette::tertiary());
    painter.save();
    const QRectF area(16, 16, bounds.width() - 32, separator - 12 - 16);
    painter.setClipRect(area);
    paintContent(painter, area);
    painter.restore();
}

void ClipPreview::paintContent(QPainter& painter, const QRectF& area) {
    const ClipItem& item = *m_item;
    const QString text = qs(item.text.value_or(""));
    switch (item.kind) {
    case ClipItem::Kind::text: {
        const QFont font = looksLikeCode(item.text.value_or("")) ? KitFont::monospaced(13) : KitFont::system(13);
        clipText(painter, area, text, font, Palette::ink(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        break;
    }
    case ClipItem::Kind::link: {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        const QString host = url.isValid() ? url.host() : QString();
        const QFont hostFont = KitFont::system(18, KitFont::Semibold);
        const double hostHeight = QFontMetricsF(hostFont).height();
        clipText(painter, QRectF(area.left(), area.top(), area.width(), hostHeight), host, hostFont, Palette::ink());
        const QFont linkFont = KitFont::system(12.5);
        const double lines = 6 * QFontMetricsF(linkFont).lineSpacing();
        clipText(painter, QRectF(area.left(), area.top() + hostHeight + 10, area.width(), lines), text, linkFont,
                 Palette::accent(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere);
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
    case ClipItem::Kind::files: {
        if (!item.files || item.files->empty())
            break;
        const std::string& first = item.files->front();
        const double heroHeight = 220;
        if (m_hero && !m_hero->isNull() && m_heroPath == first) {
            const QSizeF scaled = QSizeF(m_hero->size()).scaled(QSizeF(area.width(), heroHeight), Qt::KeepAspectRatio);
            const QRectF frame(QPointF(area.center().x() - scaled.width() / 2, area.top() + (heroHeight - scaled.height()) / 2), scaled);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipPath(clipRounded(frame, 10), Qt::IntersectClip);
            painter.drawImage(frame, *m_hero);
            painter.restore();
        } else {
            const QRectF frame(area.center().x() - 48, area.top() + heroHeight / 2 - 48, 96, 96);
            IconCache::shared().iconForPath(first).paint(&painter, frame.toAlignedRect());
        }
        double y = area.top() + heroHeight + 8;
        const QString home = QDir::homePath();
        for (const std::string& path : *item.files) {
            const std::filesystem::path file(path);
            IconCache::shared().iconForPath(path).paint(&painter, QRect(static_cast<int>(area.left()), static_cast<int>(y), 20, 20));
            const QFont nameFont = KitFont::system(12.5, KitFont::Medium);
            const QString name = qs(file.filename().string());
            const double nameWidth = std::min(QFontMetricsF(nameFont).horizontalAdvance(name) + 1, area.width() * 0.6);
            clipText(painter, QRectF(area.left() + 28, y, nameWidth, 20), name, nameFont, Palette::ink());
            QString folder = qs(file.parent_path().string());
            if (!home.isEmpty())
                folder.replace(home, "~");
            const QFont folderFont = KitFont::system(10.5);
            const double left = area.left() + 28 + nameWidth + 4;
            const QRectF folderBox(left, y, std::max(0.0, area.right() - left), 20);
            painter.setFont(folderFont);
            painter.setPen(Palette::tertiary());
            // A long folder loses its beginning, so the part nearest the file stays.
            painter.drawText(folderBox, Qt::AlignRight | Qt::AlignVCenter,
                             QFontMetricsF(folderFont).elidedText(folder, Qt::ElideLeft, folderBox.width()));
            y += 20 + 8;
        }
        break;
    }
    case ClipItem::Kind::color: {
        const std::optional<ClipColor::RGBA> colour = ClipColor::parse(item.text.value_or(""));
        const QRectF swatch(area.left(), area.top(), area.width(), 180);
        painter.fillPath(clipRounded(swatch, 18), colour ? clipQColor(*colour) : clipGrey());
        painter.setPen(QPen(Palette::white(0.15), 1));
        painter.drawPath(clipRounded(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
        clipText(painter, QRectF(area.left(), area.top() + 192, area.width(), 30), text,
                 KitFont::monospaced(20, KitFont::Semibold), Palette::ink());
        break;
    }
    }
}

// --- ClipboardView

ClipboardView::ClipboardView(ClipboardPanel& panel, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_browser(panel.browser()), m_history(panel.browser().history()) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(ClipboardPanel::width, ClipboardPanel::height);
    m_search = new QLineEdit(this);
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_TranslucentBackground);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(Palette::ink().name(QColor::HexArgb)));
    m_search->setFont(KitFont::system(16, KitFont::Medium));
    m_search->setPlaceholderText(qs(ClipPhrases::search.text()));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, Palette::tertiary());
    m_search->setPalette(palette);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_browser.setQuery(text.toStdString());
        refresh();
    });
    m_preview = new ClipPreview(m_history, loop, [this](const ClipItem& item, bool plain) { m_panel.paste(item, plain); }, this);
    m_preview->setGeometry(static_cast<int>(kColumnWidth) + 1, 0, ClipboardPanel::width - static_cast<int>(kColumnWidth) - 1,
                           ClipboardPanel::height);
    setFocusProxy(m_search);
    refresh();
}

QRectF ClipboardView::listArea() const {
    const double top = kPad + kSearchHeight + 10 + kChipHeight + 10;
    return QRectF(kPad, top, kColumnWidth - 2 * kPad, height() - kPad - top);
}

QRectF ClipboardView::rowRect(int index) const {
    const QRectF list = listArea();
    return QRectF(list.left(), list.top() + index * (kRowHeight + kRowSpacing) - m_scroll, list.width(), kRowHeight);
}

QRectF ClipboardView::chipRect(int index) const {
    const QFont font = KitFont::system(11.5, KitFont::Semibold);
    double x = kPad;
    for (int i = 0; i <= index && i < static_cast<int>(ClipboardBrowser::filters.size()); ++i) {
        const double w = QFontMetricsF(font).horizontalAdvance(qs(ClipboardBrowser::title(ClipboardBrowser::filters[static_cast<std::size_t>(i)]).text())) + 20;
        if (i == index)
            return QRectF(x, kPad + kSearchHeight + 10, w, kChipHeight);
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
    m_rows = m_browser.visible();
    if (m_search->text().toStdString() != m_browser.query())
        m_search->setText(qs(m_browser.query()));
    const double content = static_cast<double>(m_rows.size()) * (kRowHeight + kRowSpacing) - kRowSpacing;
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, content - listArea().height()));
    scrollToSelection();
    m_preview->setItem(ClipboardBrowser::currentIn(m_rows, m_browser.selection()));
    update();
}

void ClipboardView::scrollToSelection() {
    const int index = m_browser.selection();
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const double top = index * (kRowHeight + kRowSpacing);
    const double bottom = top + kRowHeight;
    if (top < m_scroll)
        m_scroll = top;
    else if (bottom > m_scroll + listArea().height())
        m_scroll = bottom - listArea().height();
}

void ClipboardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The search bar: the magnifier, the field (a child) and the history's size.
    const QRectF bar(kPad, kPad, kColumnWidth - 2 * kPad, kSearchHeight);
    painter.fillPath(clipRounded(bar, 12), Palette::black(0.22));
    Symbols::paint(painter, "magnifyingglass", QPointF(bar.left() + 12 + 7, bar.center().y()), 14, Palette::secondary());
    const QFont countFont = KitFont::system(11, KitFont::Semibold);
    const QString count = QString::number(static_cast<qlonglong>(m_history.items().size()));
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 1;
    clipText(painter, QRectF(bar.right() - 12 - countWidth, bar.top(), countWidth, bar.height()), count, countFont,
             Palette::tertiary(), Qt::AlignRight | Qt::AlignVCenter);
    const QRect field(static_cast<int>(bar.left() + 12 + 14 + 8), static_cast<int>(bar.top()),
                      static_cast<int>(bar.width() - 12 - 14 - 8 - 8 - countWidth - 12), static_cast<int>(bar.height()));
    if (m_search->geometry() != field)
        m_search->setGeometry(field);

    // The filter chips.
    for (std::size_t i = 0; i < ClipboardBrowser::filters.size(); ++i) {
        const auto filter = ClipboardBrowser::filters[i];
        const bool chosen = filter == m_browser.filter();
        const QRectF chip = chipRect(static_cast<int>(i));
        if (chip.left() >= kColumnWidth - kPad)
            break;
        painter.fillPath(clipRounded(chip, kChipHeight / 2), chosen ? Palette::ink() : Palette::white(0.06));
        clipText(painter, chip, qs(ClipboardBrowser::title(filter).text()),
                 KitFont::system(11.5, chosen ? KitFont::Semibold : KitFont::Medium),
                 chosen ? Palette::onLight() : Palette::secondary(), Qt::AlignCenter);
    }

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
                 qs(ClipPhrases::empty.text()), font, Palette::secondary(), Qt::AlignCenter);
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
        clipText(painter, QRectF(textLeft, top, right - textLeft, titleHeight), qs(title), titleFont, Palette::ink());
        double factsLeft = textLeft;
        if (item.pinned) {
            Symbols::paint(painter, "pin.fill", QPointF(factsLeft + 4.25, top + titleHeight + 2 + factsHeight / 2), 8.5,
                           Palette::accent());
            factsLeft += 8.5 + 4;
        }
        std::string facts = item.appName ? *item.appName + " \u00B7 " : std::string();
        facts += Say::ago(item.date);
        clipText(painter, QRectF(factsLeft, top + titleHeight + 2, right - factsLeft, factsHeight), qs(facts), factsFont,
                 Palette::tertiary());
    }
    painter.restore();

    painter.fillRect(QRectF(kColumnWidth, 0, 1, height()), Palette::hairline());
}

void ClipboardView::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    for (std::size_t i = 0; i < ClipboardBrowser::filters.size(); ++i)
        if (chipRect(static_cast<int>(i)).contains(point)) {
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
    if (!listArea().contains(event->position()))
        return;
    const double content = static_cast<double>(m_rows.size()) * (kRowHeight + kRowSpacing) - kRowSpacing;
    const double step = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 3 * (kRowHeight + kRowSpacing)
                                                     : event->pixelDelta().y();
    m_scroll = std::clamp(m_scroll - step, 0.0, std::max(0.0, content - listArea().height()));
    update();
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
