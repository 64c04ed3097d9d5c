// SPDX-License-Identifier: MIT
#include "platform/kit/TextFit.h"

#include "platform/kit/PillButton.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QToolButton>
#include <QStyle>
#include <QStyleOptionToolButton>

#include <map>
#include <set>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace pelmora {

namespace {

// Rounding of the layouts and of the text engine: a point either side is not a cut.
constexpr int kSlack = 1;
// A line's height is measured with its leading; fonts draw within it with room to spare.
constexpr int kLineSlack = 2;

std::string pathOf(const QWidget* widget, const QWidget* root) {
    std::string path;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        std::string step = w->metaObject()->className();
        if (!w->objectName().isEmpty())
            step += "#" + w->objectName().toStdString();
        path = path.empty() ? step : step + " > " + path;
        if (w == root)
            break;
    }
    return path;
}

bool richText(const QLabel& label) {
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The room a label draws its text in.
QRect textRoom(const QLabel& label) {
    const int m = label.margin();
    return label.contentsRect().adjusted(m, m, -m, -m);
}

// A label's own text against its box: across first, then down.
std::optional<TextFit::Cut> labelCut(const QLabel& label) {
    const QString text = label.text();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // A label shortened tells its whole text as its tooltip.
    if (TextFit::cutsAWord(label.toolTip(), text))
        return TextFit::Cut{{}, text, label.fontMetrics().horizontalAdvance(label.toolTip()), textRoom(label).width()};
    const QRect room = textRoom(label);
    int width = 0;
    int height = 0;
    if (richText(label)) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label.wordWrap())
            document.setTextWidth(std::max(room.width(), 1));
        width = int(std::ceil(document.idealWidth()));
        height = int(std::ceil(document.size().height()));
    } else {
        const QFontMetrics metrics = label.fontMetrics();
        if (label.wordWrap()) {
            const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(room.width(), 1), 1 << 20),
                                                      int(Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop), text);
            width = bounds.width();
            height = bounds.height();
        } else {
            const QStringList lines = text.split('\n');
            for (const QString& line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            height = metrics.height() + int(lines.size() - 1) * metrics.lineSpacing();
        }
    }
    if (width > room.width() + kSlack)
        return TextFit::Cut{{}, text, width, room.width()};
    if (height > room.height() + kLineSlack)
        return TextFit::Cut{{}, text, height, room.height()};
    return std::nullopt;
}

// A plain Qt button's title against its box; the kit's own buttons cut their titles with an
// ellipsis themselves.
std::optional<TextFit::Cut> buttonCut(const QAbstractButton& button) {
    if (dynamic_cast<const PillButton*>(&button) || button.text().trimmed().isEmpty())
        return std::nullopt;
    QString text = button.text();
    text.remove('&');
    int needed = button.fontMetrics().horizontalAdvance(text);
    if (!button.icon().isNull())
        needed += button.iconSize().width() + 4;
    int room = button.contentsRect().width();
    // A push button's style (a style sheet's padding among it) narrows the room for its title.
    if (qobject_cast<const QPushButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        room = std::min(room, button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width());
    }
    if (needed > room + kSlack)
        return TextFit::Cut{{}, button.text(), needed, room};
    return std::nullopt;
}

constexpr const char* kPaintedText = "pelmora.paintedText";
constexpr const char* kFloatsOver = "pelmora.floatsOver";

bool textItem(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return !label->text().trimmed().isEmpty();
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
           !widget.property(kPaintedText).toString().trimmed().isEmpty();
}

bool viewportOfScrollArea(const QWidget& widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

QString textOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* button = dynamic_cast<const PillButton*>(&widget))
        return button->shownTitle();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    return widget.property(kPaintedText).toString();
}

// Walks the tree with the part of each widget in view (`seen`), the part that shows once
// scrolled to (`shown`) and the part its parents let it use (`room`, which a scroll area's
// viewport leaves open along the scroll), in root's coordinates.
// An empty field's placeholder wider than the field: Qt cuts it at a letter, and the person reads
// half a word before its ellipsis.
std::optional<TextFit::Cut> placeholderCut(const QLineEdit& field) {
    if (!field.text().isEmpty() || field.placeholderText().trimmed().isEmpty())
        return std::nullopt;
    // What QLineEdit gives its text: the contents less its margins and two points a side.
    const QMargins margins = field.textMargins();
    const int room = field.contentsRect().width() - margins.left() - margins.right() - 4;
    const int needed = int(std::ceil(QFontMetricsF(field.font()).horizontalAdvance(field.placeholderText())));
    if (needed > room + kSlack)
        return TextFit::Cut{{}, field.placeholderText(), needed, room};
    return std::nullopt;
}

