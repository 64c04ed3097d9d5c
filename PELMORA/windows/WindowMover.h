// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"

#include <OstrelCore/SerialExecutor.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelmora {

// Writes a dragged window's position and size on a worker of its own, so that the input
// handler never waits for the window system. Requests that arrive while one is being written
// replace each other: only the newest is written. Thread-safe.
class WindowMover {
public:
    struct Request {
        AXElement window;
        std::optional<std::uint32_t> number; // the display server's window number, when known
        std::optional<Point> origin;         // top-left convention
        std::optional<Size> size;
    };
    // Writes one request: the size first (when given), then the position. Runs on the worker.
    using Writer = std::function<void(const Request&)>;

    explicit WindowMover(Writer writer);
    ~WindowMover();
    WindowMover(const WindowMover&) = delete;
    WindowMover& operator=(const WindowMover&) = delete;

    void move(Request request);
    // Runs the block on the worker once every move asked for before it has been written.
    void flush(std::function<void()> block);

    // Writes through a connection of the worker's own to the display server (the window
    // manager's move-and-resize requests); none without a display.
    static Writer x11Writer(const std::string& displayName = {});

private:
    void drain();

    Writer m_write;
    std::mutex m_lock;
    std::optional<Request> m_pending;
    bool m_scheduled = false;
    // Last, so it is joined before the state above goes.
    ostrel::SerialExecutor m_queue{"window-mover"};
};

} // namespace pelmora
