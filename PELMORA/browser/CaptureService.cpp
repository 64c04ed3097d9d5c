// SPDX-License-Identifier: MIT
#include "browser/CaptureService.h"

#include "browser/AreaPicker.h"

#include "media/HelperProcess.h"

#include "host/DesktopSession.h"
#include "host/LinkOpener.h"
#include "host/ScreenCastPortal.h"
#include "host/ScreenshotPortal.h"
#include "host/UserFolders.h"
#include "host/X11Pasteboard.h"

#include "Base/ChildProcess.h"
#include "Base/Files.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImageReader>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;
using WallClock = std::chrono::system_clock;

// The running recorder as the delayed stop steps hold it: they outlive the service if need be.
struct CaptureService::Recorder {
    std::unique_ptr<HelperProcess> process;
    std::shared_ptr<std::atomic_bool> running = std::make_shared<std::atomic_bool>(true);
    bool stopping = false;
    // GStreamer reads no "q": it finishes its file on the interrupt.
    bool interruptToStop = false;
};

namespace {

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A recorder that could not grab the screen may still leave the file it opened, with nothing in it.
bool holdsData(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

std::string uriOf(const fs::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
}

// The picture scaled into the thumbnail's box.
QImage fitted(QImage image) {
    if (image.isNull())
        return image;
    return image.scaled(CaptureService::kThumbWidth, CaptureService::kThumbHeight, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

} // namespace

CaptureService::Hosts CaptureService::Hosts::desktop(RunLoop& loop) {
    Hosts hosts;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() == QLatin1String("xcb"))
        hosts.pasteboard = std::make_shared<X11Pasteboard>(loop);
    if (DesktopSession::current().wayland()) {
        hosts.wayland = true;
        hosts.portal = std::make_shared<ScreenshotPortal>();
        hosts.screenCast = std::make_shared<ScreenCastPortal>();
    }
    hosts.openPath = [](const fs::path& path) { LinkOpener::open(uriOf(path)); };
    hosts.showFile = [](const fs::path& file) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString manager = QStringLiteral("org.freedesktop.FileManager1");
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(manager)) {
            QDBusMessage call = QDBusMessage::createMethodCall(manager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                               manager, QStringLiteral("ShowItems"));
            call << QStringList{QString::fromStdString(uriOf(file))} << QString();
            bus.asyncCall(call);
            return;
        }
        LinkOpener::openFolder(uriOf(file.parent_path()));
    };
    if (!hosts.wayland && qobject_cast<QApplication*>(QCoreApplication::instance()))
        hosts.pickArea = [](std::function<void(std::optional<QImage>)> done) { AreaPicker::pick(std::move(done)); };
    hosts.startProgram = [](const std::vector<std::string>& arguments) {
        (void)base::ChildProcess(arguments).startDetached();
    };
    return hosts;
}

CaptureService::CaptureService(RunLoop& loop, Hosts hosts) : m_loop(loop), m_hosts(std::move(hosts)) {
    if (m_hosts.display.empty())
        if (const char* display = std::getenv("DISPLAY"))
            m_hosts.display = display;
}

