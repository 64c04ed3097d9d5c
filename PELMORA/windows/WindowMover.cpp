// SPDX-License-Identifier: MIT
#include "windows/WindowMover.h"

#include "host/X11Display.h"
#include "host/X11Windows.h"

namespace pelmora {

WindowMover::WindowMover(Writer writer) : m_write(std::move(writer)) {}

WindowMover::~WindowMover() = default;

void WindowMover::move(Request request) {
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        m_pending = std::move(request);
        wasScheduled = m_scheduled;
        m_scheduled = true;
    }
    // The drain queued or running picks the new request up.
    if (!wasScheduled)
        m_queue.post([this] { drain(); });
}

void WindowMover::drain() {
    std::unique_lock lock(m_lock);
    while (m_pending) {
        Request next = std::move(*m_pending);
        m_pending.reset();
        lock.unlock();
        if (m_write)
            m_write(next);
        lock.lock();
    }
    m_scheduled = false;
}

void WindowMover::flush(std::function<void()> block) { m_queue.post(std::move(block)); }

WindowMover::Writer WindowMover::x11Writer(const std::string& displayName) {
    // Made on the worker at the first write and used only there: Xlib connections are not shared
    // between threads here.
    struct Connection {
        std::string name;
        std::shared_ptr<X11Display> display;
        std::unique_ptr<X11Windows> windows;
    };
    auto connection = std::make_shared<Connection>();
    connection->name = displayName;
    return [connection](const Request& request) {
        if (!request.number)
            return;
        if (!connection->display) {
            connection->display = X11Display::open(connection->name);
            connection->windows = std::make_unique<X11Windows>(connection->display);
        }
        if (!connection->display->connected())
            return;
        // A window that closed meanwhile refuses both quietly.
        const AXElement window = connection->windows->window(*request.number);
        if (request.size)
            connection->windows->set(window, "AXSize", AXValue(*request.size));
        if (request.origin)
            connection->windows->set(window, "AXPosition", AXValue(*request.origin));
    };
}

} // namespace pelmora
