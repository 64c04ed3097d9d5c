// SPDX-License-Identifier: MIT
#include "windows/WindowCatalog.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <thread>

namespace pelmora {

namespace {

WindowCatalog* g_sharedCatalog = nullptr;

double secondsBetween(base::WallTime earlier, base::WallTime later) {
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

WindowCatalog::WindowCatalog(RunLoop& loop, WindowSource& source, WindowCaptureHost& capture)
    : m_loop(loop), m_source(source), m_capture(capture), m_self(std::make_shared<WindowCatalog*>(this)) {}

WindowCatalog::~WindowCatalog() {
    *m_self = nullptr;
    for (Worker& w : m_workers)
        w.thread.join();
    if (g_sharedCatalog == this)
        g_sharedCatalog = nullptr;
}

WindowCatalog* WindowCatalog::shared() { return g_sharedCatalog; }
void WindowCatalog::setShared(WindowCatalog* catalog) { g_sharedCatalog = catalog; }

void WindowCatalog::start() {
    if (m_started)
        return;
    m_started = true;
    if (auto front = m_source.frontPid())
        m_appOrder = {*front};
    std::weak_ptr<WindowCatalog*> self = m_self;
    m_source.followActivations([self](std::int32_t pid) {
        if (auto alive = self.lock(); alive && *alive)
            (*alive)->activated(pid);
    });
}

void WindowCatalog::activated(std::int32_t pid) {
    if (pid == m_source.ownPid())
        return;
    std::erase(m_appOrder, pid);
    m_appOrder.push_front(pid);
    if (m_appOrder.size() > kMaxApps)
        m_appOrder.pop_back();
}

std::optional<WindowSource::App> WindowCatalog::frontApp() {
    const auto front = m_source.frontPid();
    if (!front)
        return std::nullopt;
    for (auto& app : m_source.regularApps())
        if (app.pid == *front)
            return app;
    WindowSource::App other;
    other.pid = *front;
    return other;
}

std::optional<std::int32_t> WindowCatalog::previousApp() {
    std::vector<std::int32_t> regular;
    for (const auto& app : m_source.regularApps())
        regular.push_back(app.pid);
    const auto front = m_source.frontPid();
    for (std::int32_t pid : m_appOrder) {
        if (front && pid == *front)
            continue;
        if (std::find(regular.begin(), regular.end(), pid) != regular.end())
            return pid;
    }
    return std::nullopt;
}

std::map<std::uint32_t, int> WindowCatalog::zOrder() {
    std::map<std::uint32_t, int> out;
    const auto list = m_source.serverList();
    if (!list)
        return out;
    int counter = 0;
    for (const auto& w : *list) {
        if (w.layer != 0)
            continue;
        out.emplace(w.number, counter++);
    }
    return out;
}

std::optional<WindowCatalog::Hit> WindowCatalog::windowAt(Point point) {
    const auto list = m_source.serverList();
    if (!list)
        return std::nullopt;
    for (const auto& w : *list) {
        const Rect& b = w.bounds;
        if (!(point.x >= b.origin.x && point.x < b.origin.x + b.size.width && point.y >= b.origin.y &&
              point.y < b.origin.y + b.size.height))
            continue;
        // The first window under the point decides: a panel or dock above covers what lies below.
        if (w.layer != 0)
            return std::nullopt;
        return Hit{w.number, w.pid, w.bounds};
    }
    return std::nullopt;
}

std::vector<WindowEntry> WindowCatalog::entries(std::optional<std::int32_t> only, bool includeEmptyApps) {
    std::vector<WindowSource::App> apps = m_source.regularApps();
    if (only)
        std::erase_if(apps, [&](const WindowSource::App& a) { return a.pid != *only; });
    std::vector<std::int32_t> pids;
    for (const auto& a : apps)
        pids.push_back(a.pid);
    const auto raws = m_source.collect(pids);
    const auto z = zOrder();
    std::vector<WindowEntry> out;
    for (const auto& app : apps) {
        const auto at = std::find(m_appOrder.begin(), m_appOrder.end(), app.pid);
        const int rank = at == m_appOrder.end() ? kUnknownRank : int(at - m_appOrder.begin());
        const auto found = raws.find(app.pid);
        if (found == raws.end() || found->second.empty()) {
            if (!includeEmptyApps)
                continue;
            WindowEntry e;
            e.id = "a" + std::to_string(app.pid);
            e.pid = app.pid;
            e.appName = app.name;
            e.appPath = app.path;
            e.bundleID = app.bundleID;
            e.hidden = app.hidden;
            e.order = rank + 30000;
            out.push_back(std::move(e));
            continue;
        }
        int j = 0;
        for (const auto& raw : found->second) {
            WindowEntry e;
            int order = 0;
            const auto ranked = raw.id ? z.find(*raw.id) : z.end();
            if (ranked != z.end())
                order = ranked->second;
            else
                order = rank * 50 + (raw.minimized ? 20000 : 10000) + j;
            if (app.hidden)
                order = rank * 50 + 15000 + j;
            e.id = raw.id ? "w" + std::to_string(*raw.id) : "p" + std::to_string(app.pid) + "-" + std::to_string(j);
            e.pid = app.pid;
            e.windowID = raw.id;
            e.appName = app.name;
            e.appPath = app.path;
            e.bundleID = app.bundleID;
            e.title = raw.title;
            e.frame = raw.frame;
            e.minimized = raw.minimized;
            e.hidden = app.hidden;
            e.order = order;
            e.element = raw.box ? raw.box->element : nullptr;
            out.push_back(std::move(e));
            ++j;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const WindowEntry& a, const WindowEntry& b) { return a.order < b.order; });
    return out;
}

bool WindowCatalog::canCapture() { return m_capture.permitted(); }

std::optional<QImage> WindowCatalog::cached(std::uint32_t id) const {
    auto it = m_cache.find(id);
    if (it == m_cache.end())
        return std::nullopt;
    return it->second.image;
}

std::optional<QSize> WindowCatalog::shotSize(Size frame, Size box, double scale) {
    if (!(frame.width > 2) || !(frame.height > 2))
        return std::nullopt;
    const double fit = std::min({box.width / frame.width, box.height / frame.height, 1.0});
    const double k = scale * std::max(fit, 0.0);
    const auto side = [](double v) {
        const double t = std::trunc(v);
        return std::max(2, t > 1e6 ? 1'000'000 : int(t));
    };
    return QSize(side(frame.width * k), side(frame.height * k));
}

void WindowCatalog::thumbnails(const std::vector<std::uint32_t>& ids, Size fitting, double maxAge,
                               std::function<void(Thumbnails)> done) {
    std::weak_ptr<WindowCatalog*> self = m_self;
    if (!canCapture() || ids.empty()) {
        m_loop.post([done] { done({}); });
        return;
    }
    const base::WallTime now = m_loop.now();
    Thumbnails result;
    std::vector<std::uint32_t> wanted;
    for (std::uint32_t id : ids) {
        auto it = m_cache.find(id);
        if (it != m_cache.end() && secondsBetween(it->second.at, now) < maxAge)
            result[id] = it->second.image;
        else if (std::find(wanted.begin(), wanted.end(), id) == wanted.end())
            wanted.push_back(id);
    }
    if (wanted.empty()) {
        m_loop.post([done, result] { done(result); });
        return;
    }
    double s = scale;
    if (!(s > 0)) {
        const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr;
        s = screen ? screen->devicePixelRatio() : 2.0;
    }
    WindowCaptureHost* capture = &m_capture;
    RunLoop* loop = &m_loop;
    std::erase_if(m_workers, [](Worker& w) {
        if (!w.done->load())
            return false;
        w.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([self, capture, loop, wanted, fitting, s, now, result, done, finished]() mutable {
        Thumbnails taken =
            capture->capture(wanted, [&](Size frame) { return WindowCatalog::shotSize(frame, fitting, s); });
        loop->post([self, taken = std::move(taken), s, now, result = std::move(result), done]() mutable {
            auto alive = self.lock();
            if (!alive || !*alive) {
                done({});
                return;
            }
            WindowCatalog& catalog = **alive;
            for (auto& [id, image] : taken) {
                image.setDevicePixelRatio(s);
                catalog.store(id, image, catalog.m_loop.now());
                result[id] = image;
            }
            catalog.prune(now);
            done(std::move(result));
        });
        finished->store(true);
    });
    m_workers.push_back(Worker{std::move(worker), finished});
}

void WindowCatalog::store(std::uint32_t id, QImage image, base::WallTime at) {
    m_cache[id] = Cached{std::move(image), at};
}

void WindowCatalog::prune(base::WallTime now) {
    if (m_cache.size() > kCacheLimit)
        std::erase_if(m_cache, [&](const auto& item) { return secondsBetween(item.second.at, now) > kStaleSeconds; });
    while (m_cache.size() > kCacheCap) {
        auto oldest = std::min_element(m_cache.begin(), m_cache.end(),
                                       [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
        m_cache.erase(oldest);
    }
}

} // namespace pelmora
