// SPDX-License-Identifier: MIT
#include "phonelink/BeamCardFace.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelmora {

namespace {

QColor white(double opacity) { return Palette::white(opacity); }

// The picture scaled to cover the frame, its overflow cut off.
void fill(QPainter& p, const QImage& image, const QRectF& frame) {
    const QSizeF source = image.deviceIndependentSize();
    if (source.isEmpty())
        return;
    const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
    QRectF target(0, 0, source.width() * scale, source.height() * scale);
    target.moveCenter(frame.center());
    p.save();
    p.setClipRect(frame, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

} // namespace

bool BeamCardFace::isVideo(const BeamItem& item) {
    const std::string host = item.host().value_or("");
    return host.ends_with("youtube.com") || host == "youtu.be" || host.ends_with("vimeo.com");
}

std::string BeamCardFace::linkTitle(const BeamItem& item) {
    if (item.title)
        return *item.title;
    if (auto host = item.host())
        return *host;
    return item.url.value_or("");
}

void BeamCardFace::paint(QPainter& p, const QRectF& frame, const BeamLandingModel& model) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    p.setClipPath(shape, Qt::IntersectClip);
    p.fillRect(frame, QColor::fromRgbF(0.075f, 0.068f, 0.06f));
    QLinearGradient sheen(frame.topLeft(), QPointF(frame.left(), frame.center().y()));
    sheen.setColorAt(0, white(0.08));
    sheen.setColorAt(1, white(0));
    p.fillRect(frame, sheen);

    const BeamItem& item = model.item();
    switch (item.kind) {
    case BeamItem::Kind::image:
        if (!model.picture().isNull())
            fill(p, model.picture(), frame);
        else
            Symbols::paint(p, "photo", frame.center(), 54, white(0.5));
        break;
    case BeamItem::Kind::link: {
        double top = frame.top();
        const bool video = isVideo(item);
        const QFont titleFont = KitFont::system(17, KitFont::Semibold);
        const QFont siteFont = KitFont::system(12.5, KitFont::Medium);
        const QString title = QString::fromStdString(linkTitle(item));
        const QString site = QString::fromStdString(item.host().value_or(""));
        double width = frame.width();
        if (!model.thumb().isNull()) {
            const QRectF preview(frame.left(), top, frame.width(), 225);
            fill(p, model.thumb(), preview);
            if (video) {
                QRectF badge(0, 0, 64, 46);
                badge.moveCenter(preview.center());
                for (int i = 3; i >= 1; --i) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(Palette::black(0.35 / 3));
                    p.drawRoundedRect(badge.translated(0, 4).adjusted(-i * 3, -i * 3, i * 3, i * 3), 13 + i * 3,
                                      13 + i * 3);
                }
                p.setBrush(QColor::fromRgbF(0.93f, 0.12f, 0.12f));
                p.drawRoundedRect(badge, 13, 13);
                Symbols::paint(p, "play.fill", badge.center(), 26, Qt::white);
            }
            top += 225;
        } else {
            // Without a preview the block is as wide as its texts and centred across the card.
            const double texts = std::max(textWidth(title, titleFont), textWidth(site, siteFont) + 18);
            width = std::min(frame.width(), texts + 36);
        }
        const double left = frame.left() + (frame.width() - width) / 2 + 18;
        const double inner = width - 36;
        const QStringList lines = wrapText(title, titleFont, inner, 2);
        const QRectF titleBox(left, top + 18, inner, linesHeight(int(lines.size()), titleFont));
        drawLines(p, lines, titleFont, white(0.95), titleBox, title.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
        const double siteTop = titleBox.bottom() + 8;
        const double siteHeight = lineHeight(siteFont);
        Symbols::paint(p, video ? "play.rectangle.fill" : "globe", QPointF(left + 7, siteTop + siteHeight / 2), 13,
                       Palette::accent());
        drawLines(p, {elideText(site, siteFont, inner - 18)}, siteFont, Palette::accent(),
                  QRectF(left + 18, siteTop, inner - 18, siteHeight), Qt::AlignLeft);
        break;
    }
    case BeamItem::Kind::text: {
        const double left = frame.left() + 22;
        const double inner = frame.width() - 44;
        const QString text = QString::fromStdString(item.text.value_or(""));
        // Arabic or Hebrew starts at the right, its quotation mark there too.
        const bool fromRight = text.isRightToLeft();
        Symbols::paint(p, "text.quote", QPointF(fromRight ? left + inner - 10 : left + 10, frame.top() + 22 + 10), 20,
                       Palette::accent());
        const QFont font = KitFont::system(17, KitFont::Medium);
        const QStringList lines = wrapText(text, font, inner, 5);
        drawLines(p, lines, font, white(0.93), QRectF(left, frame.top() + 22 + 20 + 10, inner, frame.height()),
                  fromRight ? Qt::AlignRight : Qt::AlignLeft);
        break;
    }
    }
    p.restore();
}

} // namespace pelmora
