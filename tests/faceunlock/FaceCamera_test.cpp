// SPDX-License-Identifier: MIT
#include "faceunlock/FaceCamera.h"

#include "FaceTestData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace pelmora;
using pelmora::test::faceData;

namespace {

struct Seen {
    bool present = false;
    bool printed = false;
    std::thread::id thread;
};

// What one handler was given.
class Recorder {
public:
    FaceCamera::Handler handler() {
        return [this](std::optional<FaceFrame> frame) {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(
                {frame.has_value(), frame && frame->print, std::this_thread::get_id()});
            m_changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // Reading and printing frames takes about a second here, ten times that on a loaded
        // machine.
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_frames.size() >= count; });
    }
    std::vector<Seen> frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_frames;
};

// A source that tells which thread read it and whether it ran out.
class WatchedSource : public CameraSource {
public:
    WatchedSource(std::unique_ptr<CameraSource> inner, std::atomic<pid_t>& reader, std::atomic<bool>& ended)
        : m_inner(std::move(inner)), m_reader(reader), m_ended(ended) {}
    bool open() override {
        m_ended = false;
        m_interrupted = false;
        return m_inner->open();
    }
    std::optional<CameraImage> next() override {
        m_reader = ::gettid();
        auto image = m_inner->next();
        // A looped film starts again at its end, so that a loaded machine, which shows fewer
        // of its frames in the film's time, still sees as many as a case counts.
        if (!image && m_loop && !m_interrupted && m_inner->open())
            image = m_inner->next();
        if (!image)
            m_ended = true;
        return image;
    }
    void loop() { m_loop = true; }
    void close() override { m_inner->close(); }
    void interrupt() override {
        m_interrupted = true;
        m_inner->interrupt();
    }

private:
    std::unique_ptr<CameraSource> m_inner;
    bool m_loop = false;
    std::atomic<bool> m_interrupted{false};
    std::atomic<pid_t>& m_reader;
    std::atomic<bool>& m_ended;
};

struct Footage {
    std::filesystem::path file;
    // Played again from its start at its end.
    bool looped = false;
    int made = 0;
    std::atomic<pid_t> reader{0};
    std::atomic<bool> ended{false};
    FaceCamera::SourceMaker maker() {
        return [this]() -> std::unique_ptr<CameraSource> {
            ++made;
            auto inner = FfmpegCameraSource::file(file);
            if (!inner)
                return nullptr;
            auto watched = std::make_unique<WatchedSource>(std::move(inner), reader, ended);
            if (looped)
                watched->loop();
            return watched;
        };
    }
    // The film ran out and the thread that read it has ended.
    bool over() const {
        const pid_t tid = reader.load();
        return ended.load() && tid != 0 && !std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
    }
};

std::shared_ptr<FaceEngine> printingEngine() {
    static auto engine = std::make_shared<FaceEngine>(FaceEngine::systemPredictor(),
                                                      faceData("network/face_recognition_sface_2021dec.onnx"));
    return engine;
}

} // namespace

TEST(FaceCameraTest, FramesComeOnTheWorkerWithAPrintOnEveryOtherOne) {
    Footage footage{faceData("varied.mp4"), true};
    FaceCamera camera(footage.maker(), printingEngine());
    Recorder recorder;
    camera.start(2, recorder.handler());
    ASSERT_TRUE(recorder.waitFor(5));
    camera.stop();
    camera.flush();
    const auto frames = recorder.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].present) << i;
        EXPECT_EQ(frames[i].printed, i % 2 == 0) << i;
        EXPECT_EQ(frames[i].thread, frames[0].thread);
    }
    EXPECT_NE(frames[0].thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.frames().size(), frames.size()) << "nothing after stop";
}

