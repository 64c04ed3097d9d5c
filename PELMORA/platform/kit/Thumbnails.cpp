// SPDX-License-Identifier: MIT
#include "platform/kit/Thumbnails.h"

#include <QImageReader>

#include <cmath>

namespace pelmora {

Thumbnails::Thumbnails(RunLoop& loop) : m_loop(loop), m_worker([this] { work(); }) {}

Thumbnails::~Thumbnails() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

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
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({path, pixels, k, std::move(done)});
    }
    m_wake.notify_one();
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

void Thumbnails::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        auto image = make(job.path, job.pixels);
        std::weak_ptr<Core> core = m_core;
        m_loop.post(
            [core, image = std::move(image), key = std::move(job.key), done = std::move(job.done)] {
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
    }
}

} // namespace pelmora
