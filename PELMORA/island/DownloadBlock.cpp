// SPDX-License-Identifier: MIT
#include "island/DownloadBlock.h"

#include "platform/kit/QtText.h"
#include "spine/Say.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

constexpr double kRing = 22, kRingLine = 2.2, kDownloadGap = 9;


QFont downloadNameFont() { return KitFont::system(12, KitFont::Semibold); }
QFont downloadDetailFont() { return KitFont::rounded(10.5); }

// The ring, the name and the detail line, painted.
class DownloadContent final : public QWidget {
public:
    explicit DownloadContent(const DownloadBlock& block) : m_block(block) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(int(std::ceil(std::max(kRing, lineHeight(downloadNameFont()) + 2 + lineHeight(downloadDetailFont())))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DownloadWatcher::Active& item = m_block.item();
        const double mid = height() / 2.0;
        const QRectF ring(kRingLine / 2, mid - kRing / 2 + kRingLine / 2, kRing - kRingLine, kRing - kRingLine);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Palette::white(0.16), kRingLine, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(ring);
        p.setPen(QPen(Palette::positive(), kRingLine, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise; without a fraction a short arc stands for "busy".
        const double share = item.progress().value_or(0.28);
        p.drawArc(ring, 90 * 16, -int(std::lround(share * 360 * 16)));
        Symbols::paint(p, "arrow.down", ring.center(), 0.42 * kRing, Palette::positive());
        const double x = kRing + kDownloadGap, w = std::max(0.0, width() - x);
        const double top = mid - (lineHeight(downloadNameFont()) + 2 + lineHeight(downloadDetailFont())) / 2;
        p.setFont(downloadNameFont());
        p.setPen(Palette::ink());
        p.drawText(QRectF(x, top, w, lineHeight(downloadNameFont())), Qt::AlignLeft | Qt::AlignVCenter, m_block.shownName(w));
        p.setFont(downloadDetailFont());
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, top + lineHeight(downloadNameFont()) + 2, w, lineHeight(downloadDetailFont())),
                   Qt::AlignLeft | Qt::AlignVCenter, elideText(qs(DownloadBlock::detail(item)), downloadDetailFont(), w));
    }

private:
    const DownloadBlock& m_block;
};

} // namespace

DownloadBlock::DownloadBlock(DownloadWatcher::Active item, QWidget* parent)
    : IslandTile(new DownloadContent(*this), parent), m_item(std::move(item)), m_body(content()) {}

void DownloadBlock::setItem(DownloadWatcher::Active item) {
    m_item = std::move(item);
    m_body->update();
}

std::string DownloadBlock::detail(const DownloadWatcher::Active& item) {
    std::string line = Say::bytes(item.bytes);
    if (item.total)
        line += " / " + Say::bytes(*item.total);
    if (item.speed > 1 && std::isfinite(item.speed))
        line += " · " + Say::bytes(static_cast<std::int64_t>(std::min(item.speed, 9.0e18))) + "/s";
    if (const auto left = item.remaining(); left && *left > 1 && std::isfinite(*left))
        line += " · " + Say::duration(*left);
    return line;
}

QString DownloadBlock::shownName(double width) const {
    return QFontMetricsF(downloadNameFont()).elidedText(qs(m_item.name), Qt::ElideMiddle, width);
}

} // namespace pelmora