TEST(FaceCameraTest, APrintIntervalBelowOneAsksEveryFrame) {
    Footage footage{faceData("varied.mp4"), true};
    FaceCamera camera(footage.maker(), printingEngine());
    Recorder recorder;
    camera.start(0, recorder.handler());
    ASSERT_TRUE(recorder.waitFor(3));
    camera.stop();
    camera.flush();
    for (const auto& frame : recorder.frames())
        EXPECT_TRUE(frame.printed);
}

TEST(FaceCameraTest, ASecondStartReplacesTheHandlerAndCountsAgain) {
    Footage footage{faceData("varied.mp4"), true};
    FaceCamera camera(footage.maker(), printingEngine());
    Recorder first;
    Recorder second;
    camera.start(2, first.handler());
    ASSERT_TRUE(first.waitFor(2));
    camera.start(2, second.handler());
    camera.flush();
    const std::size_t firstCount = first.frames().size();
    ASSERT_TRUE(second.waitFor(3));
    camera.stop();
    camera.flush();
    EXPECT_EQ(first.frames().size(), firstCount);
    const auto frames = second.frames();
    EXPECT_TRUE(frames[0].printed) << "the count starts again";
    EXPECT_FALSE(frames[1].printed);
    EXPECT_TRUE(frames[2].printed);
    EXPECT_EQ(footage.made, 1);
}

TEST(FaceCameraTest, PrepareConfiguresOnceAndStopWithoutAStartDoesNothing) {
    Footage footage{faceData("portrait.mp4")};
    FaceCamera camera(footage.maker(), printingEngine());
    camera.stop();
    camera.stop();
    camera.prepare();
    camera.prepare();
    Recorder recorder;
    camera.start(2, recorder.handler());
    ASSERT_TRUE(recorder.waitFor(1));
    camera.stop();
    camera.stop();
    camera.flush();
    EXPECT_EQ(footage.made, 1);
}

TEST(FaceCameraTest, WithoutACameraNothingArrivesAndTheNextStartTriesAgain) {
    int made = 0;
    bool plugged = false;
    FaceCamera camera(
        [&]() -> std::unique_ptr<CameraSource> {
            ++made;
            if (!plugged)
                return made == 1 ? nullptr : FfmpegCameraSource::file(faceData("missing.mp4"));
            return FfmpegCameraSource::file(faceData("portrait.mp4"));
        },
        printingEngine());
    Recorder recorder;
    camera.start(2, recorder.handler());
    camera.flush();
    EXPECT_EQ(made, 1);
    camera.start(2, recorder.handler());
    camera.flush();
    EXPECT_EQ(made, 2) << "a source that does not open is no camera either";
    EXPECT_TRUE(recorder.frames().empty());
    plugged = true;
    camera.start(2, recorder.handler());
    EXPECT_TRUE(recorder.waitFor(1));
    camera.stop();
    camera.flush();
    EXPECT_EQ(made, 3);
}

TEST(FaceCameraTest, PicturesWithoutAFaceArriveAsNothing) {
    Footage footage{faceData("no-face.mp4"), true};
    FaceCamera camera(footage.maker(), printingEngine());
    Recorder recorder;
    camera.start(2, recorder.handler());
    ASSERT_TRUE(recorder.waitFor(2));
    camera.stop();
    camera.flush();
    for (const auto& frame : recorder.frames())
        EXPECT_FALSE(frame.present);
}

TEST(FaceCameraTest, AStreamThatEndedOpensAgainOnTheNextStart) {
    Footage footage{faceData("portrait.mp4")};
    FaceCamera camera(footage.maker(), printingEngine());
    Recorder first;
    camera.start(2, first.handler());
    ASSERT_TRUE(first.waitFor(1));
    // The one-second film runs out, and its reader stops.
    bool over = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(over = footage.over()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(over) << "the film did not end";
    camera.flush();
    Recorder second;
    camera.start(2, second.handler());
    EXPECT_TRUE(second.waitFor(2));
    camera.stop();
    camera.flush();
    EXPECT_EQ(footage.made, 1);
}
