// SPDX-License-Identifier: MIT
#include "host/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <Base/SystemReader.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

namespace pelmora {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Targets that name the plain text, best first; STRING is Latin-1.
constexpr const char* kTextTargets[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"};

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace

// One connection of its own and a hidden window that receives the converted data, served by a
// thread that runs one read at a time.
struct X11Pasteboard::Reader {
    struct Job {
        Chooser choose;
        std::function<void(std::optional<Contents>)> done;
        std::size_t keep = keepAll;
    };

    RunLoop& loop;
    std::weak_ptr<int> alive;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0, root = 0;
    xcb_atom_t clipboardAtom = 0, targetsAtom = 0, propertyAtom = 0, incrAtom = 0;
    xcb_atom_t pidAtom = 0, leaderAtom = 0;
    std::string displayName;
    // Opened on first need, for the X Resource extension's client ids, on the reader's thread only.
    Display* resources = nullptr;
    bool resourcesTried = false;
    std::atomic<std::uint64_t> received{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    bool running = false; // a worker is on its way or waiting for jobs
    std::thread thread;   // the last worker started; joined before the next starts

    Reader(RunLoop& mainLoop, std::weak_ptr<int> owner, const std::string& display)
        : loop(mainLoop), alive(std::move(owner)), displayName(display) {
        int screenNumber = 0;
        connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
        makeWindow();
        clipboardAtom = atom("CLIPBOARD");
        targetsAtom = atom("TARGETS");
        propertyAtom = atom("PELMORA_CLIPBOARD_READ");
        incrAtom = atom("INCR");
        pidAtom = atom("_NET_WM_PID");
        leaderAtom = atom("WM_CLIENT_LEADER");
    }

    ~Reader() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        if (resources)
            XCloseDisplay(resources);
        if (connection)
            xcb_disconnect(connection);
    }

    // The first 32-bit value of a window's property of that type; none when it has none.
    std::optional<std::uint32_t> cardinal(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, w, property, type, 0, 1), nullptr);
        std::optional<std::uint32_t> value;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, xcb_get_property_value(reply), sizeof(v));
            value = v;
        }
        std::free(reply);
        return value;
    }

    // WM_CLASS: the instance and the class name, each ended by a NUL.
    std::pair<std::string, std::string> windowClass(xcb_window_t w) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::pair<std::string, std::string> names;
        if (reply && reply->format == 8) {
            const std::string bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            const std::size_t end = bytes.find('\0');
            names.first = bytes.substr(0, end);
            if (end != std::string::npos) {
                const std::string rest = bytes.substr(end + 1);
                names.second = rest.substr(0, rest.find('\0'));
            }
        }
        std::free(reply);
        return names;
    }

    // The process of the client that made the window, from the X Resource extension: programs
    // such as xclip own the clipboard with a bare window that names neither process nor class.
    std::optional<std::int32_t> clientPid(xcb_window_t w) {
        if (!resourcesTried) {
            resourcesTried = true;
            resources = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
            int event = 0, error = 0;
            if (resources && !XResQueryExtension(resources, &event, &error)) {
                XCloseDisplay(resources);
                resources = nullptr;
            }
        }
        if (!resources)
            return std::nullopt;
        XResClientIdSpec spec{static_cast<XID>(w), XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        std::optional<std::int32_t> pid;
        if (XResQueryClientIds(resources, 1, &spec, &count, &ids) == Success) {
            for (long i = 0; i < count && !pid; ++i)
                if (const pid_t p = XResGetClientPid(&ids[i]); p > 0)
                    pid = static_cast<std::int32_t>(p);
            XResClientIdsDestroy(count, ids);
        }
        return pid;
    }

    // The owner's process name and program. The server knows a client by the process that
    // connected, and some owners (xclip) fork into the background once they own the selection,
    // so that process is gone: the copy that serves it is then its child, started right after
    // it and left to init. Other programs starting at the same moment take process numbers in
    // between, a few hundred on a machine busy starting programs.
    void describe(Owner& owner) {
        const int pid = *owner.pid;
        if (auto process = base::SystemReader().process(pid)) {
            owner.program = process->name;
            owner.executable = process->executablePath;
            return;
        }
        // Of those, the owner is an X client of this display: it has the X library loaded and
        // this display in its environment. Programs orphaned at the same moment (a bus call's
        // helper, another desktop's client) are taken only when no such one is there.
        const base::SystemReader proc;
        const std::string display = displayName.empty() ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                                                        : displayName;
        std::optional<std::pair<int, base::ProcessInfo>> best;
        int bestScore = -1;
        for (int next = pid + 1; next <= pid + 512 && bestScore < 2; ++next) {
            auto child = proc.process(next);
            if (!child || (child->parentPid != pid && child->parentPid != 1))
                continue;
            const int score = speaksX(next) ? (onDisplay(next, display) ? 2 : 1) : 0;
            if (score > bestScore) {
                best.emplace(next, std::move(*child));
                bestScore = score;
            }
        }
        if (best) {
            owner.pid = best->first;
            owner.program = best->second.name;
            owner.executable = best->second.executablePath;
        }
    }
    static bool speaksX(int pid) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find("/libxcb.so") != std::string::npos || line.find("/libX11.so") != std::string::npos)
                return true;
        return false;
    }
    static bool onDisplay(int pid, const std::string& display) {
        if (display.empty())
            return false;
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        const std::string wanted = "DISPLAY=" + display;
        for (std::string entry; std::getline(environ, entry, '\0');)
            if (entry == wanted)
                return true;
        return false;
    }

    // Who owns the clipboard: the owner window's _NET_WM_PID and WM_CLASS, else those of its
    // client leader, else the owner client's process as the server knows it.
    std::optional<Owner> owner() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboardAtom), nullptr);
        const xcb_window_t w = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        if (w == XCB_WINDOW_NONE)
            return std::nullopt;
        Owner found;
        std::vector<xcb_window_t> windows{w};
        if (auto leader = cardinal(w, leaderAtom, XCB_ATOM_WINDOW); leader && *leader != 0 && *leader != w)
            windows.push_back(*leader);
        for (xcb_window_t each : windows) {
            if (!found.pid)
                if (auto pid = cardinal(each, pidAtom, XCB_ATOM_CARDINAL); pid && *pid > 0)
                    found.pid = static_cast<std::int32_t>(*pid);
            if (found.instance.empty() && found.className.empty())
                std::tie(found.instance, found.className) = windowClass(each);
        }
        if (!found.pid)
            found.pid = clientPid(w);
        if (found.pid)
            describe(found);
        if (!found.known())
            return std::nullopt;
        return found;
    }

    void makeWindow() {
        window = xcb_generate_id(connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }

    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::string atomName(xcb_atom_t value) {
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr);
        std::string name;
        if (reply)
            name.assign(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
        std::free(reply);
        return name;
    }

    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Copies come seldom: the worker starts with a read and leaves when none came for a while.
    void post(Job job) {
        std::unique_lock lock(mutex);
        jobs.push_back(std::move(job));
        if (running) {
            lock.unlock();
            wake.notify_one();
            return;
        }
        if (thread.joinable())
            thread.join(); // it left for want of jobs: nothing more to do under the lock
        thread = std::thread([this] { run(); });
        running = true;
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "clipboard-read");
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                if (!wake.wait_for(lock, std::chrono::seconds(10), [this] { return stopping || !jobs.empty(); })) {
                    running = false;
                    return;
                }
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            std::optional<Contents> contents = readNow(job.choose, job.keep);
            loop.post([alive = alive, done = std::move(job.done), contents = std::move(contents)]() mutable {
                if (!alive.expired())
                    done(std::move(contents));
            });
        }
    }

    // The next event, waiting until the deadline; none when it passed or the connection broke.
    xcb_generic_event_t* nextEvent(SteadyTime deadline) {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection))
                return event;
            if (xcb_connection_has_error(connection) || stopped())
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd waitFor{xcb_get_file_descriptor(connection), POLLIN, 0};
            // Short slices, so that going away is never held up by a silent owner.
            ::poll(&waitFor, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }

    // At most `keep` bytes of the property's value, and whether there was more; the property is
    // deleted. None when it cannot be read.
    std::optional<std::string> takeProperty(xcb_atom_t* type, std::size_t keep, bool* more = nullptr) {
        const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(keep / 4 + 1, 0x1FFFFFFF));
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr);
        // Deleting is what tells an owner sending in pieces that the next may come.
        xcb_delete_property(connection, window, propertyAtom);
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        const std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        received += length;
        std::string bytes(static_cast<const char*>(xcb_get_property_value(reply)), std::min(length, keep));
        if (more)
            *more = reply->bytes_after > 0 || length > keep;
        std::free(reply);
        return bytes;
    }

    struct Converted {
        std::optional<std::string> bytes;
        bool cut = false;
        // The size the owner announced for a transfer too large to take.
        std::optional<std::uint64_t> refused;
    };

    // Converts the clipboard to the target and collects at most `keep` bytes of the answer, in
    // pieces when the owner sends it incrementally; none when the owner refuses or stays silent.
    // Past `keep`, and for a transfer announced larger than the whole limit from the start, the
    // rest is let run out unread.
    Converted convert(xcb_atom_t target, std::size_t keep = std::size_t(-1)) {
        xcb_delete_property(connection, window, propertyAtom);
        xcb_convert_selection(connection, window, clipboardAtom, target, propertyAtom, XCB_CURRENT_TIME);
        xcb_flush(connection);
        auto deadline = std::chrono::steady_clock::now() + answerLimit;
        bool incremental = false;
        std::string collected;
        const std::size_t limit = std::min<std::uint64_t>(keep, wholeLimit);
        for (;;) {
            xcb_generic_event_t* event = nextEvent(deadline);
            if (!event)
                return {};
            const std::uint8_t kind = event->response_type & 0x7F;
            if (!incremental && kind == XCB_SELECTION_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                // A late answer to an earlier request that timed out is not this one's.
                const bool ours = notify->requestor == window && notify->target == target;
                const bool refused = notify->property == XCB_ATOM_NONE;
                std::free(event);
                if (!ours)
                    continue;
                if (refused)
                    return {};
                xcb_atom_t type = XCB_ATOM_NONE;
                bool more = false;
                // The announcement of a transfer in pieces is one number: its size, or a lower bound.
                auto bytes = takeProperty(&type, limit, &more);
                if (!bytes)
                    return {};
                if (type != incrAtom) {
                    xcb_flush(connection);
                    return {std::move(bytes), more, std::nullopt};
                }
                std::uint32_t announced = 0;
                if (bytes->size() >= sizeof(announced))
                    std::memcpy(&announced, bytes->data(), sizeof(announced));
                if (announced > wholeLimit) {
                    letRunOut();
                    return {std::nullopt, false, announced};
                }
                xcb_flush(connection);
                incremental = true;
                deadline = std::chrono::steady_clock::now() + answerLimit;
                continue;
            }
            if (incremental && kind == XCB_PROPERTY_NOTIFY) {
                auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                const bool newPiece = change->window == window && change->atom == propertyAtom &&
                                      change->state == XCB_PROPERTY_NEW_VALUE;
                std::free(event);
                if (!newPiece)
                    continue;
                xcb_atom_t type = XCB_ATOM_NONE;
                bool more = false;
                auto piece = takeProperty(&type, limit - collected.size(), &more);
                if (!piece) {
                    xcb_flush(connection);
                    return {};
                }
                if (piece->empty() && !more) {
                    xcb_flush(connection);
                    return {std::move(collected), false, std::nullopt};
                }
                collected += *piece;
                if (more || collected.size() >= limit) {
                    letRunOut();
                    if (collected.size() >= wholeLimit)
                        return {std::nullopt, false, std::uint64_t(collected.size())};
                    return {std::move(collected), true, std::nullopt};
                }
                xcb_flush(connection);
                deadline = std::chrono::steady_clock::now() + answerLimit;
                continue;
            }
            std::free(event);
        }
    }

    // Lets a transfer in pieces run to its end without reading the pieces: each is measured and
    // deleted, so the owner finishes as it expects (an owner whose window vanished mid-transfer
    // may die of it, taking the clipboard along) while none of its bytes come to this process.
    void letRunOut() {
        xcb_flush(connection);
        auto deadline = std::chrono::steady_clock::now() + answerLimit;
        while (xcb_generic_event_t* event = nextEvent(deadline)) {
            const bool piece = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && [&] {
                auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                return change->window == window && change->atom == propertyAtom && change->state == XCB_PROPERTY_NEW_VALUE;
            }();
            std::free(event);
            if (!piece)
                continue;
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 1, window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                nullptr);
            const bool last = !reply || reply->bytes_after == 0;
            std::free(reply);
            xcb_delete_property(connection, window, propertyAtom);
            xcb_flush(connection);
            if (last)
                return;
            deadline = std::chrono::steady_clock::now() + answerLimit;
        }
    }

    std::optional<Contents> readNow(const Chooser& choose, std::size_t keep) {
        if (!connection || xcb_connection_has_error(connection))
            return std::nullopt;
        std::optional<Owner> copier = owner();
        const auto targets = convert(targetsAtom).bytes;
        if (!targets)
            return std::nullopt;
        Contents contents;
        contents.owner = std::move(copier);
        std::map<std::string, xcb_atom_t> atoms;
        const std::size_t count = targets->size() / sizeof(std::uint32_t);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, targets->data() + i * sizeof(value), sizeof(value));
            if (value == XCB_ATOM_NONE)
                continue;
            std::string name = atomName(value);
            if (name.empty() || atoms.contains(name))
                continue;
            atoms.emplace(name, value);
            contents.types.push_back(std::move(name));
        }
        bool hasText = false;
        for (const char* name : kTextTargets)
            hasText = hasText || atoms.contains(name);
        if (hasText && !atoms.contains(std::string(Pasteboard::text)))
            contents.types.emplace_back(Pasteboard::text);
        for (const std::string& type : choose(contents.types)) {
            if (type == Pasteboard::text) {
                for (const char* name : kTextTargets) {
                    auto found = atoms.find(name);
                    if (found == atoms.end())
                        continue;
                    Converted got = convert(found->second, keep);
                    if (got.refused) {
                        contents.refused = got.refused;
                        break;
                    }
                    if (got.bytes) {
                        contents.data[type] = std::strcmp(name, "STRING") == 0 ? latin1ToUtf8(*got.bytes) : std::move(*got.bytes);
                        if (got.cut)
                            contents.cut.push_back(type);
                        break;
                    }
                }
                continue;
            }
            auto found = atoms.find(type);
            if (found == atoms.end())
                continue;
            Converted got = convert(found->second, cuttable(type) ? keep : std::size_t(-1));
            if (got.refused)
                contents.refused = got.refused;
            if (got.bytes && got.cut && !cuttable(type))
                contents.refused = wholeLimit + 1;
            else if (got.bytes)
                contents.data[type] = std::move(*got.bytes);
            if (got.bytes && got.cut && cuttable(type))
                contents.cut.push_back(type);
        }
        return contents;
    }
};

