// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/WindowCaptureHost.h"
#include "windows/WindowSource.h"

#include <QImage>

#include <atomic>
#include <deque>
#include <list>
#include <thread>
#include <map>
#include <memory>

namespace pelmora {

// Which windows of other applications exist, in the order the window tools offer them; which
// application was in front before the current one; and what each window looks like, through a
// short-lived cache of thumbnails. Main thread; thumbnails are read on a worker and handed back
// through the run loop.
class WindowCatalog {
public:
    static constexpr std::size_t kMaxApps = 80;
    static constexpr int kUnknownRank = 60;
    // Past this many thumbnails the stale ones (older than kStaleSeconds) go; past kCacheCap the
    // oldest go whatever their age, so a run of fresh windows cannot grow it without end.
    static constexpr std::size_t kCacheLimit = 160;
    static constexpr std::size_t kCacheCap = 320;
    static constexpr double kStaleSeconds = 60;
    static constexpr double kDefaultMaxAge = 1.5;

    struct Hit {
        std::uint32_t id = 0;
        std::int32_t pid = 0;
        Rect frame;
    };
    using Thumbnails = std::map<std::uint32_t, QImage>;

    WindowCatalog(RunLoop& loop, WindowSource& source, WindowCaptureHost& capture);
    ~WindowCatalog();
    WindowCatalog(const WindowCatalog&) = delete;
    WindowCatalog& operator=(const WindowCatalog&) = delete;

    // The catalogue the window tools and the command bar share while it lives; nullptr otherwise.
    static WindowCatalog* shared();
    static void setShared(WindowCatalog* catalog);

    // Begins following activations; later calls do nothing.
    void start();
    bool started() const { return m_started; }
    const std::deque<std::int32_t>& appOrder() const { return m_appOrder; }
    // The application in front, when it is one of the regular ones; its name may be empty.
    std::optional<WindowSource::App> frontApp();
    // The most recently activated regular application other than the one in front.
    std::optional<std::int32_t> previousApp();
    // The windows of every regular application (or of the one with pid only), sorted.
    std::vector<WindowEntry> entries(std::optional<std::int32_t> only = std::nullopt, bool includeEmptyApps = true);
    // Pictures fitting the box (points), from the cache when younger than maxAge, else taken
    // anew on a worker; done runs on the main thread with what could be had. Nothing is taken
    // without the permission.
    void thumbnails(const std::vector<std::uint32_t>& ids, Size fitting, double maxAge,
                    std::function<void(Thumbnails)> done);
    std::optional<QImage> cached(std::uint32_t id) const;
    std::size_t cacheSize() const { return m_cache.size(); }
    bool canCapture();
    // The ordinary window under a point (top-left convention); none over a panel or dock.
    std::optional<Hit> windowAt(Point point);
    // Front-to-back rank of the on-screen ordinary windows.
    std::map<std::uint32_t, int> zOrder();

    // The picture's size in pixels for a window of frame points in a box of points at a backing
    // scale: fitted, never larger than the window, at least 2 x 2; none for a window of 2 points
    // or less either way.
    static std::optional<QSize> shotSize(Size frame, Size box, double scale);
    // The backing scale the pictures are taken at: the primary screen's, or 2 without one.
    // Tests set it.
    double scale = 0;

private:
    void activated(std::int32_t pid);
    void store(std::uint32_t id, QImage image, base::WallTime at);
    void prune(base::WallTime now);

    RunLoop& m_loop;
    WindowSource& m_source;
    WindowCaptureHost& m_capture;
    bool m_started = false;
    std::deque<std::int32_t> m_appOrder;
    struct Cached {
        QImage image;
        base::WallTime at;
    };
    std::map<std::uint32_t, Cached> m_cache;
    std::shared_ptr<WindowCatalog*> m_self; // cleared when the catalogue goes; posted results check it
    // The thumbnail workers; the catalogue waits for those still running when it goes.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> m_workers;
};

} // namespace pelmora
