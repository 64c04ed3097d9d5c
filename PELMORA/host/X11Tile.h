// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>

namespace pelmora {

// A small window of the program's own inside one of Qt's windows on X, drawn with core requests
// on Qt's own connection. Each picture travels in its request: no shared memory that the server
// may still read, so no round trip to the server before the next one (Qt's backing store waits
// for one before it paints again over a picture it sent). The server keeps the last picture as
// the window's background and shows it again after an exposure without asking. The window takes
// no pointer input: the pointer reaches the window beneath as if it were not there.
// Main thread only.
class X11Tile {
public:
    // None when Qt does not run on X, or the parent's pixels are not 32 bits little-endian.
    static std::unique_ptr<X11Tile> create(std::uintptr_t parent);
    ~X11Tile();
    X11Tile(const X11Tile&) = delete;
    X11Tile& operator=(const X11Tile&) = delete;

    std::uintptr_t parent() const { return m_parent; }
    std::uint32_t window() const { return m_window; }
    // Where the tile lies in its parent, in native pixels.
    void place(QRect area);
    QRect area() const { return m_area; }
    // A picture of the tile's size (premultiplied ARGB); shown at once if the tile is shown.
    void draw(const QImage& picture);
    void show();
    void hide();
    bool shown() const { return m_shown; }
    // The parent's native window went away, and the tile with it: nothing is left to destroy.
    void orphan() { m_window = 0; }

private:
    X11Tile(void* connection, std::uintptr_t parent, std::uint8_t depth);
    void flush();

    void* m_connection;
    std::uintptr_t m_parent;
    std::uint8_t m_depth;
    std::uint32_t m_window = 0;
    std::uint32_t m_pixmap = 0;
    std::uint32_t m_gc = 0;
    QSize m_pixmapSize;
    QRect m_area;
    bool m_shown = false;
};

} // namespace pelmora