void walk(const QWidget* widget, const QWidget* root, QRect seen, QRect shown, QRect room,
          std::vector<TextFit::Cut>& found) {
    const QRect box(widget->mapTo(root, QPoint(0, 0)), widget->size());
    if (widget != root) {
        if (!shown.intersects(box))
            return;
        if (textItem(*widget)) {
            const QRect visible = room.intersected(box);
            if (visible.width() + kSlack < box.width())
                found.push_back({pathOf(widget, root), textOf(*widget), box.width(), visible.width()});
            // Below the fold a scroll area's content may still be settling its heights; what
            // is in view has settled.
            else if (seen.intersects(box) && visible.height() + kLineSlack < box.height())
                found.push_back({pathOf(widget, root), textOf(*widget), box.height(), visible.height()});
        }
    }
    std::optional<TextFit::Cut> own;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        own = labelCut(*label);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        own = buttonCut(*button);
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        own = placeholderCut(*field);
    if (own) {
        own->path = pathOf(widget, root);
        found.push_back(*own);
    }
    const QRect seenInside = seen.intersected(box);
    QRect showsInside = shown.intersected(box);
    QRect roomInside = room.intersected(box);
    if (viewportOfScrollArea(*widget)) {
        // What scrolls into view shows some time: read it too, as if the viewport were as tall.
        const auto* area = static_cast<const QAbstractScrollArea*>(widget->parentWidget());
        const auto open = [](QRect r, bool down) {
            return down ? QRect(r.x(), -(1 << 20), r.width(), 1 << 21) : QRect(-(1 << 20), r.y(), 1 << 21, r.height());
        };
        // Up and down it scrolls by the wheel whether or not a bar is drawn; sideways only a bar
        // takes a person there.
        roomInside = open(roomInside, true);
        showsInside = open(showsInside, true);
        if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            roomInside = open(roomInside, false);
            showsInside = open(showsInside, false);
        }
    }
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && !w->isWindow() && !w->isHidden())
            walk(w, root, seenInside, showsInside, roomInside, found);
    }
}

std::vector<std::string>& faultList() {
    static std::vector<std::string> list;
    return list;
}

// A menu button whose arrow the style draws over the title's room: the title and the arrow need
// more than the button gives.
std::optional<TextFit::Cut> arrowOverTitle(const QToolButton& button) {
    if (!button.menu() || button.popupMode() == QToolButton::MenuButtonPopup || button.text().trimmed().isEmpty() ||
        button.toolButtonStyle() == Qt::ToolButtonIconOnly)
        return std::nullopt;
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.features = QStyleOptionToolButton::HasMenu;
    const int arrow = button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, &button);
    QString text = button.text();
    text.remove('&');
    const int title = button.fontMetrics().horizontalAdvance(text);
    const int room = button.contentsRect().width();
    // Qt's styles draw the arrow in the trailing corner, its last arrow − 4 points, and centre
    // the title across the whole button: a button no wider than its title and a margin has the
    // arrow on its last letters. The arrow is to keep a few points clear of the title; a button
    // with room beside its title for the arrow passes either way.
    constexpr int clear = 3;
    const int covered = std::max((room + title + 1) / 2 + clear - (room - arrow + 4), title + arrow - room);
    if (covered > kSlack)
        return TextFit::Cut{{}, text, covered, room};
    return std::nullopt;
}

bool coversSomething(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    return textItem(widget);
}

// A scroll area that fades its content in over its top points (its `fadeTop` property): a text
// resting there is drawn half see-through over whatever is behind it.
void fadeWalk(const QWidget* widget, const QWidget* viewport, int fade, const QWidget* root,
              std::vector<TextFit::Cut>& found) {
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        if (textItem(*w) && w->width() > 0 && w->height() > 0) {
            const QRect box(w->mapTo(viewport, QPoint(0, 0)), w->size());
            if (TextFit::startsInFade(box, fade))
                found.push_back({pathOf(w, root) + " under the top fade", textOf(*w), fade - box.top(), box.height()});
        }
        fadeWalk(w, viewport, fade, root, found);
    }
}

