// SPDX-License-Identifier: MIT
#include "windows/SwitcherView.h"

#include "platform/kit/IconCache.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "spine/Phrases.h"
#include "windows/SwitcherPhrases.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using G = std::vector<std::pair<std::string, std::string>>;
constexpr double kHintHeight = 16;
constexpr double kTitleHeight = 20;

QPainterPath rounded(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Up to lines lines of text in width, the last one cut with an ellipsis; centred in box.
void drawLines(QPainter& p, const QString& text, const QFont& font, QRectF box, int lines) {
    const QFontMetricsF fm(font);
    QStringList out;
    QString rest = text;
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        if (i == lines - 1 || fm.horizontalAdvance(rest) <= box.width()) {
            out << elideText(rest, font, box.width());
            break;
        }
        // The longest head that fits, broken at a space when there is one.
        int cut = int(rest.size());
        while (cut > 1 && fm.horizontalAdvance(rest.left(cut)) > box.width())
            --cut;
        const int space = rest.left(cut).lastIndexOf(' ');
        if (space > 0)
            cut = space;
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    p.setFont(font);
    const double lineHeight = fm.height();
    double y = box.center().y() - lineHeight * double(out.size()) / 2;
    for (const QString& line : out) {
        p.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }
}

} // namespace

SwitcherView::SwitcherView(RunLoop& loop, SwitcherModel& model, std::function<void(int)> pick,
                           std::function<void(int)> hover, QWidget* parent)
    : QWidget(parent), m_model(model), m_pick(std::move(pick)), m_hover(std::move(hover)),
      m_spinner(new Spinner(loop, 18, Palette::ink(), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    resize(300, 120);
    refresh();
}

G SwitcherView::hints() {
    return {{"Tab", std::string(SwitcherPhrases::next.text())},
            {"W", std::string(SwitcherPhrases::close.text())},
            {"M", std::string(SwitcherPhrases::minimize.text())},
            {"H", std::string(SwitcherPhrases::hide.text())},
            {"Q", std::string(SwitcherPhrases::quit.text())},
            {"Esc", std::string(Phrases::cancel.text())}};
}

void SwitcherView::refresh() {
    m_spinner->setVisible(m_model.loading);
    const QRectF area = gridArea();
    m_spinner->move(int(std::lround(area.center().x() - m_spinner->width() / 2.0)),
                    int(std::lround(area.center().y() - m_spinner->height() / 2.0)));
    update();
}

void SwitcherView::resizeEvent(QResizeEvent*) { refresh(); }

QRectF SwitcherView::gridArea() const {
    const double pad = SwitcherGeometry::kPadding;
    double top = pad;
    if (m_model.onlyApp)
        top += kTitleHeight + SwitcherGeometry::kGap;
    const double bottom = height() - pad - kHintHeight - SwitcherGeometry::kGap;
    return QRectF(pad, top, std::max(0.0, width() - 2 * pad), std::max(0.0, bottom - top));
}

QRectF SwitcherView::tileRect(int index) const {
    const int n = int(m_model.entries.size());
    if (m_model.loading || index < 0 || index >= n)
        return {};
    const int columns = std::max(m_model.columns, 1);
    const int rows = (n + columns - 1) / columns;
    const double w = m_model.tile.width, h = m_model.tile.height, gap = SwitcherGeometry::kGap;
    const QRectF area = gridArea();
    const double gridW = (w + gap) * std::min(columns, n) - gap;
    const double gridH = (h + gap) * rows - gap;
    const double left = area.left() + (area.width() - gridW) / 2;
    const double top = area.top() + std::max(0.0, (area.height() - gridH) / 2);
    return QRectF(left + (index % columns) * (w + gap), top + (index / columns) * (h + gap), w, h);
}

int SwitcherView::tileAt(QPointF point) const {
    for (int i = 0; i < int(m_model.entries.size()); ++i)
        if (tileRect(i).contains(point))
            return i;
    return -1;
}

void SwitcherView::mouseMoveEvent(QMouseEvent* event) {
    const int at = tileAt(event->position());
    if (at != m_hovered) {
        m_hovered = at;
        if (at >= 0 && m_hover)
            m_hover(at);
    }
}

void SwitcherView::leaveEvent(QEvent*) { m_hovered = -1; }

void SwitcherView::mousePressEvent(QMouseEvent* event) {
    const int at = tileAt(event->position());
    if (at >= 0 && event->button() == Qt::LeftButton && m_pick)
        m_pick(at);
}

void SwitcherView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double pad = SwitcherGeometry::kPadding;
    if (m_model.onlyApp) {
        p.setPen(Palette::secondary());
        p.setFont(KitFont::system(13, KitFont::Semibold));
        p.drawText(QRectF(pad, pad, width() - 2 * pad, kTitleHeight), Qt::AlignCenter,
                   elideText(qs(*m_model.onlyApp), p.font(), width() - 2 * pad));
    }
    if (!m_model.loading)
        for (int i = 0; i < int(m_model.entries.size()); ++i) {
            const WindowEntry& e = m_model.entries[std::size_t(i)];
            const QImage* image = nullptr;
            if (e.windowID)
                if (auto it = m_model.thumbnails.find(*e.windowID); it != m_model.thumbnails.end())
                    image = &it->second;
            paintTile(p, e, image, i == m_model.selection, tileRect(i));
        }
    paintHints(p, QRectF(pad, height() - pad - kHintHeight, width() - 2 * pad, kHintHeight));
}

