// SPDX-License-Identifier: MIT
#pragma once

#include "island/Observers.h"

#include "host/Pasteboard.h"
#include "host/RunLoop.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

class HelperProcess;
class ScreenCastPortal;
class ScreenshotPortal;

enum class CaptureMode { selection, window, screen };
// refused: the desktop's screenshot or screen-cast portal said no (or the person did in its
// dialog); unavailable: this session offers no way to take it (no portal, or no stream recorder).
enum class CaptureOutcome { saved, cancelled, failed, refused, unavailable };

struct CaptureResult {
    std::filesystem::path url;
    bool isVideo = false;
    bool operator==(const CaptureResult&) const = default;
};

// Screenshots and screen recordings through the X server: shots by maim (an area dragged out
// with slop, a window clicked, or the whole screen) or an area picked on a still of the screen
// (`pickArea`), recordings by ffmpeg's x11grab, each a child process of its own. Files go to the folder "PELMORA" of the person's pictures and videos
// folders, named by the date and time (a number is added when that name is taken). The last
// capture is kept with a small thumbnail; every new screenshot goes to the clipboard as PNG,
// TIFF and its file's address. A recording stops on "q" at its input, then SIGINT 2 s and
// SIGTERM 8 s after the request if it is still running; one that ends without a file failed
// when it lasted under 3 s, else it was cancelled. Main thread only.
class CaptureService {
public:
    struct Tools {
        std::string shot = "/usr/bin/maim";
        std::string recorder = "/usr/bin/ffmpeg";
        // Records the portal's PipeWire stream in a Wayland session (gstreamer1.0-tools with
        // gstreamer1.0-pipewire, and the H.264 encoder and QuickTime writer of
        // gstreamer1.0-plugins-ugly and -good).
        std::string streamRecorder = "/usr/bin/gst-launch-1.0";
        // Makes a video's first frame for its thumbnail.
        std::string frames = "/usr/bin/ffmpeg";
        // The desktop's own interactive screenshot tools, the first present is started.
        std::vector<std::vector<std::string>> toolbars = {
            {"/usr/bin/gnome-screenshot", "--interactive"},
            {"/usr/bin/spectacle"},
            {"/usr/bin/flameshot", "gui"},
            {"/usr/bin/xfce4-screenshooter"},
            {"/usr/bin/ksnip"},
        };
    };
    struct Hosts {
        // The folders the "PELMORA" folders go into; empty: the XDG pictures and videos folders.
        std::filesystem::path pictures = {};
        std::filesystem::path videos = {};
        // The X display captured; empty: $DISPLAY (none set: every capture fails).
        std::string display = {};
        Tools tools = {};
        // A Wayland session: the X display is XWayland's, which holds none of the native
        // windows, so shots go through `portal` and recordings through `screenCast`.
        bool wayland = false;
        std::shared_ptr<ScreenshotPortal> portal = nullptr;
        std::shared_ptr<ScreenCastPortal> screenCast = nullptr;
        // The clipboard; none: nothing is copied (justCopied still follows).
        std::shared_ptr<Pasteboard> pasteboard = nullptr;
        // Opens a file with its default application; shows a file in the file manager; starts
        // a program for the person.
        std::function<void(const std::filesystem::path&)> openPath = nullptr;
        std::function<void(const std::filesystem::path&)> showFile = nullptr;
        std::function<void(const std::vector<std::string>&)> startProgram = nullptr;
        // Lets the person pick the area of a selection shot on a still of the screen and hands
        // on that part, or none when they gave up; none: the shot tool picks it (slop, which
        // shows nothing until a drag begins and holds the keyboard meanwhile).
        std::function<void(std::function<void(std::optional<QImage>)>)> pickArea = nullptr;

        // The desktop's: this person's folders, the X clipboard when a desktop application
        // runs, xdg-open, the file manager; in a Wayland session the screenshot portal.
        static Hosts desktop(RunLoop& loop);
    };

    static constexpr auto kJustCopied = std::chrono::milliseconds(2500);
    static constexpr auto kInterrupt = std::chrono::seconds(2);
    static constexpr auto kTerminate = std::chrono::seconds(8);
    static constexpr double kFailedUnder = 3.0;
    // A shot waits this long for the person to pick an area or a window.
    static constexpr auto kShotLimit = std::chrono::minutes(10);
    static constexpr int kThumbWidth = 192, kThumbHeight = 128;

    // The running recorder, shared with its delayed stop steps.
    struct Recorder;

    CaptureService(RunLoop& loop, Hosts hosts);
    ~CaptureService();
    CaptureService(const CaptureService&) = delete;
    CaptureService& operator=(const CaptureService&) = delete;

    // --- observed state (observers hear of each change)
    bool isRecording() const { return m_recorder != nullptr; }
    // The recorder's command for a PipeWire stream: the connection as descriptor 3, the node.
    std::vector<std::string> streamCommand(unsigned node, const std::filesystem::path& file) const;
    std::optional<std::chrono::system_clock::time_point> recordingStart() const { return m_recordingStart; }
    const std::optional<CaptureResult>& last() const { return m_last; }
    const QImage& thumbnail() const { return m_thumbnail; }
    bool justCopied() const { return m_justCopied; }
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

    // After a recording starts or ends and after an adoption: the owner redraws the tray icon.
    std::function<void()> onChange;

    // --- operations
    // One screenshot; the completion is called once on the main thread (at once with failed
    // when the tool cannot start).
    void shoot(CaptureMode mode, std::function<void(CaptureOutcome)> completion);
    // Starts a recording unless one runs (then nothing happens and `finished` is never called);
    // `finished` hears how it ended.
    void startRecording(std::function<void(CaptureOutcome)> finished);
    void stopRecording();
    // Starts the desktop's interactive screenshot tool when one is installed.
    void openToolbar();
    void reveal();
    void open();
    void copyLast();
    // Makes a file written elsewhere the last capture.
    void adopt(const std::filesystem::path& file);

    std::filesystem::path picturesFolder() const;
    std::filesystem::path moviesFolder() const;
    // The date and time part of file names: "2026-03-05 14-07-09", local time.
    static std::string stamp(std::chrono::system_clock::time_point when);

private:
    void changed() { m_observers.notify(); }
    void shootThroughPortal(CaptureMode mode, std::function<void(CaptureOutcome)> completion);
    void pickArea(std::function<void(CaptureOutcome)> completion);
    void recordThroughPortal(std::function<void(CaptureOutcome)> finished);
    void runRecorder(const std::vector<std::string>& command, const std::filesystem::path& file, int passedFd,
                     std::function<void(CaptureOutcome)> finished);
    void copy(const std::filesystem::path& file);
    void makeThumbnail(const std::filesystem::path& file, bool video);
    void setLast(CaptureResult result);
    std::filesystem::path target(const std::filesystem::path& folder, const char* extension) const;
    void recordingEnded(const std::filesystem::path& target, std::chrono::system_clock::time_point launched,
                        const std::function<void(CaptureOutcome)>& finished);

    RunLoop& m_loop;
    Hosts m_hosts;
    std::optional<std::chrono::system_clock::time_point> m_recordingStart;
    std::optional<CaptureResult> m_last;
    QImage m_thumbnail;
    bool m_justCopied = false;
    std::shared_ptr<Recorder> m_recorder;
    // The screen-cast portal is asking the person.
    bool m_castAsked = false;
    Timer m_copiedReset;
    Observers<> m_observers;
    struct Worker {
        std::shared_ptr<std::atomic_bool> done;
        std::jthread thread;
    };
    void startWorker(std::function<void(std::stop_token)> work);
    std::list<Worker> m_workers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
