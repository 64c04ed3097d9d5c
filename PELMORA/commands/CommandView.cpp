// SPDX-License-Identifier: MIT
#include "commands/CommandView.h"

#include "commands/CommandBar.h"
#include "commands/CommandPhrases.h"
#include "commands/CommandSearch.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "spine/Phrases.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace pelmora {

namespace {

constexpr double kCommandListPad = 8;
constexpr double kCommandRowSpacing = 1;

QString commandQs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The placeholder's examples, as many whole ones as fit, then an ellipsis; where not even the
// first fits, as many of its words.
QString commandExamples(const QString& phrase, const QFont& font, double room) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(phrase) <= room)
        return phrase;
    const QString separator = QStringLiteral(", ");
    for (qsizetype end = phrase.lastIndexOf(separator); end > 0; end = phrase.lastIndexOf(separator, end - 1)) {
        const QString kept = phrase.left(end) + QChar(0x2026);
        if (metrics.horizontalAdvance(kept) <= room)
            return kept;
    }
    return elideText(phrase, font, room);
}

QPainterPath commandRounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void commandText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                 int flags, Qt::TextElideMode elide = Qt::ElideRight) {
    painter.setFont(font);
    painter.setPen(color);
    const QString shown =
        elide == Qt::ElideRight ? elideText(text, font, rect.width()) : QFontMetricsF(font).elidedText(text, elide, rect.width());
    painter.drawText(rect, flags | Qt::TextSingleLine, shown);
    TextFit::painted(painter, rect, shown, font, flags | Qt::TextSingleLine);
}

double commandHeaderHeight(bool first) {
    return (first ? 6 : 10) + QFontMetricsF(KitFont::system(10.5, KitFont::Semibold)).height() + 3;
}

std::string commandClipSymbol(const std::string& kind) {
    if (kind == "link")
        return "link";
    if (kind == "image")
        return "photo";
    if (kind == "files")
        return "doc";
    if (kind == "color")
        return "paintpalette";
    return "text.alignleft";
}

} // namespace

CommandIconWarmer::CommandIconWarmer(RunLoop& loop, Draw draw)
    : m_loop(loop), m_draw(std::move(draw)) {}

std::vector<CommandIcon> CommandIconWarmer::iconsOf(const CommandSources& sources) {
    std::vector<CommandIcon> icons;
    const auto symbol = [&](const std::string& name, const QColor& tint) {
        icons.push_back(CommandIcon{CommandIcon::Symbol{name, tint}});
    };
    // The symbols of the rows the search makes of its own.
    symbol("equal.circle.fill", Palette::accent());
    symbol("dollarsign.circle.fill", Palette::positive());
    symbol("arrow.left.arrow.right.circle.fill", Palette::positive());
    symbol("macwindow", Palette::secondary());
    symbol("filemenu.and.selection", Palette::accent());
    symbol("safari.fill", Palette::accent());
    symbol("magnifyingglass.circle.fill", Palette::secondary());
    for (const ActionDefinition& action : sources.actions)
        symbol(action.symbol, action.tint);
    std::vector<std::string> kinds;
    for (const ClipboardFeed::Entry& entry : sources.clipboard)
        if (std::find(kinds.begin(), kinds.end(), entry.kind) == kinds.end()) {
            kinds.push_back(entry.kind);
            icons.push_back(CommandIcon{CommandIcon::Clip{entry.kind, entry.id}});
        }
    // Those listed after ":" alone; the rest of the index would hold megabytes of glyphs for a
    // few tenths of a millisecond each at their first showing.
    const std::vector<EmojiIndex::Entry> emoji = sources.emoji ? sources.emoji("", 12) : std::vector<EmojiIndex::Entry>{};
    if (!emoji.empty())
        icons.push_back(CommandIcon{CommandIcon::Emoji{emoji.front().emoji}});
    for (const AppRecord& app : sources.apps)
        icons.push_back(CommandIcon{CommandIcon::Path{app.path}});
    for (std::size_t i = 1; i < emoji.size(); ++i)
        icons.push_back(CommandIcon{CommandIcon::Emoji{emoji[i].emoji}});
    return icons;
}

void CommandIconWarmer::warm(std::vector<CommandIcon> icons) {
    m_icons = std::move(icons);
    m_next = 0;
    schedule();
}

