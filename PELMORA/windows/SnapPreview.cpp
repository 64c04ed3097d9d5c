// SPDX-License-Identifier: MIT
#include "windows/SnapPreview.h"

#include "platform/ScreenSpace.h"

namespace pelmora {

SnapPreview::SnapPreview(RunLoop& loop, SurfaceMaker surface, std::function<bool()> snappingOn)
    : m_loop(loop), m_makeSurface(std::move(surface)), m_snappingOn(std::move(snappingOn)),
      m_self(std::make_shared<SnapPreview*>(this)) {}

SnapPreview::~SnapPreview() { *m_self = nullptr; }

Rect SnapPreview::target(const Rect& topLeft) {
    const Rect r = ScreenSpace::toAppKit(topLeft);
    return Rect(r.minX() + kInset, r.minY() + kInset, r.width() - 2 * kInset, r.height() - 2 * kInset);
}

Rect SnapPreview::freshStart(const Rect& t) {
    const double dx = t.width() * kFreshShrink, dy = t.height() * kFreshShrink;
    return Rect(t.minX() + dx, t.minY() + dy, t.width() - 2 * dx, t.height() - 2 * dy);
}

void SnapPreview::hold(const Rect& topLeft) {
    m_hideWork.cancel();
    if (!m_surface && m_makeSurface)
        m_surface = m_makeSurface();
    if (!m_surface)
        return;
    const Rect to = target(topLeft);
    const bool fresh = !m_showing || !m_surface->visible();
    m_showing = topLeft;
    m_surface->glide(to, fresh ? std::optional<Rect>(freshStart(to)) : std::nullopt);
}

void SnapPreview::release() {
    if (!m_surface || !m_showing)
        return;
    m_showing.reset();
    m_surface->fadeOut(kFadeSeconds);
}

void SnapPreview::flash(const Rect& topLeft) {
    if (m_snappingOn && !m_snappingOn())
        return;
    hold(topLeft);
    std::weak_ptr<SnapPreview*> self = m_self;
    m_hideWork = Timer(m_loop, m_loop.after(std::chrono::milliseconds(280), [self] {
        if (auto p = self.lock(); p && *p)
            (*p)->release();
    }));
}

} // namespace pelmora
