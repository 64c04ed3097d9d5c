// SPDX-License-Identifier: MIT
#include "platform/kit/TextFit.h"

#include "platform/kit/PillButton.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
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
    const int room = button.contentsRect().width();
    if (needed > room + kSlack)
        return TextFit::Cut{{}, button.text(), needed, room};
    return std::nullopt;
}

bool textItem(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return !label->text().trimmed().isEmpty();
    return qobject_cast<const QAbstractButton*>(&widget) != nullptr;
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
    return {};
}

// Walks the tree with the part of each widget in view (`seen`), the part that shows once
// scrolled to (`shown`) and the part its parents let it use (`room`, which a scroll area's
// viewport leaves open along the scroll), in root's coordinates.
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

std::vector<std::string>& reportedList() {
    static std::vector<std::string> list;
    return list;
}

// The picture being read for painted texts, while a Reading lives.
std::optional<std::string>& readingPicture() {
    static std::optional<std::string> picture;
    return picture;
}

} // namespace

std::string TextFit::Cut::describe() const {
    return path + ": \"" + text.toStdString() + "\" needs " + std::to_string(needed) + " of " + std::to_string(room);
}

std::vector<TextFit::Cut> TextFit::cuts(const QWidget* root) {
    std::vector<Cut> found;
    if (root)
        walk(root, root, root->rect(), root->rect(), root->rect(), found);
    return found;
}

void TextFit::check(const QWidget* root, std::string_view picture) {
    for (const Cut& cut : cuts(root))
        reportedList().push_back(std::string(picture) + ": " + cut.describe());
}

const std::vector<std::string>& TextFit::reported() { return reportedList(); }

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
    }
    if (clip) {
        const double left = std::max(drawn.left(), clip->left());
        const double right = std::min(drawn.right(), clip->right());
        if (right - left + kSlack < drawn.width())
            keep(drawn.width(), std::max(0.0, right - left));
    }
}

void TextFit::clearReported() { reportedList().clear(); }

} // namespace pelmora