void SwitcherView::paintIcon(QPainter& p, const WindowEntry& entry, QRectF square, const char* fallback,
                             double opacity) const {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    std::optional<QIcon> icon;
    if (entry.bundleID)
        icon = IconCache::shared().icon(*entry.bundleID);
    if (!icon && entry.appPath)
        icon = IconCache::shared().iconForPath(*entry.appPath);
    if (icon && !icon->isNull())
        icon->paint(&p, square.toAlignedRect());
    else
        Symbols::paint(p, fallback, square.center(), square.width() * 0.8, Palette::ink());
    p.restore();
}

void SwitcherView::paintTile(QPainter& p, const WindowEntry& entry, const QImage* image, bool selected,
                             QRectF rect) const {
    const bool previews = m_model.previews;
    const double w = rect.width(), h = rect.height();
    p.save();
    if (selected) {
        p.translate(rect.center());
        p.scale(1.02, 1.02);
        p.translate(-rect.center());
        p.fillPath(rounded(rect, 16), Palette::white(0.13));
        QPen border(Palette::withOpacity(Palette::accent(), 0.9), 1.6);
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        p.drawPath(rounded(rect.adjusted(0.8, 0.8, -0.8, -0.8), 15.2));
    }
    const double pictureH = previews ? h - 44 : h - 52;
    const double spacing = previews ? 6 : 8;
    const double captionH = previews ? 16 : 30;
    const double top = rect.top() + (h - (pictureH + spacing + captionH)) / 2;
    const QRectF picture(rect.left() + 6, top, w - 12, pictureH);
    const bool dimmed = entry.minimized || entry.hidden;
    if (previews) {
        p.fillPath(rounded(picture, 10), Palette::black(0.28));
        if (image && !image->isNull()) {
            const QRectF inner = picture.adjusted(6, 6, -6, -6);
            QSizeF fitted = QSizeF(image->size()) / image->devicePixelRatio();
            fitted.scale(inner.size(), Qt::KeepAspectRatio);
            const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                                fitted.width(), fitted.height());
            p.fillPath(rounded(target.translated(0, 3), 8), Palette::black(0.35));
            p.save();
            p.setClipPath(rounded(target, 8));
            p.drawImage(target, *image);
            p.restore();
        } else {
            const double side = std::min(h * 0.42, 64.0);
            paintIcon(p, entry, QRectF(picture.center().x() - side / 2, picture.center().y() - side / 2, side, side),
                      "macwindow", dimmed ? 0.6 : 1.0);
        }
        // The application's badge overhangs the box's lower left corner.
        const QRectF badge(picture.left() - 4, picture.bottom() - 30 + 8, 30, 30);
        p.fillPath(rounded(badge.translated(0, 2), 8), Palette::black(0.25));
        paintIcon(p, entry, badge, "app", 1.0);
    } else {
        const double side = std::min(w * 0.56, 76.0);
        paintIcon(p, entry, QRectF(picture.center().x() - side / 2, picture.center().y() - side / 2, side, side), "app",
                  1.0);
    }
    // Caption: the state glyph, then the title.
    const QRectF caption(rect.left() + 4 + 8, picture.bottom() + spacing, w - 8 - 16, captionH);
    const char* glyph = nullptr;
    double glyphSize = 9;
    QColor glyphColor = Palette::tertiary();
    if (entry.minimized) {
        glyph = "minus.circle.fill";
        glyphSize = 9.5;
        glyphColor = Palette::warning();
    } else if (entry.hidden) {
        glyph = "eye.slash.fill";
    } else if (!entry.isWindow()) {
        glyph = "circle.dashed";
    }
    const QFont font = KitFont::system(11.5, selected ? KitFont::Semibold : KitFont::Medium);
    const QString label = qs(entry.label());
    const double textW = std::min(QFontMetricsF(font).horizontalAdvance(label), caption.width() - (glyph ? glyphSize + 4 : 0));
    QRectF text = caption;
    if (glyph) {
        const double total = glyphSize + 4 + textW;
        const double left = caption.center().x() - total / 2;
        Symbols::paint(p, glyph, QPointF(left + glyphSize / 2, caption.center().y()), glyphSize, glyphColor);
        text = QRectF(left + glyphSize + 4, caption.top(), caption.right() - (left + glyphSize + 4), caption.height());
        if (previews)
            text.setWidth(textW + 1);
    }
    p.setPen(selected ? Palette::ink() : Palette::secondary());
    drawLines(p, label, font, text, previews ? 1 : 2);
    p.restore();
}

