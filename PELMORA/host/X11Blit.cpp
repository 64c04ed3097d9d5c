// SPDX-License-Identifier: MIT
#include "host/X11Blit.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace pelmora {

namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether the server holds pixels of this depth as 32-bit words in the machine's own order, as a
// QImage does.
bool wordsAsQImage(xcb_connection_t* c, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    return false;
}

} // namespace

std::optional<std::uint8_t> X11Blit::imageDepth(std::uintptr_t window) {
    xcb_connection_t* c = window ? qtConnection() : nullptr;
    if (!c)
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window)), nullptr);
    if (!geometry)
        return std::nullopt;
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    if ((depth != 24 && depth != 32) || !wordsAsQImage(c, depth))
        return std::nullopt;
    return depth;
}

std::unique_ptr<X11Blit> X11Blit::create(std::uintptr_t window) {
    const auto depth = imageDepth(window);
    if (!depth)
        return nullptr;
    return std::unique_ptr<X11Blit>(new X11Blit(qtConnection(), window, *depth));
}

X11Blit::X11Blit(void* connection, std::uintptr_t window, std::uint8_t depth)
    : m_connection(connection), m_window(window), m_depth(depth) {
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    // No background: an exposure keeps what the window showed until its pictures come.
    const std::uint32_t none[] = {XCB_BACK_PIXMAP_NONE};
    xcb_change_window_attributes(c, xcb_window_t(window), XCB_CW_BACK_PIXMAP, none);
    m_gc = xcb_generate_id(c);
    const std::uint32_t noExposures[] = {0};
    xcb_create_gc(c, m_gc, xcb_drawable_t(window), XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    flush();
}

X11Blit::~X11Blit() {
    xcb_free_gc(static_cast<xcb_connection_t*>(m_connection), m_gc);
    flush();
}

void X11Blit::put(const QImage& picture, QPoint at) {
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    if (picture.isNull() || picture.depth() != 32 || picture.bytesPerLine() != picture.width() * 4)
        return;
    const std::size_t line = std::size_t(picture.bytesPerLine());
    const std::size_t room =
        std::size_t(xcb_get_maximum_request_length(c)) * 4 - sizeof(xcb_put_image_request_t);
    const int rows = int(std::min<std::size_t>(room / line, std::size_t(picture.height())));
    if (rows < 1)
        return;
    for (int top = 0; top < picture.height(); top += rows) {
        const int count = std::min(rows, picture.height() - top);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(m_window), m_gc,
                      std::uint16_t(picture.width()), std::uint16_t(count), std::int16_t(at.x()),
                      std::int16_t(at.y() + top), 0, m_depth,
                      std::uint32_t(line * std::size_t(count)), picture.constScanLine(top));
    }
}

void X11Blit::flush() {
    xcb_flush(static_cast<xcb_connection_t*>(m_connection));
}

} // namespace pelmora
