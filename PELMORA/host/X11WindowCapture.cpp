// SPDX-License-Identifier: MIT
#include "host/X11WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace pelmora {

struct X11WindowCapture::Connection {
    std::shared_ptr<X11Display> display;
    bool composite = false;
    bool shm = false;
    // One shared segment, grown to the largest window read so far.
    XShmSegmentInfo segment{};
    std::size_t segmentSize = 0;

    ~Connection() { detach(); }

    void detach() {
        if (!segmentSize)
            return;
        if (display->connected())
            XShmDetach(display->display(), &segment);
        shmdt(segment.shmaddr);
        segmentSize = 0;
    }

    bool reserve(std::size_t bytes) {
        if (bytes <= segmentSize)
            return true;
        detach();
        segment = XShmSegmentInfo{};
        segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment.shmid < 0)
            return false;
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            return false;
        }
        segment.readOnly = False;
        const bool attached = XShmAttach(display->display(), &segment);
        XSync(display->display(), False);
        // Marked for removal once the server holds it too: it goes when both let it go, even after a crash.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(segment.shmaddr);
            return false;
        }
        segmentSize = bytes;
        return true;
    }
};

X11WindowCapture::X11WindowCapture(std::string displayName) : m_name(std::move(displayName)) {}

std::string X11WindowCapture::nameOf(X11Display& display) {
    return display.connected() ? std::string(DisplayString(display.display())) : std::string();
}

X11WindowCapture::~X11WindowCapture() {
    std::lock_guard lock(m_mutex);
    m_connection.reset();
}

X11WindowCapture::Connection* X11WindowCapture::connection() {
    if (m_connection)
        return m_connection->display->connected() ? m_connection.get() : nullptr;
    m_connection = std::make_unique<Connection>();
    m_connection->display = X11Display::open(m_name);
    if (!m_connection->display->connected())
        return nullptr;
    Display* d = m_connection->display->display();
    int event = 0, error = 0, major = 0, minor = 2;
    if (XCompositeQueryExtension(d, &event, &error) && XCompositeQueryVersion(d, &major, &minor) &&
        (major > 0 || minor >= 2)) {
        // Automatic: the server still draws the screen itself, and a compositor that redirects
        // manually is left alone. Ends with this connection.
        XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
        m_connection->composite = true;
    }
    int shmMajor = 0, shmMinor = 0;
    Bool pixmaps = False;
    m_connection->shm = XShmQueryVersion(d, &shmMajor, &shmMinor, &pixmaps);
    XSync(d, False);
    return m_connection.get();
}

bool X11WindowCapture::offScreen() {
    std::lock_guard lock(m_mutex);
    Connection* c = connection();
    return c && c->composite;
}

namespace {

// The window's pixels as a picture of its own, or none.
std::optional<QImage> read(Display* d, Window w, const XWindowAttributes& a, bool useShm,
                           const std::function<bool(std::size_t)>& reserve, XShmSegmentInfo* segment) {
    if (a.depth != 24 && a.depth != 32)
        return std::nullopt;
    XImage* image = nullptr;
    if (useShm) {
        image = XShmCreateImage(d, a.visual, unsigned(a.depth), ZPixmap, nullptr, segment, unsigned(a.width),
                                unsigned(a.height));
        if (image && reserve(std::size_t(image->bytes_per_line) * std::size_t(image->height))) {
            image->data = segment->shmaddr;
            if (!XShmGetImage(d, w, image, 0, 0, AllPlanes)) {
                image->data = nullptr;
                XDestroyImage(image);
                image = nullptr;
            }
        } else if (image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    bool shared = image != nullptr;
    if (!image) {
        image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        shared = false;
    }
    if (!image)
        return std::nullopt;
    std::optional<QImage> out;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        const QImage view(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                          image->bytes_per_line, QImage::Format_RGB32);
        out = view.copy();
    }
    if (shared)
        image->data = nullptr; // the segment stays for the next read
    XDestroyImage(image);
    return out;
}

} // namespace

std::map<std::uint32_t, QImage> X11WindowCapture::capture(const std::vector<std::uint32_t>& windows,
                                                         const Sizer& sizer) {
    std::map<std::uint32_t, QImage> out;
    std::lock_guard lock(m_mutex);
    Connection* c = connection();
    if (!c)
        return out;
    Display* d = c->display->display();
    for (std::uint32_t id : windows) {
        XWindowAttributes a{};
        // A window that is gone answers with an error, which the display's handler records.
        if (!XGetWindowAttributes(d, Window(id), &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
            continue;
        const auto target = sizer(Size{double(a.width), double(a.height)});
        if (!target || target->isEmpty())
            continue;
        auto picture = read(d, Window(id), a, c->shm, [c](std::size_t bytes) { return c->reserve(bytes); },
                            &c->segment);
        if (!picture)
            continue;
        out[id] = picture->size() == *target
                      ? *picture
                      : picture->scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return out;
}

} // namespace pelmora