void CommandIconWarmer::stop() {
    m_timer.cancel();
    m_icons.clear();
    m_next = 0;
}

void CommandIconWarmer::schedule() {
    m_timer.cancel();
    if (!done())
        m_timer = Timer(m_loop, m_loop.after(Duration::zero(), [this] { step(); }));
}

void CommandIconWarmer::step() {
    ++m_steps;
    const auto start = std::chrono::steady_clock::now();
    do {
        // A file's icon twice, each in a draw of its own: its square at a whole pixel, then
        // between two (one pixel taller, scaled apart); the others are drawn alike wherever they are.
        const CommandIcon& icon = m_icons[m_next / 2];
        const bool between = m_next % 2 == 1;
        ++m_next;
        if (m_draw && (!between || std::holds_alternative<CommandIcon::Path>(icon.value)))
            m_draw(icon, between);
    } while (!done() && std::chrono::steady_clock::now() - start < stepBudget);
    schedule();
}

CommandView::CommandView(CommandModel& model, std::function<void()> queryChanged,
                         std::function<void(const CommandResult&)> run, std::function<bool()> trusted, QWidget* parent)
    : QWidget(parent), m_model(model), m_queryChanged(std::move(queryChanged)), m_run(std::move(run)),
      m_trusted(std::move(trusted)) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(CommandBar::width, CommandBar::height);
    m_search = new QLineEdit(this);
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_TranslucentBackground);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(Palette::ink().name(QColor::HexArgb)));
    m_search->setFont(KitFont::system(21, KitFont::Medium));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, Palette::tertiary());
    m_search->setPalette(palette);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.query = text.toStdString();
        if (m_queryChanged)
            m_queryChanged();
    });
    setFocusProxy(m_search);
    refresh();
}

QRectF CommandView::listArea() const {
    return QRectF(0, searchHeight + 1, width(), height() - searchHeight - 1 - footerHeight - 1);
}

void CommandView::refresh() {
    if (m_search->text().toStdString() != m_model.query)
        m_search->setText(QString::fromStdString(m_model.query));
    // The field leaves room for the front application's badge.
    double right = 20;
    if (!m_model.frontApp.empty()) {
        const double badge = QFontMetricsF(KitFont::system(11, KitFont::Semibold)).horizontalAdvance(QString::fromStdString(m_model.frontApp)) + 16 + 14;
        right += std::min(badge, 240.0) + 12;
    }
    const double left = 20 + 24 + 12;
    m_search->setGeometry(static_cast<int>(left), 0, static_cast<int>(width() - left - right), static_cast<int>(searchHeight));
    // Qt would cut the examples at a letter; shortened, they end after a whole one. QLineEdit
    // gives its text the contents less its margins and two points a side.
    const QMargins margins = m_search->textMargins();
    const double room = m_search->contentsRect().width() - margins.left() - margins.right() - 4;
    m_search->setPlaceholderText(commandExamples(commandQs(CommandPhrases::placeholder.text()), m_search->font(), room));
    layoutEntries();
    if (m_model.selection != m_lastSelection) {
        scrollToSelection();
        m_lastSelection = m_model.selection;
    }
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, contentHeight() - listArea().height()));
    update();
}

void CommandView::layoutEntries() {
    m_entries.clear();
    double y = kCommandListPad;
    const double w = width() - 2 * kCommandListPad;
    for (std::size_t i = 0; i < m_model.results.size(); ++i) {
        const CommandResult& row = m_model.results[i];
        Entry entry;
        if (i == 0 || row.section != m_model.results[i - 1].section) {
            const double h = commandHeaderHeight(i == 0);
            entry.header = QRectF(kCommandListPad, y, w, h);
            y += h;
        }
        const double h = row.subtitle ? rowWithSubtitle : rowHeight;
        entry.row = QRectF(kCommandListPad, y, w, h);
        y += h + kCommandRowSpacing;
        m_entries.push_back(entry);
    }
}

double CommandView::contentHeight() const {
    return m_entries.empty() ? 0 : m_entries.back().row.bottom() + kCommandListPad;
}

