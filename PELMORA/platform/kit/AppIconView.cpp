// SPDX-License-Identifier: MIT
#include "platform/kit/AppIconView.h"

#include "platform/kit/IconCache.h"
#include "platform/kit/Palette.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Symbols.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace pelmora {

AppIconView::AppIconView(Options options, IconCache* cache, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)),
      m_cache(cache ? cache : &IconCache::shared()) {
    setFixedSize(sizeHint());
}

void AppIconView::setOptions(Options options) {
    m_options = std::move(options);
    setFixedSize(sizeHint());
    update();
}

QSize AppIconView::sizeHint() const {
    const int edge = int(std::ceil(m_options.size));
    return {edge, edge};
}

std::optional<QIcon> AppIconView::currentIcon() const {
    if (m_options.path && QFileInfo::exists(QString::fromStdString(*m_options.path)))
        return m_cache->iconForPath(*m_options.path);
    if (m_options.bundleID)
        return m_cache->ownIcon(*m_options.bundleID);
    return std::nullopt;
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF square(0, 0, m_options.size, m_options.size);
    if (auto icon = currentIcon()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int px = int(std::ceil(m_options.size * devicePixelRatioF()));
        p.drawPixmap(square, icon->pixmap(QSize(px, px)), QRectF());
        return;
    }
    // The generic application symbols say nothing of the application: named where the pictures
    // report symbols drawn as the generic glyph.
    if (m_options.fallback == "app" || m_options.fallback == "app.dashed")
        Symbols::noteFallback("icon of " + m_options.path.value_or(m_options.bundleID.value_or(std::string())));
    RowIcon::paint(p, square, m_options.fallback, Palette::ink());
}

} // namespace pelmora