X11Pasteboard::X11Pasteboard(RunLoop& loop, const std::string& displayName) : m_loop(loop) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || !QGuiApplication::clipboard())
        return;
    m_reader = std::make_shared<Reader>(loop, m_alive, displayName);
    auto* context = new QObject;
    m_watch = std::shared_ptr<void>(context, [](void* object) { delete static_cast<QObject*>(object); });
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++m_count;
        // Posted: a watcher may read or write the clipboard, which must not happen inside Qt's signal.
        for (const auto& watcher : m_watchers)
            m_loop.post([watcher] {
                if (auto changed = watcher.lock())
                    (*changed)();
            });
    });
}

std::shared_ptr<void> X11Pasteboard::watch(std::function<void()> changed) {
    if (!m_watch)
        return {};
    std::erase_if(m_watchers, [](const auto& watcher) { return watcher.expired(); });
    auto handle = std::make_shared<std::function<void()>>(std::move(changed));
    m_watchers.push_back(handle);
    return handle;
}

std::uint64_t X11Pasteboard::bytesReceived() const { return m_reader ? m_reader->received.load() : 0; }

X11Pasteboard::~X11Pasteboard() {
    m_watch.reset();
    m_reader.reset();
}

void X11Pasteboard::read(Chooser choose, std::function<void(std::optional<Contents>)> done, std::size_t keep) {
    if (!m_reader || !m_reader->connection) {
        std::weak_ptr<int> alive = m_alive;
        m_loop.post([alive, done = std::move(done)] {
            if (!alive.expired())
                done(std::nullopt);
        });
        return;
    }
    m_reader->post({std::move(choose), std::move(done), keep});
}

void X11Pasteboard::write(const Items& items) {
    if (!m_watch)
        return;
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : items) {
        const QByteArray value(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (type == Pasteboard::text)
            // Also offered as UTF8_STRING, STRING and text/plain, which most programs ask for.
            data->setText(QString::fromUtf8(value));
        data->setData(QString::fromStdString(type), value);
    }
    // Qt reports its own write at once, so the count has grown when this returns.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace pelmora
