// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

namespace pelmora {

class PermissionHost;

// What face unlock needs of the session: a camera this account may read, typing into other
// programs (granted on X11, where XTest drives the input; Wayland offers none) and being opened
// at login (the program's XDG autostart entry). Main thread.
class FaceAccess {
public:
    FaceAccess(std::shared_ptr<PermissionHost> permissions, std::function<bool()> cameraAllowed);

    // Registers the autostart entry unless it is there; a failure is ignored.
    void keepOpenAtLogin();
    bool cameraAllowed() const;
    bool typingAllowed() const;
    // The system's own question where it has one; nothing is asked on a session that offers
    // nothing to grant (the caller checks again).
    void askToType();

private:
    std::shared_ptr<PermissionHost> m_permissions;
    std::function<bool()> m_cameraAllowed;
};

} // namespace pelmora