void SwitcherView::paintHints(QPainter& p, QRectF line) const {
    const QFont capFont = KitFont::rounded(9.5, KitFont::Bold);
    const QFont labelFont = KitFont::system(10.5);
    const QFontMetricsF capM(capFont), labelM(labelFont);
    struct Hint {
        QString cap, label;
        double capW, labelW;
    };
    std::vector<Hint> parts;
    for (const auto& [cap, label] : hints())
        parts.push_back({qs(cap), qs(label), std::max(16.0, capM.horizontalAdvance(qs(cap)) + 6),
                         labelM.horizontalAdvance(qs(label))});
    const auto width = [&parts](double gap) {
        double total = 0;
        for (const Hint& part : parts)
            total += part.capW + 4 + part.labelW;
        return total + gap * double(parts.size() - 1);
    };
    // A narrow switcher (one or two windows) or a long language has no room for every hint: the
    // gaps close up first, then the hints a person needs least go (hide, minimise, quit, close),
    // so the line never runs past the panel's edges. Next and cancel always stay.
    double gap = 14;
    if (width(gap) > line.width())
        gap = 8;
    for (const char* least : {"H", "M", "Q", "W"}) {
        if (width(gap) <= line.width())
            break;
        parts.erase(std::remove_if(parts.begin(), parts.end(), [least](const Hint& part) { return part.cap == least; }),
                    parts.end());
    }
    double x = line.center().x() - std::min(width(gap), line.width()) / 2;
    const double mid = line.center().y();
    for (const Hint& part : parts) {
        const QRectF cap(x, mid - 7.5, part.capW, 15);
        p.fillPath(rounded(cap, 4), Palette::white(0.1));
        p.setPen(Palette::ink());
        p.setFont(capFont);
        p.drawText(cap, Qt::AlignCenter, part.cap);
        TextFit::painted(p, cap, part.cap, capFont, Qt::AlignCenter);
        x += part.capW + 4;
        // The last hint shortened to the line's end when even next and cancel do not fit.
        const double room = std::min(part.labelW + 1, line.right() - x);
        const QString label = elideText(part.label, labelFont, room);
        const QRectF box(x, line.top(), room, line.height());
        p.setPen(Palette::tertiary());
        p.setFont(labelFont);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, label);
        TextFit::painted(p, box, label, labelFont, Qt::AlignVCenter | Qt::AlignLeft);
        x += part.labelW + gap;
    }
}

QImage SwitcherView::picture() {
    if (!isVisible() && !parentWidget()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    refresh();
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace pelmora
