// SPDX-License-Identifier: MIT
#include "platform/kit/Thumbnails.h"

#include <QImageReader>

#include <cmath>

namespace pelmora {

Thumbnails::Thumbnails(RunLoop& loop) : m_loop(loop) {}

Thumbnails::~Thumbnails() = default;

std::string Thumbnails::key(const std::string& path, double size) {
    return path + "#" + std::to_string(static_cast<long long>(std::trunc(size)));
}

void Thumbnails::thumbnail(const std::string& path, double size, Done done) {
    if (!std::isfinite(size) || size < 0 || size >= 9.2e18) {
        if (done)
            done(std::nullopt);
        return;
    }
    const std::string k = key(path, size);
    if (auto it = m_core->cache.find(k); it != m_core->cache.end()) {
        if (done)
            done(it->second);
        return;
    }
    // Pictures larger than this are never needed for a thumbnail.
    const int pixels = int(std::min(std::ceil(size * kScale), 2048.0));
    m_worker.post([&loop = m_loop, core = std::weak_ptr<Core>(m_core), path, pixels, key = k,
                   done = std::move(done)]() mutable {
        auto image = make(path, pixels);
        loop.post([core, image = std::move(image), key = std::move(key), done = std::move(done)] {
            auto alive = core.lock();
            if (!alive)
                return;
            if (image) {
                // Emptied whole, not trimmed, once it holds more than the limit.
                if (alive->cache.size() > kMaxEntries)
                    alive->cache.clear();
                alive->cache[key] = *image;
            }
            if (done)
                done(image);
        });
    });
}

std::optional<QImage> Thumbnails::make(const std::string& path, int pixels) {
    if (pixels < 1)
        return std::nullopt;
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (!reader.canRead() || natural.isEmpty())
        return std::nullopt;
    reader.setScaledSize(
        natural.scaled(QSize(pixels, pixels), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace pelmora