void CommandView::scrollToSelection() {
    if (m_model.selection < 0 || m_model.selection >= static_cast<int>(m_entries.size()))
        return;
    const QRectF row = m_entries[static_cast<std::size_t>(m_model.selection)].row;
    const double visible = listArea().height();
    if (row.top() < m_scroll)
        m_scroll = row.top();
    else if (row.bottom() > m_scroll + visible)
        m_scroll = row.bottom() - visible;
}

double CommandView::paintHint(QPainter& painter, double x, double centreY, const QString& key, const QString& label) {
    const QFont keyFont = KitFont::rounded(10, KitFont::Bold);
    const QFont labelFont = KitFont::system(10.5);
    const double keyWidth = QFontMetricsF(keyFont).horizontalAdvance(key);
    const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(label);
    commandText(painter, QRectF(x, centreY - 10, keyWidth + 1, 20), key, keyFont, Palette::ink(), Qt::AlignLeft | Qt::AlignVCenter);
    commandText(painter, QRectF(x + keyWidth + 4, centreY - 10, labelWidth + 1, 20), label, labelFont, Palette::tertiary(),
                Qt::AlignLeft | Qt::AlignVCenter);
    return keyWidth + 4 + labelWidth;
}

void CommandView::paintEmoji(QPainter& painter, const QRectF& box, const QString& text) {
    const QFont font = KitFont::system(22);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate || painter.opacity() < 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || !painter.device()) {
        commandText(painter, box, text, font, Palette::ink(), flags, Qt::ElideNone);
        return;
    }
    // Laid out and drawn as text, a colour glyph costs its shaping and its bitmap's bounds at
    // every frame; its picture, drawn once where its box starts between pixels as it does here,
    // lands on the same pixels. An emoji is one glyph: nothing is elided.
    const QPointF origin = device.map(box.topLeft());
    const QPoint whole(static_cast<int>(std::floor(origin.x())), static_cast<int>(std::floor(origin.y())));
    const QPointF part = origin - QPointF(whole);
    const int dpiX = painter.device()->logicalDpiX(), dpiY = painter.device()->logicalDpiY();
    using Key = std::tuple<QString, double, double, int, int, QRgb>;
    static std::map<Key, QImage> pictures;
    const Key key{text, part.x(), part.y(), dpiX, dpiY, Palette::ink().rgba()};
    auto it = pictures.find(key);
    if (it == pictures.end()) {
        if (pictures.size() >= 256)
            pictures.clear();
        constexpr int kMargin = 8;
        QImage picture(static_cast<int>(std::ceil(box.width())) + 2 * kMargin + 1,
                       static_cast<int>(std::ceil(box.height())) + 2 * kMargin + 1, QImage::Format_ARGB32_Premultiplied);
        picture.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
        picture.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.setRenderHints(painter.renderHints());
        drawing.setFont(font);
        drawing.setPen(Palette::ink());
        drawing.drawText(QRectF(QPointF(kMargin, kMargin) + part, box.size()), flags, text);
        drawing.end();
        it = pictures.emplace(key, std::move(picture)).first;
        it->second.setOffset(QPoint(kMargin, kMargin));
    }
    // The world moves the view by whole and part pixels alike: where the box's pixel starts.
    painter.drawImage(box.topLeft() - part - QPointF(it->second.offset()), it->second);
    TextFit::painted(painter, box, text, font, flags);
}

void CommandView::paintIcon(QPainter& painter, const QRectF& square, const CommandIcon& icon) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF inner(square.center() - QPointF(14, 14), QSizeF(28, 28));
    if (const auto* path = std::get_if<CommandIcon::Path>(&icon.value)) {
        IconCache::shared().iconForPath(path->path).paint(&painter, inner.toAlignedRect());
    } else if (const auto* symbol = std::get_if<CommandIcon::Symbol>(&icon.value)) {
        painter.fillPath(commandRounded(inner, 8), Palette::withOpacity(symbol->tint, 0.14));
        Symbols::paint(painter, symbol->name, inner.center(), 14, symbol->tint);
    } else if (const auto* emoji = std::get_if<CommandIcon::Emoji>(&icon.value)) {
        paintEmoji(painter, square.adjusted(-4, -4, 4, 4), QString::fromStdString(emoji->text));
    } else if (const auto* clip = std::get_if<CommandIcon::Clip>(&icon.value)) {
        painter.fillPath(commandRounded(inner, 0.26 * 28), Palette::white(0.07));
        Symbols::paint(painter, commandClipSymbol(clip->kind), inner.center(), 12, clip->kind == "link" ? Palette::accent() : Palette::secondary());
    } else if (const auto* image = std::get_if<CommandIcon::Image>(&icon.value)) {
        painter.drawImage(inner, image->image);
    }
    painter.restore();
}

