// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

// Pictures put straight into one of Qt's windows on X with core requests on Qt's own connection,
// each in requests of its own (split to the server's largest): no shared image of the window's
// size on either side. The window is given no background, so the server never clears it before
// the pictures come. Main thread only.
class X11Blit {
public:
    // None when Qt does not run on X, or the window's pixels are not 32-bit words in this
    // machine's order.
    static std::unique_ptr<X11Blit> create(std::uintptr_t window);
    // The depth of Qt's window on X when a QImage's 32-bit pixels go into it as they are (24 or
    // 32 bits deep, in this machine's byte order); none otherwise, or off X.
    static std::optional<std::uint8_t> imageDepth(std::uintptr_t window);
    ~X11Blit();
    X11Blit(const X11Blit&) = delete;
    X11Blit& operator=(const X11Blit&) = delete;

    std::uintptr_t window() const { return m_window; }
    // A picture of 32-bit pixels (RGB32 or premultiplied ARGB) at that place of the window, in
    // native pixels; sent at the next flush.
    void put(const QImage& picture, QPoint at);
    void flush();

private:
    X11Blit(void* connection, std::uintptr_t window, std::uint8_t depth);

    void* m_connection;
    std::uintptr_t m_window;
    std::uint8_t m_depth;
    std::uint32_t m_gc = 0;
};

} // namespace pelmora
