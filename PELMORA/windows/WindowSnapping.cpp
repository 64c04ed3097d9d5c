// SPDX-License-Identifier: MIT
#include "windows/WindowSnapping.h"

#include "host/X11Display.h"
#include "host/X11ModifierDrag.h"
#include "platform/AX.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

namespace pelmora {

WindowSnapping::WindowSnapping(Parts parts) : m_parts(std::move(parts)) {
    m_mover = std::make_unique<WindowMover>(m_parts.writer);
    auto preview = std::make_unique<SnapPreview>(*m_parts.loop, m_parts.surface, [this] { return m_snapping; });
    m_snapper = std::make_unique<Snapper>(*m_parts.loop, *m_parts.keys, *m_parts.beep, m_parts.snapper, std::move(preview));
    DragSnap::Hooks hooks = m_parts.drag;
    if (m_parts.x11) {
        m_grab = std::make_unique<X11ModifierDrag>(m_parts.x11);
        hooks.holdModifierButtons = [this](bool on) {
            return m_grab->hold(on, [this](std::uint32_t type, const InputEvent& event) {
                return m_drag->grabbed(type, event);
            });
        };
        std::shared_ptr<X11Display> display = m_parts.x11;
        hooks.titleBarHeight = [display](const AXElement& window) {
            const auto number = AX::windowID(window);
            return number ? display->frameExtents(*number).top : 0.0;
        };
    }
    m_drag = std::make_unique<DragSnap>(*m_parts.loop, *m_parts.tap, *m_snapper, *m_mover, std::move(hooks));
}

WindowSnapping::~WindowSnapping() {
    shutdown();
    m_notifier.reset();
    // The drag and the snapper go before the mover whose queue their last work may be in.
    m_drag.reset();
    m_snapper.reset();
    m_mover.reset();
    m_grab.reset();
}

void WindowSnapping::apply(bool snapping, bool modifierDrag, bool edgeSnap) {
    if (!sessionAllows)
        snapping = modifierDrag = edgeSnap = false;
    m_snapping = snapping;
    m_snapper->enable(snapping);
    m_drag->enable(modifierDrag, edgeSnap);
}

void WindowSnapping::shutdown() {
    if (!m_snapper)
        return;
    m_snapper->enable(false);
    m_drag->enable(false, false);
}

std::unique_ptr<WindowSnapping> WindowSnapping::desktop(RunLoop& loop,
                                                        std::function<std::optional<std::int32_t>()> frontApp,
                                                        std::function<void()> askAccessibility) {
    static DesktopBeep bell;
    Parts parts;
    parts.loop = &loop;
    parts.tap = &InputTap::shared();
    parts.keys = &HotKeyCenter::shared();
    parts.beep = &bell;
    parts.snapper.frontApp = std::move(frontApp);
    parts.snapper.askAccessibility = std::move(askAccessibility);
    parts.surface = [&loop] { return makeSnapPreviewPanel(loop); };
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11) {
        parts.writer = WindowMover::x11Writer();
        parts.x11 = X11Display::open();
        if (!parts.x11->connected())
            parts.x11.reset();
    } else {
        // Without a display server of its own to write to, the moves go through the main thread.
        parts.writer = [&loop](const WindowMover::Request& request) {
            loop.post([request] {
                if (request.size)
                    AX::setSize(request.window, *request.size);
                if (request.origin)
                    AX::setPosition(request.window, *request.origin);
            });
        };
    }
    auto snapping = std::make_unique<WindowSnapping>(std::move(parts));
    if (X11Display* d = snapping->m_parts.x11.get()) {
        snapping->m_notifier = std::make_unique<QSocketNotifier>(d->fd(), QSocketNotifier::Read);
        QObject::connect(snapping->m_notifier.get(), &QSocketNotifier::activated, [d] { d->dispatchPending(); });
        // Xlib queues events while it waits for replies; those never wake the notifier.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, snapping->m_notifier.get(),
                             [d] { d->dispatchQueued(); });
    }
    return snapping;
}

} // namespace pelmora