void overlapWalk(const QWidget* widget, const QWidget* root, std::vector<TextFit::Cut>& found) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget))
        if (const int fade = area->property(TextFit::fadeTopProperty).toInt(); fade > 0 && area->viewport())
            fadeWalk(area->viewport(), area->viewport(), fade, root, found);
    std::vector<const QWidget*> items;
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        if (coversSomething(*w) && w->width() > 0 && w->height() > 0)
            items.push_back(w);
        overlapWalk(w, root, found);
    }
    if (const auto* button = qobject_cast<const QToolButton*>(widget))
        if (auto own = arrowOverTitle(*button)) {
            own->path = pathOf(widget, root) + " (its arrow)";
            found.push_back(*own);
        }
    // A text and another item that share a parent are laid out beside each other: where their
    // boxes cross, one is drawn over the other.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const QWidget* a = items[i];
            const QWidget* b = items[j];
            if (!textItem(*a) && !textItem(*b))
                continue;
            const QRect both = a->geometry().intersected(b->geometry());
            if (both.width() <= kSlack || both.height() <= kLineSlack)
                continue;
            const QWidget* covered = textItem(*a) ? a : b;
            const QWidget* over = covered == a ? b : a;
            found.push_back({pathOf(covered, root) + " under " + over->metaObject()->className() +
                                 (over->objectName().isEmpty() ? "" : "#" + over->objectName().toStdString()),
                             textOf(*covered), both.width(), covered->width()});
        }
}

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

std::vector<std::string>& reportedList() {
    static std::vector<std::string> list;
    return list;
}

// The picture being read for painted texts, while a Reading lives.
std::optional<std::string>& readingPicture() {
    static std::optional<std::string> picture;
    return picture;
}

// The words cut by shortening, each kept once however often it is painted.
std::set<std::string>& wordCuts() {
    static std::set<std::string> cuts;
    return cuts;
}

} // namespace

std::string TextFit::Cut::describe() const {
    return path + ": \"" + text.toStdString() + "\" needs " + std::to_string(needed) + " of " + std::to_string(room);
}

std::string TextFit::Faint::describe() const {
    char ratios[64];
    std::snprintf(ratios, sizeof ratios, "%.2f : 1 where %.1f : 1 is the least", ratio, least);
    return path + ": \"" + text.toStdString() + "\" " + ratios;
}

bool TextFit::isText(const QWidget& widget) { return textItem(widget); }

bool TextFit::startsInFade(const QRect& box, int fade) {
    // Its leading may lie in the fade; its letters may not.
    return box.top() >= -kLineSlack && box.top() < fade - kLineSlack;
}

void TextFit::paintsText(QWidget& view, const QString& shown) { view.setProperty(kPaintedText, shown); }

void TextFit::floatsOver(QWidget& item) { item.setProperty(kFloatsOver, true); }

std::vector<TextFit::Cut> TextFit::overlaps(const QWidget* root) {
    std::vector<Cut> found;
    if (!root)
        return found;
    overlapWalk(root, root, found);
    // What a floating item's upper or lower edge runs through: a line of text outside it, the
    // halves of its letters showing. Its sides cover lines whole in height, as a menu does; a
    // text it covers whole is hidden.
    for (const QWidget* item : root->findChildren<QWidget*>()) {
        if (!item->property(kFloatsOver).toBool() || !item->isVisibleTo(root))
            continue;
        const QRect over(item->mapTo(root, QPoint(0, 0)), item->size());
        for (const QWidget* text : root->findChildren<QWidget*>()) {
            if (text == item || item->isAncestorOf(text) || !textItem(*text) || !text->isVisibleTo(root))
                continue;
            const QRect box(text->mapTo(root, QPoint(0, 0)), text->size());
            const QRect both = box.intersected(over);
            if (both.width() <= kSlack || both.height() <= kLineSlack || both.height() + kLineSlack >= box.height())
                continue;
            found.push_back({pathOf(text, root) + " under " + item->metaObject()->className(), textOf(*text),
                             both.height(), box.height()});
        }
    }
    return found;
}

