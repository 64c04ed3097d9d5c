// SPDX-License-Identifier: MIT
#include "host/QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace pelmora {

QtRunLoop::QtRunLoop() : m_context(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop() = default; // the timers are children of m_context

void QtRunLoop::post(Callback work) {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

RunLoop::TimerId QtRunLoop::after(Duration delay, Callback work) {
    return start(delay, false, std::move(work));
}

RunLoop::TimerId QtRunLoop::every(Duration interval, Callback work) {
    return start(interval, true, std::move(work));
}

RunLoop::TimerId QtRunLoop::start(Duration delay, bool repeat, Callback work) {
    const TimerId id = m_nextId++;
    auto* timer = new QTimer(m_context.get());
    // Timers of a second or more may be moved a little, so the many checks that run each second
    // wake the program together instead of one by one.
    timer->setTimerType(delay >= std::chrono::seconds(1) ? Qt::CoarseTimer : Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    timer->setInterval(static_cast<int>(std::clamp<long long>(ms, repeat ? 1 : 0, 0x7fffffff)));
    QObject::connect(timer, &QTimer::timeout, m_context.get(), [this, id, repeat, work = std::move(work)] {
        if (!repeat)
            cancel(id);
        work();
    });
    m_timers.emplace(id, timer);
    timer->start();
    return id;
}

void QtRunLoop::cancel(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

base::WallTime QtRunLoop::now() const { return std::chrono::system_clock::now(); }

} // namespace pelmora
