// SPDX-License-Identifier: MIT
#pragma once

#include "host/WindowCaptureHost.h"
#include "host/X11Display.h"

#include <memory>
#include <mutex>
#include <string>

namespace pelmora {

// Window pictures on X11, always permitted unless a test says otherwise. The backend keeps a
// connection of its own, made on first use: where the Composite extension exists it asks for
// automatic redirection there, so every mapped window keeps its whole picture off screen even
// when others cover it; without Composite it reads what the window shows on screen. Reads go
// through shared memory (MIT-SHM) when the server offers it, else through the wire. Minimised
// (unmapped) windows have no picture. One capture at a time; callers on other threads wait.
class X11WindowCapture final : public WindowCaptureHost {
public:
    explicit X11WindowCapture(std::string displayName);
    // The name a connection of its own opens to reach the same server; empty without one.
    static std::string nameOf(X11Display& display);
    ~X11WindowCapture() override;

    bool allowed = true;
    bool permitted() override { return allowed; }
    std::map<std::uint32_t, QImage> capture(const std::vector<std::uint32_t>& windows, const Sizer& sizer) override;
    // Whether the pictures come from off-screen copies (Composite); opens the connection.
    bool offScreen();

private:
    struct Connection;
    Connection* connection(); // under m_mutex

    std::string m_name;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

} // namespace pelmora