std::vector<TextFit::Faint> TextFit::faint(const QWidget* root, const QImage& picture, const QColor& ground) {
    std::vector<Faint> found;
    if (!root || picture.isNull())
        return found;
    const double scale = picture.devicePixelRatio();
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect bounds = image.rect();
    std::vector<const QWidget*> stack{root};
    while (!stack.empty()) {
        const QWidget* widget = stack.back();
        stack.pop_back();
        for (const QObject* child : widget->children())
            if (const auto* w = qobject_cast<const QWidget*>(child); w && !w->isWindow() && !w->isHidden())
                stack.push_back(w);
        const auto* label = qobject_cast<const QLabel*>(widget);
        // Text a person is meant to read; what is switched off may be faint by design.
        if (!label || label->text().trimmed().isEmpty() || !label->isEnabled() || richText(*label))
            continue;
        const QRect box(label->mapTo(root, QPoint(0, 0)), label->size());
        if (!root->rect().intersects(box))
            continue;
        const QRect pixels = QRect(int(box.x() * scale), int(box.y() * scale), int(box.width() * scale),
                                   int(box.height() * scale)).intersected(bounds);
        if (pixels.isEmpty())
            continue;
        // What the text lies on: the box's most common colour, the glyphs being fewer.
        std::map<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); y += 2) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = pixels.left(); x <= pixels.right(); x += 2)
                ++counts[row[x] & 0xF0F0F0F0u];
        }
        QRgb common = 0;
        int most = -1;
        for (const auto& [colour, count] : counts)
            if (count > most) {
                most = count;
                common = colour;
            }
        QColor under = QColor::fromRgba(common | 0x08080808u);
        under = over(under, ground);
        const QColor ink = over(label->palette().color(label->foregroundRole()), under);
        const double lighter = std::max(luminance(ink), luminance(under));
        const double darker = std::min(luminance(ink), luminance(under));
        const double ratio = (lighter + 0.05) / (darker + 0.05);
        const QFont font = label->font();
        const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
        const bool large = points >= 18 || (points >= 14 && font.weight() >= QFont::Bold);
        const double least = large ? 3.0 : 4.5;
        if (ratio < least)
            found.push_back({pathOf(label, root), label->text(), ratio, least});
    }
    return found;
}

std::vector<TextFit::Cut> TextFit::cuts(const QWidget* root) { return root ? cuts(root, root->rect()) : std::vector<Cut>{}; }

std::vector<TextFit::Cut> TextFit::cuts(const QWidget* root, const QRect& shown) {
    std::vector<Cut> found;
    if (root) {
        const QRect part = root->rect().intersected(shown);
        walk(root, root, part, part, part, found);
    }
    return found;
}

void TextFit::check(const QWidget* root, std::string_view picture) {
    for (const Cut& cut : cuts(root))
        reportedList().push_back(std::string(picture) + ": " + cut.describe());
    for (const Cut& overlap : overlaps(root))
        faultList().push_back("overlap: " + std::string(picture) + ": " + overlap.describe());
}

void TextFit::check(const QWidget* root, std::string_view picture, const QImage& drawn, const QColor& ground) {
    check(root, picture);
    for (const Faint& text : faint(root, drawn, ground))
        faultList().push_back("low contrast: " + std::string(picture) + ": " + text.describe());
}

void TextFit::check(const QWidget* root, std::string_view picture, const QImage& drawn, const QColor& ground,
                    const QRect& shown) {
    // The picture's edges cut a text as a parent's box does; the rest is read as for a whole view.
    check(root, picture, drawn, ground);
    if (!root)
        return;
    std::set<std::string> whole;
    for (const Cut& cut : cuts(root))
        whole.insert(cut.describe());
    for (const Cut& cut : cuts(root, shown))
        if (!whole.contains(cut.describe()))
            reportedList().push_back(std::string(picture) + ": " + cut.describe() + " (at the picture's edge)");
}

const std::vector<std::string>& TextFit::reported() { return reportedList(); }

const std::vector<std::string>& TextFit::faults() { return faultList(); }

bool TextFit::cutsAWord(const QString& whole, const QString& shown) {
    const QChar ellipsis(0x2026);
    // Read as one line: a text wrapped onto lines is shortened at the end of its last one.
    const QString full = whole.simplified();
    const QString kept = shown.simplified().chopped(shown.simplified().endsWith(ellipsis) ? 1 : 0);
    if (!shown.simplified().endsWith(ellipsis) || kept.isEmpty() || kept.size() >= full.size() || !full.startsWith(kept))
        return false;
    if (!kept.back().isLetterOrNumber() || !full.at(kept.size()).isLetterOrNumber())
        return false;
    // A whole word could have ended it: a space lies between its first word and the cut.
    bool word = false;
    for (const QChar c : kept) {
        if (!c.isSpace())
            word = true;
        else if (word)
            return true;
    }
    return false;
}

void TextFit::shortened(const QString& full, const QString& shown) {
    // What is painted while a picture is read is what shows; a layout settling shortens at
    // widths it then leaves.
    if (!readingPicture() || !cutsAWord(full, shown))
        return;
    const std::string line = *readingPicture() + ": \"" + shown.toStdString() + "\" cuts a word of \"" + full.toStdString() + "\"";
    if (wordCuts().insert(line).second)
        reportedList().push_back(line);
}

