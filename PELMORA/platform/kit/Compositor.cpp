// SPDX-License-Identifier: MIT
#include "platform/kit/Compositor.h"

#include "host/X11CompositorWatch.h"
#include "host/X11Display.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QSocketNotifier>
#include <QWidget>

#include <map>
#include <vector>

namespace pelmora {

namespace {

// One watch for the application, on a connection of its own; it goes with the application.
class Watch final : public QObject {
public:
    explicit Watch(QObject* app) : QObject(app) {
        if (QGuiApplication::platformName() != "xcb")
            return;
        m_display = X11Display::open();
        if (!m_display->connected())
            return;
        m_watch = std::make_unique<X11CompositorWatch>(m_display);
        m_watch->onChange = [this](bool on) {
            // A watcher may end its own watch, or another's, while it is told.
            const auto watchers = m_watchers;
            for (const auto& [id, changed] : watchers)
                if (m_watchers.count(id))
                    (*changed)(on);
        };
        X11Display* d = m_display.get();
        m_notifier = new QSocketNotifier(d->fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [d] { d->dispatchPending(); });
        // Xlib queues events while it waits for replies; those never wake the notifier.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [d] { d->dispatchQueued(); });
    }

    bool active() const { return !m_watch || m_watch->active(); }
    bool blurs() const { return m_watch && m_watch->blurs(); }

    void askForBlur(unsigned long window, const QRegion& region) {
        if (!m_watch)
            return;
        std::vector<X11CompositorWatch::Box> boxes;
        for (const QRect& r : region)
            boxes.push_back({r.x(), r.y(), r.width(), r.height()});
        m_watch->askForBlur(window, boxes);
    }

    std::shared_ptr<void> add(std::function<void(bool)> changed) {
        const int id = m_next++;
        m_watchers[id] = std::make_shared<std::function<void(bool)>>(std::move(changed));
        QPointer<Watch> self(this);
        return std::shared_ptr<void>(nullptr, [self, id](void*) {
            if (self)
                self->m_watchers.erase(id);
        });
    }

private:
    std::shared_ptr<X11Display> m_display;
    std::unique_ptr<X11CompositorWatch> m_watch;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, std::shared_ptr<std::function<void(bool)>>> m_watchers;
    int m_next = 0;
};

Watch* shared() {
    static QPointer<Watch> watch;
    if (!watch && QCoreApplication::instance())
        watch = new Watch(QCoreApplication::instance());
    return watch;
}

} // namespace

bool Compositor::active() {
    Watch* watch = shared();
    return !watch || watch->active();
}

bool Compositor::blursBehind() {
    Watch* watch = shared();
    return watch && watch->blurs();
}

void Compositor::askForBlur(const QWidget& window, const QRegion& region) {
    Watch* watch = shared();
    if (!watch || !window.testAttribute(Qt::WA_WState_Created))
        return;
    watch->askForBlur(static_cast<unsigned long>(window.winId()), region);
}

std::shared_ptr<void> Compositor::watch(std::function<void(bool)> changed) {
    Watch* watch = shared();
    return watch ? watch->add(std::move(changed)) : std::shared_ptr<void>();
}

} // namespace pelmora