CaptureService::~CaptureService() {
    // A shot still waiting for the person ends with the service; its end is not handled.
    for (auto& worker : m_workers)
        worker.thread.request_stop();
    // A recording asked to stop (the quit does so) gets the time to finish its file, with the
    // interrupt at its usual time; only then does its process go with the service.
    if (m_recorder && m_recorder->process && m_recorder->stopping) {
        const auto asked = std::chrono::steady_clock::now();
        bool interrupted = false;
        while (m_recorder->running->load() && std::chrono::steady_clock::now() - asked < kTerminate) {
            if (!interrupted && std::chrono::steady_clock::now() - asked >= kInterrupt) {
                ::kill(m_recorder->process->pid(), SIGINT);
                interrupted = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void CaptureService::startWorker(std::function<void(std::stop_token)> work) {
    // Workers that are done are joined at once; the others keep running.
    m_workers.remove_if([](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic_bool>(false);
    m_workers.push_back(Worker{done, std::jthread([work = std::move(work), done](std::stop_token stop) {
                                   work(stop);
                                   done->store(true);
                               })});
}

fs::path CaptureService::picturesFolder() const {
    return (m_hosts.pictures.empty() ? UserFolders::pictures() : m_hosts.pictures) / "PELMORA";
}

fs::path CaptureService::moviesFolder() const {
    return (m_hosts.videos.empty() ? UserFolders::videos() : m_hosts.videos) / "PELMORA";
}

std::string CaptureService::stamp(WallClock::time_point when) {
    const std::time_t seconds = WallClock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    // As the desktop's own screenshot tools name theirs: date, then the time with hyphens.
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

fs::path CaptureService::target(const fs::path& folder, const char* extension) const {
    std::error_code error;
    fs::create_directories(folder, error);
    // Two captures in one second would share a name: the later one is numbered instead of
    // writing over the earlier.
    return base::freeName(folder, "PELMORA " + stamp(m_loop.now()) + extension);
}

void CaptureService::shoot(CaptureMode mode, std::function<void(CaptureOutcome)> completion) {
    if (m_hosts.wayland) {
        shootThroughPortal(mode, std::move(completion));
        return;
    }
    if (mode == CaptureMode::selection && m_hosts.pickArea) {
        pickArea(std::move(completion));
        return;
    }
    const fs::path file = target(picturesFolder(), ".png");
    if (m_hosts.display.empty() || !executable(m_hosts.tools.shot)) {
        if (completion)
            completion(CaptureOutcome::failed);
        return;
    }
    std::vector<std::string> arguments{m_hosts.tools.shot};
    switch (mode) {
    case CaptureMode::selection:
        arguments.push_back("--select");
        break;
    case CaptureMode::window:
        // A click anywhere in a window, however far the pointer moves, takes that window.
        arguments.insert(arguments.end(), {"--select", "--tolerance=999999"});
        break;
    case CaptureMode::screen:
        break;
    }
    arguments.push_back(file.string());
    base::ChildProcess child(std::move(arguments));
    child.timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kShotLimit);
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        if (!std::string_view(*variable).starts_with("DISPLAY="))
            environment.emplace_back(*variable);
    environment.push_back("DISPLAY=" + m_hosts.display);
    child.environment = std::move(environment);
    std::weak_ptr<int> alive = m_alive;
    RunLoop& loop = m_loop;
    startWorker([child = std::move(child), file, completion = std::move(completion), alive, &loop,
                 this](std::stop_token stop) {
        const auto ran = child.run(stop);
        if (stop.stop_requested())
            return;
        const bool started = static_cast<bool>(ran);
        loop.post([this, alive, file, completion, started] {
            if (alive.expired())
                return;
            if (started && fileExists(file)) {
                setLast({file, false});
                copy(file);
                if (completion)
                    completion(CaptureOutcome::saved);
            } else if (completion) {
                completion(started ? CaptureOutcome::cancelled : CaptureOutcome::failed);
            }
        });
    });
}

void CaptureService::pickArea(std::function<void(CaptureOutcome)> completion) {
    std::weak_ptr<int> alive = m_alive;
    m_hosts.pickArea([this, alive, completion = std::move(completion)](std::optional<QImage> area) {
        if (alive.expired())
            return;
        if (!area) {
            if (completion)
                completion(CaptureOutcome::cancelled);
            return;
        }
        const fs::path file = target(picturesFolder(), ".png");
        if (!area->save(QString::fromStdString(file.string()), "PNG")) {
            if (completion)
                completion(CaptureOutcome::failed);
            return;
        }
        setLast({file, false});
        copy(file);
        if (completion)
            completion(CaptureOutcome::saved);
    });
}

void CaptureService::shootThroughPortal(CaptureMode mode, std::function<void(CaptureOutcome)> completion) {
    if (!m_hosts.portal) {
        if (completion)
            completion(CaptureOutcome::unavailable);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    // The portal's own dialog picks an area or a window; the whole screen needs none.
    m_hosts.portal->take(mode != CaptureMode::screen, [this, alive, completion = std::move(completion)](
                                                          ScreenshotPortal::Result result) {
        if (alive.expired())
            return;
        CaptureOutcome outcome = CaptureOutcome::failed;
        switch (result.answer) {
        case ScreenshotPortal::Answer::refused:
            outcome = CaptureOutcome::refused;
            break;
        case ScreenshotPortal::Answer::unavailable:
            outcome = CaptureOutcome::unavailable;
            break;
        case ScreenshotPortal::Answer::taken: {
            // The portal wrote it where the desktop keeps screenshots; it joins the others here.
            const fs::path file = target(picturesFolder(), ".png");
            std::error_code error;
            fs::rename(result.file, file, error);
            if (error) {
                error.clear();
                if (fs::copy_file(result.file, file, fs::copy_options::overwrite_existing, error))
                    fs::remove(result.file, error);
            }
            if (fileExists(file)) {
                setLast({file, false});
                copy(file);
                outcome = CaptureOutcome::saved;
            }
            break;
        }
        }
        if (completion)
            completion(outcome);
    });
}

void CaptureService::startRecording(std::function<void(CaptureOutcome)> finished) {
    if (m_recorder || m_castAsked)
        return;
    if (m_hosts.wayland) {
        recordThroughPortal(std::move(finished));
        return;
    }
    const fs::path file = target(moviesFolder(), ".mov");
    if (m_hosts.display.empty() || !executable(m_hosts.tools.recorder)) {
        if (finished)
            finished(CaptureOutcome::failed);
        return;
    }
    // The whole screen at 30 frames a second into H.264, which every player opens.
    std::vector<std::string> command{m_hosts.tools.recorder,
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "x11grab",
                                     "-framerate",
                                     "30",
                                     "-i",
                                     m_hosts.display,
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-pix_fmt",
                                     "yuv420p",
                                     // Each frame reaches the file as it is made, not in
                                     // buffered chunks.
                                     "-flush_packets",
                                     "1",
                                     file.string()};
    runRecorder(command, file, -1, std::move(finished));
}

std::vector<std::string> CaptureService::streamCommand(unsigned node, const fs::path& file) const {
    // -e: an interrupt ends the stream first, so the file is finished rather than cut off.
    return {m_hosts.tools.streamRecorder,
            "-e",
            "-q",
            "pipewiresrc",
            "fd=" + std::to_string(HelperProcess::kPassedFd),
            "path=" + std::to_string(node),
            "do-timestamp=true",
            // A still screen sends no new pictures: the last one is repeated so the video goes on.
            "keepalive-time=1000",
            "!",
            "videoconvert",
            "!",
            "video/x-raw,format=I420",
            "!",
            "x264enc",
            "speed-preset=ultrafast",
            "tune=zerolatency",
            "!",
            "qtmux",
            "!",
            "filesink",
            "location=" + file.string()};
}

void CaptureService::recordThroughPortal(std::function<void(CaptureOutcome)> finished) {
    if (!m_hosts.screenCast || !executable(m_hosts.tools.streamRecorder)) {
        if (finished)
            finished(CaptureOutcome::unavailable);
        return;
    }
    m_castAsked = true;
    changed();
    std::weak_ptr<int> alive = m_alive;
    std::shared_ptr<ScreenCastPortal> portal = m_hosts.screenCast;
    portal->start([this, alive, portal, finished = std::move(finished)](ScreenCastPortal::Stream stream) {
        if (alive.expired()) {
            if (stream.fd >= 0)
                ::close(stream.fd);
            return;
        }
        m_castAsked = false;
        changed();
        if (stream.answer != ScreenCastPortal::Answer::started) {
            if (finished)
                finished(stream.answer == ScreenCastPortal::Answer::refused ? CaptureOutcome::refused
                                                                           : CaptureOutcome::unavailable);
            return;
        }
        const fs::path file = target(moviesFolder(), ".mov");
        runRecorder(streamCommand(stream.node, file), file, stream.fd, [portal, finished](CaptureOutcome outcome) {
            // The desktop stops showing that the screen is being shared.
            portal->stop();
            if (finished)
                finished(outcome);
        });
        ::close(stream.fd);
        if (!m_recorder)
            portal->stop();
    });
}

void CaptureService::runRecorder(const std::vector<std::string>& command, const fs::path& file, int passedFd,
                                 std::function<void(CaptureOutcome)> finished) {
    const WallClock::time_point launched = m_loop.now();
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<Recorder> weakRecorder = recorder;
    RunLoop& loop = m_loop;
    auto ended = [running = recorder->running, alive, weakRecorder, file, launched, finished, &loop, this] {
        running->store(false);
        loop.post([this, alive, weakRecorder, file, launched, finished] {
            if (alive.expired())
                return;
            // Only the end of the recorder that runs now clears the state.
            if (m_recorder && m_recorder == weakRecorder.lock())
                recordingEnded(file, launched, finished);
        });
    };
    recorder->interruptToStop = passedFd >= 0;
    recorder->process = HelperProcess::start(command, [](std::string) {}, std::move(ended), passedFd);
    if (!recorder->process) {
        if (finished)
            finished(CaptureOutcome::failed);
        return;
    }
    m_recorder = std::move(recorder);
    m_recordingStart = m_loop.now();
    changed();
    if (onChange)
        onChange();
}

void CaptureService::recordingEnded(const fs::path& file, WallClock::time_point launched,
                                    const std::function<void(CaptureOutcome)>& finished) {
    // The process has ended; its reader thread is done once it told us.
    std::shared_ptr<Recorder> recorder = std::move(m_recorder);
    m_recordingStart.reset();
    changed();
    if (onChange)
        onChange();
    CaptureOutcome outcome;
    if (holdsData(file)) {
        setLast({file, true});
        outcome = CaptureOutcome::saved;
    } else {
        // Its name was free when the recording began: an empty file there is the recorder's own.
        std::error_code error;
        if (fileExists(file) && fs::file_size(file, error) == 0 && !error)
            fs::remove(file, error);
        const double lasted = std::chrono::duration<double>(m_loop.now() - launched).count();
        outcome = lasted < kFailedUnder ? CaptureOutcome::failed : CaptureOutcome::cancelled;
    }
    // The delayed stop steps may still hold it; the process is gone either way.
    recorder.reset();
    if (finished)
        finished(outcome);
}

namespace {

void signalIfRunning(const std::shared_ptr<CaptureService::Recorder>& recorder, int signal) {
    if (recorder && recorder->process && recorder->running->load())
        ::kill(recorder->process->pid(), signal);
}

} // namespace

void CaptureService::stopRecording() {
    if (!m_recorder)
        return;
    m_recorder->stopping = true;
    if (m_recorder->process)
        (void)m_recorder->process->write("q\n");
    std::shared_ptr<Recorder> recorder = m_recorder;
    if (recorder->interruptToStop)
        signalIfRunning(recorder, SIGINT);
    m_loop.after(kInterrupt, [recorder] { signalIfRunning(recorder, SIGINT); });
    m_loop.after(kTerminate, [recorder] { signalIfRunning(recorder, SIGTERM); });
}

void CaptureService::openToolbar() {
    for (const auto& command : m_hosts.tools.toolbars)
        if (!command.empty() && executable(command.front())) {
            if (m_hosts.startProgram)
                m_hosts.startProgram(command);
            return;
        }
}

void CaptureService::reveal() {
    if (m_last && m_hosts.showFile)
        m_hosts.showFile(m_last->url);
}

void CaptureService::open() {
    if (m_last && m_hosts.openPath)
        m_hosts.openPath(m_last->url);
}

void CaptureService::copyLast() {
    if (m_last)
        copy(m_last->url);
}

void CaptureService::adopt(const fs::path& file) {
    if (!fileExists(file))
        return;
    if (m_last && m_last->url == file)
        return;
    setLast({file, false});
    if (onChange)
        onChange();
}

void CaptureService::setLast(CaptureResult result) {
    const bool video = result.isVideo;
    const fs::path file = result.url;
    m_last = std::move(result);
    m_thumbnail = QImage();
    changed();
    makeThumbnail(file, video);
}

void CaptureService::copy(const fs::path& file) {
    Pasteboard::Items items;
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.good() || in.eof()) {
            QImage image;
            const bool decoded = !bytes.empty() && image.loadFromData(
                reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG");
            items.emplace_back(std::string(Pasteboard::png), std::move(bytes));
            if (decoded) {
                QByteArray tiff;
                QBuffer buffer(&tiff);
                buffer.open(QIODevice::WriteOnly);
                if (image.save(&buffer, "TIFF"))
                    items.emplace_back(std::string(Pasteboard::tiff), tiff.toStdString());
            }
        }
    }
    items.emplace_back(std::string(Pasteboard::uriList), uriOf(file) + "\r\n");
    if (m_hosts.pasteboard)
        m_hosts.pasteboard->write(items);
    m_justCopied = true;
    changed();
    std::weak_ptr<int> alive = m_alive;
    m_copiedReset = Timer(m_loop, m_loop.after(kJustCopied, [this, alive] {
                              if (alive.expired())
                                  return;
                              m_justCopied = false;
                              changed();
                          }));
}

void CaptureService::makeThumbnail(const fs::path& file, bool video) {
    std::weak_ptr<int> alive = m_alive;
    RunLoop& loop = m_loop;
    const std::string frames = m_hosts.tools.frames;
    startWorker([file, video, frames, alive, &loop, this](std::stop_token stop) {
        QImage image;
        if (!video) {
            QImageReader reader(QString::fromStdString(file.string()));
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid())
                reader.setScaledSize(size.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio));
            image = reader.read();
        } else if (executable(frames)) {
            base::ChildProcess child({frames, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file.string(),
                                      "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-"});
            child.timeLimit = std::chrono::seconds(20);
            child.outputLimit = 64u << 20;
            if (const auto ran = child.run(stop); ran && ran->succeeded())
                image.loadFromData(reinterpret_cast<const uchar*>(ran->standardOutput.data()),
                                   int(ran->standardOutput.size()), "PNG");
            image = fitted(image);
        }
        if (stop.stop_requested() || image.isNull())
            return;
        loop.post([this, alive, file, image] {
            if (alive.expired() || !m_last || m_last->url != file)
                return;
            m_thumbnail = image;
            changed();
        });
    });
}

} // namespace pelmora