void TextFit::paintedUnder(std::string_view picture, const QString& text, const QRectF& box, const QRectF& plate,
                           double shade) {
    const QRectF covered = box.intersected(plate);
    if (covered.isEmpty() || covered == box || plate.adjusted(-shade, -shade, shade, shade).contains(box))
        return;
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, "covered %.0f × %.0f of %.0f × %.0f", covered.width(), covered.height(), box.width(),
                  box.height());
    faultList().push_back("overlap: " + std::string(picture) + ": \"" + text.toStdString() + "\" under a plate painted over it, " +
                          sizes);
}

TextFit::Reading::Reading(std::string picture) { readingPicture() = std::move(picture); }

TextFit::Reading::~Reading() { readingPicture().reset(); }

void TextFit::painted(const QPainter& painter, const QRectF& box, const QString& shown, const QFont& font, int flags) {
    const auto& picture = readingPicture();
    if (!picture || shown.trimmed().isEmpty())
        return;
    const QFontMetricsF metrics(font);
    // Where the text lands in its box, as drawText lays it out.
    const QRectF drawn = metrics.boundingRect(box, flags, shown);
    std::string where = "painted";
    if (const auto* widget = dynamic_cast<const QWidget*>(painter.device()))
        where = pathOf(widget, widget->window()) + " (painted)";
    const auto keep = [&](double needed, double room) {
        reportedList().push_back(*picture + ": " +
                                 Cut{where, shown, int(std::ceil(needed)), int(std::floor(room))}.describe());
    };
    if (drawn.width() > box.width() + kSlack) {
        keep(drawn.width(), box.width());
        return;
    }
    // Shortened to a stub ("Pin…", "…"): too little is left to tell the word, which reads as
    // another one or as nothing.
    if (const QString kept = shown.trimmed(); kept.endsWith(QChar(0x2026)) || kept.startsWith(QChar(0x2026))) {
        QString left = kept;
        left.remove(QChar(0x2026));
        left = left.trimmed();
        if (!left.contains(' ') && left.size() < 5) {
            keep(metrics.horizontalAdvance(shown), box.width());
            return;
        }
    }
    if (drawn.height() > box.height() + kLineSlack) {
        keep(drawn.height(), box.height());
        return;
    }
    const std::optional<QRectF> clip =
        painter.hasClipping() ? std::optional<QRectF>(painter.clipBoundingRect()) : std::nullopt;
    // A row at the clip's upper or lower edge is a list's row scrolled half out.
    const bool scrolledOut = clip && (drawn.top() < clip->top() || drawn.bottom() > clip->bottom());
    // The view's own edges cut what is painted past them, up and down too: a view laid out
    // shorter than its texts need.
    if (const auto* widget = dynamic_cast<const QWidget*>(painter.device()); widget && painter.worldTransform().isInvertible()) {
        const QRectF own = painter.worldTransform().inverted().mapRect(QRectF(widget->rect()));
        if (!scrolledOut && (drawn.bottom() > own.bottom() + kLineSlack || drawn.top() < own.top() - kLineSlack)) {
            keep(drawn.height(), std::max(0.0, std::min(drawn.bottom(), own.bottom()) - std::max(drawn.top(), own.top())));
            return;
        }
        if (drawn.right() > own.right() + kSlack || drawn.left() < own.left() - kSlack) {
            keep(drawn.width(), std::max(0.0, std::min(drawn.right(), own.right()) - std::max(drawn.left(), own.left())));
            return;
        }
        // Its parents show only their own boxes across: a view laid out wider than the card it
        // sits in has its end cut by the card, however much room it gives itself. A scroll
        // area with a bar across takes a person to the rest.
        QRectF across = QRectF(widget->rect());
        for (const QWidget* w = widget; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
            const QWidget* parent = w->parentWidget();
            if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
                area && area->viewport() == parent && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                break;
            const QRectF box(QPointF(widget->mapFrom(parent, QPoint(0, 0))), QSizeF(parent->size()));
            across.setLeft(std::max(across.left(), box.left()));
            across.setRight(std::min(across.right(), box.right()));
        }
        const QRectF shows = painter.worldTransform().inverted().mapRect(across);
        if (drawn.right() > shows.right() + kSlack || drawn.left() < shows.left() - kSlack) {
            keep(drawn.width(), std::max(0.0, std::min(drawn.right(), shows.right()) - std::max(drawn.left(), shows.left())));
            return;
        }
    }
    if (clip) {
        const double left = std::max(drawn.left(), clip->left());
        const double right = std::min(drawn.right(), clip->right());
        if (right - left + kSlack < drawn.width())
            keep(drawn.width(), std::max(0.0, right - left));
    }
}

void TextFit::clearReported() {
    reportedList().clear();
    faultList().clear();
    wordCuts().clear();
}

} // namespace pelmora
