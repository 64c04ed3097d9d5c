// SPDX-License-Identifier: MIT
#include "host/X11Tile.h"

#include "host/X11Blit.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace pelmora {

namespace {

xcb_connection_t* qtConnection(Display** display) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return nullptr;
    *display = x11->display();
    return x11->connection();
}

} // namespace

std::unique_ptr<X11Tile> X11Tile::create(std::uintptr_t parent) {
    Display* display = nullptr;
    xcb_connection_t* c = parent ? qtConnection(&display) : nullptr;
    if (!c)
        return nullptr;
    int event = 0, error = 0;
    if (!XShapeQueryExtension(display, &event, &error))
        return nullptr;
    // Once per tile: the parent's depth, which the tile shares.
    const auto depth = X11Blit::imageDepth(parent);
    if (!depth)
        return nullptr;
    return std::unique_ptr<X11Tile>(new X11Tile(c, parent, *depth));
}

X11Tile::X11Tile(void* connection, std::uintptr_t parent, std::uint8_t depth)
    : m_connection(connection), m_parent(parent), m_depth(depth) {
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    m_window = xcb_generate_id(c);
    // The parent's depth, visual and colormap; no border, no background until the first picture.
    const std::uint32_t values[] = {0};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, xcb_window_t(parent), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BORDER_PIXEL, values);
    m_area = QRect(0, 0, 1, 1);
    // No input anywhere: presses, motion, entering and leaving are the parent's as before.
    Display* display = nullptr;
    qtConnection(&display);
    XShapeCombineRectangles(display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
}

X11Tile::~X11Tile() {
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    if (m_window)
        xcb_destroy_window(c, m_window);
    if (m_pixmap)
        xcb_free_pixmap(c, m_pixmap);
    if (m_gc)
        xcb_free_gc(c, m_gc);
    flush();
}

void X11Tile::place(QRect area) {
    if (area == m_area || area.isEmpty() || !m_window)
        return;
    m_area = area;
    const std::uint32_t values[] = {std::uint32_t(area.x()), std::uint32_t(area.y()), std::uint32_t(area.width()),
                                    std::uint32_t(area.height())};
    xcb_configure_window(static_cast<xcb_connection_t*>(m_connection), m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    flush();
}

void X11Tile::draw(const QImage& picture) {
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    if (!m_window || picture.isNull() || picture.depth() != 32)
        return;
    const QSize size = picture.size();
    const std::size_t bytes = std::size_t(picture.bytesPerLine()) * std::size_t(size.height());
    // One request holds the whole picture (the tile is small): else nothing is drawn.
    if (picture.bytesPerLine() != size.width() * 4 ||
        bytes + sizeof(xcb_put_image_request_t) > std::size_t(xcb_get_maximum_request_length(c)) * 4)
        return;
    if (size != m_pixmapSize) {
        if (m_pixmap)
            xcb_free_pixmap(c, m_pixmap);
        if (!m_gc)
            m_gc = xcb_generate_id(c);
        else
            xcb_free_gc(c, m_gc);
        m_pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, m_depth, m_pixmap, m_window, std::uint16_t(size.width()), std::uint16_t(size.height()));
        const std::uint32_t noExposures[] = {0};
        xcb_create_gc(c, m_gc, m_pixmap, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
        m_pixmapSize = size;
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, m_gc, std::uint16_t(size.width()),
                  std::uint16_t(size.height()), 0, 0, 0, m_depth, std::uint32_t(bytes), picture.constBits());
    // The picture as the background (set again: a server may have copied the one before), then
    // the window painted from it.
    const std::uint32_t background[] = {m_pixmap};
    xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, background);
    if (m_shown)
        xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
    flush();
}

void X11Tile::show() {
    if (m_shown || !m_window)
        return;
    m_shown = true;
    xcb_map_window(static_cast<xcb_connection_t*>(m_connection), m_window);
    flush();
}

void X11Tile::hide() {
    if (!m_shown || !m_window)
        return;
    m_shown = false;
    xcb_unmap_window(static_cast<xcb_connection_t*>(m_connection), m_window);
    flush();
}

void X11Tile::flush() { xcb_flush(static_cast<xcb_connection_t*>(m_connection)); }

} // namespace pelmora