void CommandView::drawAside(const CommandIcon& icon, bool betweenPixels) const {
    // The row's square with the room an emoji's text takes around it.
    const double dpr = devicePixelRatioF();
    const int side = static_cast<int>(std::ceil(39 * dpr));
    QImage aside(side, side, QImage::Format_ARGB32_Premultiplied);
    aside.setDevicePixelRatio(dpr);
    // The fonts' sizes in pixels follow the resolution of what is painted on.
    aside.setDotsPerMeterX(static_cast<int>(std::lround(logicalDpiX() / 0.0254)));
    aside.setDotsPerMeterY(static_cast<int>(std::lround(logicalDpiY() / 0.0254)));
    aside.fill(Qt::transparent);
    QPainter painter(&aside);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, QRectF(4, betweenPixels ? 4.5 : 4, 30, 30), icon);
}

void CommandView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();

    // Search row.
    Symbols::paint(painter, "magnifyingglass", QPointF(20 + 12, searchHeight / 2), 19, Palette::accent());
    if (!m_model.frontApp.empty()) {
        const QFont font = KitFont::system(11, KitFont::Semibold);
        const QString name = QString::fromStdString(m_model.frontApp);
        const bool spinning = !m_model.menuReady && m_trusted && m_trusted();
        const double textWidth = std::min(QFontMetricsF(font).horizontalAdvance(name) + 1, 240.0 - 16 - 14);
        const double badgeWidth = 8 + (spinning ? 10 + 4 : 0) + textWidth + 8;
        const QRectF badge(w - 20 - badgeWidth, searchHeight / 2 - 11, badgeWidth, 22);
        painter.fillPath(commandRounded(badge, 11), Palette::white(0.06));
        double x = badge.left() + 8;
        if (spinning) {
            painter.setPen(QPen(Palette::tertiary(), 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(QRectF(x, badge.center().y() - 5, 10, 10), 90 * 16, -270 * 16);
            x += 14;
        }
        commandText(painter, QRectF(x, badge.top(), textWidth, badge.height()), name, font, Palette::tertiary(),
                    Qt::AlignLeft | Qt::AlignVCenter);
    }
    painter.fillRect(QRectF(0, searchHeight, w, 1), Palette::hairline());

    // List.
    const QRectF list = listArea();
    painter.save();
    painter.setClipRect(list);
    painter.translate(0, list.top() - m_scroll);
    const QFont headerFont = KitFont::system(10.5, KitFont::Semibold);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.row.bottom() < m_scroll - 40 || entry.row.top() > m_scroll + list.height() + 40)
            continue;
        const CommandResult& row = m_model.results[i];
        if (entry.header) {
            const QString title = commandQs(CommandSections::header(row.section, m_model.frontApp)).toUpper();
            const QRectF text = entry.header->adjusted(12, i == 0 ? 6 : 10, -12, -3);
            commandText(painter, text, title, headerFont, Palette::tertiary(), Qt::AlignLeft | Qt::AlignVCenter);
        }
        const bool selected = static_cast<int>(i) == m_model.selection;
        if (selected)
            painter.fillPath(commandRounded(entry.row, 11), Palette::white(0.12));
        const QRectF inner = entry.row.adjusted(12, 0, -12, 0);
        paintIcon(painter, QRectF(inner.left(), inner.center().y() - 15, 30, 30), row.icon);
        double right = inner.right();
        if (i < 9 && (selected || row.section == CommandSection::answer)) {
            const QFont font = KitFont::rounded(10, KitFont::Semibold);
            const QString text = QStringLiteral("Ctrl+%1").arg(i + 1);
            const double tw = QFontMetricsF(font).horizontalAdvance(text) + 1;
            commandText(painter, QRectF(right - tw, inner.top(), tw, inner.height()), text, font, Palette::tertiary(),
                        Qt::AlignRight | Qt::AlignVCenter);
            right -= tw + 12;
        }
        if (row.trailing) {
            const QFont font = KitFont::rounded(11, KitFont::Semibold);
            const QString text = QString::fromStdString(*row.trailing);
            const double tw = QFontMetricsF(font).horizontalAdvance(text) + 1;
            commandText(painter, QRectF(right - tw, inner.top(), tw, inner.height()), text, font, Palette::secondary(),
                        Qt::AlignRight | Qt::AlignVCenter);
            right -= tw + 8;
        } else {
            right -= 8;
        }
        const double left = inner.left() + 30 + 12;
        const QFont titleFont = row.section == CommandSection::answer ? KitFont::rounded(17, KitFont::Semibold)
                                                                      : KitFont::system(13.5, KitFont::Medium);
        const bool twoLines = row.subtitle && !row.subtitle->empty();
        const QFont subFont = KitFont::system(11);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double subHeight = twoLines ? QFontMetricsF(subFont).height() + 1 : 0;
        const double top = inner.center().y() - (titleHeight + subHeight) / 2;
        commandText(painter, QRectF(left, top, right - left, titleHeight), QString::fromStdString(row.title), titleFont,
                    Palette::ink(), Qt::AlignLeft | Qt::AlignVCenter);
        if (twoLines)
            commandText(painter, QRectF(left, top + titleHeight + 1, right - left, subHeight - 1),
                        QString::fromStdString(*row.subtitle), subFont, Palette::tertiary(), Qt::AlignLeft | Qt::AlignVCenter,
                        Qt::ElideMiddle);
    }
    painter.restore();

    // A thin bar at the right while the list holds more than it shows.
    const double content = contentHeight();
    if (content > list.height() + 0.5) {
        const double track = list.height() - 8;
        const double thumb = std::max(24.0, track * list.height() / content);
        const double y = list.top() + 4 + (track - thumb) * m_scroll / (content - list.height());
        painter.fillPath(commandRounded(QRectF(w - 6, y, 3, thumb), 1.5), Palette::white(0.22));
    }

    // Footer.
    const double footerTop = height() - footerHeight;
    painter.fillRect(QRectF(0, footerTop - 1, w, 1), Palette::hairline());
    const double centre = footerTop + footerHeight / 2;
    double x = 16;
    x += paintHint(painter, x, centre, QStringLiteral("↩"), commandQs(CommandPhrases::open.text())) + 14;
    x += paintHint(painter, x, centre, QStringLiteral("Ctrl+↩"), commandQs(Phrases::reveal.text())) + 14;
    x += paintHint(painter, x, centre, QStringLiteral("Ctrl+C"), commandQs(Phrases::copy.text())) + 14;
    x += paintHint(painter, x, centre, QStringLiteral("Ctrl+1–9"), commandQs(CommandPhrases::quick.text())) + 14;
    const QFont tipsFont = KitFont::system(10.5);
    const QString tips = commandQs(CommandPhrases::tips.text());
    const double tipsWidth = QFontMetricsF(tipsFont).horizontalAdvance(tips) + 1;
    commandText(painter, QRectF(std::max(x, w - 16 - tipsWidth), footerTop, std::min(tipsWidth, w - 16 - x), footerHeight),
                tips, tipsFont, Palette::tertiary(), Qt::AlignRight | Qt::AlignVCenter);
}

void CommandView::mousePressEvent(QMouseEvent* event) {
    const QRectF list = listArea();
    const QPointF point = event->position();
    if (!list.contains(point))
        return QWidget::mousePressEvent(event);
    const QPointF inContent(point.x(), point.y() - list.top() + m_scroll);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].row.contains(inContent)) {
            // A copy: running closes the bar, which may rebuild the list under it.
            const CommandResult row = m_model.results[i];
            if (m_run)
                m_run(row);
            return;
        }
}

void CommandView::wheelEvent(QWheelEvent* event) {
    const double maxScroll = std::max(0.0, contentHeight() - listArea().height());
    m_scroll = std::clamp(m_scroll - event->angleDelta().y() / 2.0, 0.0, maxScroll);
    update();
}

QImage CommandView::picture() {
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
