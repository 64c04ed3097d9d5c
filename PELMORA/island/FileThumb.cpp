// SPDX-License-Identifier: MIT
#include "island/FileThumb.h"

#include "platform/kit/IconCache.h"
#include "platform/kit/Thumbnails.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
Thumbnails*& sharedThumbnails() {
    static Thumbnails* thumbnails = nullptr;
    return thumbnails;
}
} // namespace

void FileThumb::setThumbnails(Thumbnails* thumbnails) { sharedThumbnails() = thumbnails; }
Thumbnails* FileThumb::thumbnails() { return sharedThumbnails(); }

FileThumb::FileThumb(std::string path, double size, QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_size(std::isfinite(size) && size > 0 ? size : 0) {
    const int side = int(std::ceil(m_size));
    setFixedSize(side, side);
    m_icon = IconCache::shared().iconForPath(m_path);
}

void FileThumb::setPath(std::string path) {
    if (path == m_path)
        return;
    m_path = std::move(path);
    m_icon = IconCache::shared().iconForPath(m_path);
    m_image = QImage();
    ++m_request;
    if (isVisible())
        load();
    update();
}

void FileThumb::load() {
    Thumbnails* thumbnails = sharedThumbnails();
    if (!thumbnails || m_path.empty())
        return;
    const int request = ++m_request;
    std::weak_ptr<int> life = m_life;
    thumbnails->thumbnail(m_path, m_size, [life, request, this](std::optional<QImage> image) {
        if (!life.lock() || request != m_request)
            return;
        // No thumbnail brings the icon back.
        m_image = image.value_or(QImage());
        update();
    });
}

void FileThumb::showEvent(QShowEvent*) { load(); }

void FileThumb::hideEvent(QHideEvent*) { ++m_request; }

void FileThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    if (!m_image.isNull()) {
        const QSizeF fitted = QSizeF(m_image.size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF to(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
        p.drawImage(to, m_image);
    } else {
        m_icon.paint(&p, square.toAlignedRect(), Qt::AlignCenter);
    }
}

} // namespace pelmora
