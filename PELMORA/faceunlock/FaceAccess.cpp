// SPDX-License-Identifier: MIT
#include "faceunlock/FaceAccess.h"

#include "host/PermissionHost.h"

namespace pelmora {

FaceAccess::FaceAccess(std::shared_ptr<PermissionHost> permissions,
                       std::function<bool()> cameraAllowed)
    : m_permissions(std::move(permissions)), m_cameraAllowed(std::move(cameraAllowed)) {}

void FaceAccess::keepOpenAtLogin() {
    if (m_permissions && m_permissions->loginStatus() != LoginStatus::enabled)
        (void)m_permissions->registerLogin();
}

bool FaceAccess::cameraAllowed() const {
    return m_cameraAllowed && m_cameraAllowed();
}

bool FaceAccess::typingAllowed() const {
    return m_permissions && m_permissions->accessibilityTrusted(false);
}

void FaceAccess::askToType() {
    if (m_permissions && !m_permissions->accessibilityTrusted(false))
        (void)m_permissions->accessibilityTrusted(true);
}

} // namespace pelmora
