// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/ThreadRunLoop.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelmora {

// Thumbnails of files, made on a worker thread and kept in memory by path and whole size.
// Only pictures Qt can read get one; other files, missing and unreadable ones get none.
// Called on the main thread; results arrive on it through the run loop.
class Thumbnails {
public:
    using Done = std::function<void(std::optional<QImage>)>;

    explicit Thumbnails(RunLoop& loop);
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    static constexpr std::size_t kMaxEntries = 300;
    static constexpr double kScale = 2.0;

    // The path, "#" and the size cut to a whole number.
    static std::string key(const std::string& path, double size);
    // A cached thumbnail is handed to done at once; otherwise done runs later on the main thread.
    // A size that is not a finite number from 0 up gets none at once.
    void thumbnail(const std::string& path, double size, Done done);

    std::size_t cacheSize() const { return m_core->cache.size(); }
    bool isCached(const std::string& key) const { return m_core->cache.count(key) > 0; }

    // The picture a worker makes: the file scaled to fit a square of pixels, or none.
    static std::optional<QImage> make(const std::string& path, int pixels);

private:
    struct Core {
        std::map<std::string, QImage> cache;
    };

    RunLoop& m_loop;
    std::shared_ptr<Core> m_core = std::make_shared<Core>();
    ThreadRunLoop m_worker{"thumbnails"}; // last: joined first, what is still queued dropped
};

} // namespace pelmora
