// SPDX-License-Identifier: MIT
#include "island/Panda3D.h"
#include "island/PandaKernel.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using pelmora::ManualRunLoop;
using pelmora::Panda3D;
using pelmora::PandaMood;
using pelmora::PandaTalk;
using pelmora::PandaUniforms;
using State = pelmora::Panda3D::State;

namespace {

// A self-check held until the test lets it finish.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool result = true;
    Panda3D::SelfCheck check() {
        return [this] {
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            return result;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

Panda3D& readyRenderer() {
    static Panda3D renderer(3);
    renderer.prepareNow();
    return renderer;
}

TEST(Panda3D, PrepareInTheBackgroundPublishesOnTheLoop) {
    ManualRunLoop loop;
    Gate gate;
    Panda3D renderer(2, gate.check());
    EXPECT_EQ(renderer.state(), State::preparing);
    EXPECT_TRUE(renderer.frame(PandaMood::hello, 1, 16).isNull());
    renderer.prepare(loop);
    EXPECT_TRUE(renderer.started());
    // Begun: preparing in place does nothing, even while the work still runs.
    renderer.prepareNow();
    EXPECT_EQ(renderer.state(), State::preparing);
    gate.release();
    renderer.settle();
    EXPECT_EQ(renderer.state(), State::preparing); // not before the loop runs
    EXPECT_TRUE(renderer.frame(PandaMood::hello, 1, 16).isNull());
    loop.runPending();
    EXPECT_EQ(renderer.state(), State::ready);
    EXPECT_FALSE(renderer.frame(PandaMood::hello, 1, 16).isNull());
    // A second prepare is a no-op.
    renderer.prepare(loop);
    loop.runPending();
    EXPECT_EQ(renderer.state(), State::ready);
}

TEST(Panda3D, AFailedPreparationIsFinalAndGivesNoFrames) {
    ManualRunLoop loop;
    Panda3D renderer(1, [] { return false; });
    renderer.prepare(loop);
    renderer.settle();
    loop.runPending();
    EXPECT_EQ(renderer.state(), State::failed);
    EXPECT_TRUE(renderer.frame(PandaMood::hello, 1, 16).isNull());

    Panda3D throwing(1, []() -> bool { throw std::runtime_error("no"); });
    throwing.prepareNow();
    EXPECT_EQ(throwing.state(), State::failed);
    throwing.prepareNow();
    EXPECT_EQ(throwing.state(), State::failed);
}

TEST(Panda3D, TheRealSelfCheckPasses) {
    EXPECT_TRUE(Panda3D::checkRenders());
    EXPECT_EQ(readyRenderer().state(), State::ready);
}

struct Still {
    const char* name;
    PandaMood mood;
    std::optional<PandaTalk> talk;
};

// Each mood landed and settled, the working pose and both talk poses.
TEST(Panda3D, StillFramesAreRepeatableWithTransparentCornersAndAnOpaqueBody) {
    const Still stills[] = {{"done", PandaMood::done, {}},       {"ask", PandaMood::ask, {}},
                            {"limit", PandaMood::limit, {}},     {"working", PandaMood::working, {}},
                            {"hello", PandaMood::hello, {}},     {"alarm", PandaMood::alarm, {}},
                            {"sleepy", PandaMood::sleepy, {}},   {"dance", PandaMood::dance, {}},
                            {"listening", PandaMood::hello, PandaTalk::listening},
                            {"speaking", PandaMood::done, PandaTalk::speaking}};
    Panda3D& renderer = readyRenderer();
    constexpr int kSide = 36;
    for (const Still& still : stills) {
        SCOPED_TRACE(still.name);
        const QImage a = renderer.frame(still.mood, 3.0, kSide, PandaUniforms::defaultTint(), still.talk, 0.6);
        const QImage b = renderer.frame(still.mood, 3.0, kSide, PandaUniforms::defaultTint(), still.talk, 0.6);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.size(), QSize(kSide, kSide));
        EXPECT_EQ(a, b);
        for (auto [x, y] : {std::pair{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}})
            EXPECT_EQ(alphaAt(a, x, y), 0);
        EXPECT_EQ(alphaAt(a, kSide / 2, kSide / 2), 255);
        // Premultiplied: no colour above its coverage.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const QRgb p = a.pixel(x, y);
                EXPECT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p));
            }
    }
}

TEST(Panda3D, TheWorkingPoseShowsTheTintOnTheLaptop) {
    Panda3D& renderer = readyRenderer();
    const QImage green = renderer.frame(PandaMood::working, 1.0, 64, QColor::fromRgbF(0, 1, 0));
    const QImage blue = renderer.frame(PandaMood::working, 1.0, 64, QColor::fromRgbF(0, 0, 1));
    const auto count = [](const QImage& image, bool wantGreen) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int c = wantGreen ? qGreen(p) : qBlue(p);
                const int others = wantGreen ? std::max(qRed(p), qBlue(p)) : std::max(qRed(p), qGreen(p));
                if (c > 80 && c > others + 40)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(count(green, true), 3);
    EXPECT_EQ(count(green, false), 0);
    EXPECT_GT(count(blue, false), 3);
    EXPECT_EQ(count(blue, true), 0);
    // Only the working pose has a laptop to light.
    const QImage hello = renderer.frame(PandaMood::hello, 1.0, 64, QColor::fromRgbF(0, 1, 0));
    EXPECT_EQ(count(hello, true), 0);
}

TEST(Panda3D, ARunInStartsOutOfViewAndArrives) {
    Panda3D& renderer = readyRenderer();
    const QImage start = renderer.frame(PandaMood::alarm, 0, 32);
    ASSERT_FALSE(start.isNull());
    int covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            covered += alphaAt(start, x, y);
    EXPECT_EQ(covered, 0);
    EXPECT_EQ(alphaAt(renderer.frame(PandaMood::alarm, 0.7, 32), 16, 16), 255);
}

TEST(Panda3D, BadAsksGiveNothingOrTheDefaults) {
    Panda3D& renderer = readyRenderer();
    for (int pixels : {0, -3, Panda3D::kMaxPixels + 1, std::numeric_limits<int>::max()})
        EXPECT_TRUE(renderer.frame(PandaMood::hello, 1, pixels).isNull()) << pixels;
    EXPECT_EQ(renderer.frame(PandaMood::working, 1, 24, QColor::fromRgbF(1.6f, -0.3f, 0.2f)),
              renderer.frame(PandaMood::working, 1, 24));
    EXPECT_EQ(renderer.frame(PandaMood::dance, std::nan(""), 24), renderer.frame(PandaMood::dance, 0, 24));
    EXPECT_EQ(renderer.frame(PandaMood::dance, -40, 24), renderer.frame(PandaMood::dance, 0, 24));
    EXPECT_FALSE(renderer.frame(PandaMood::dance, 1e9, 24).isNull());
    EXPECT_EQ(renderer.frame(PandaMood::hello, 1, 24, {}, PandaTalk::speaking, std::nan("")),
              renderer.frame(PandaMood::hello, 1, 24, {}, PandaTalk::speaking, 0));
}

TEST(Panda3D, FramesDoNotDependOnThePoolOrOnCallersAtOnce) {
    Panda3D one(1), four(4);
    one.prepareNow();
    four.prepareNow();
    const QImage expected = one.frame(PandaMood::ask, 1.3, 30);
    EXPECT_EQ(four.frame(PandaMood::ask, 1.3, 30), expected);
    QImage fromThreads[3];
    std::thread callers[3];
    for (int i = 0; i < 3; ++i)
        callers[i] = std::thread([&, i] { fromThreads[i] = four.frame(PandaMood::ask, 1.3, 30); });
    for (auto& c : callers)
        c.join();
    for (const QImage& image : fromThreads)
        EXPECT_EQ(image, expected);
}

// The kernel shares work between rays (cones through blocks of pixels, lights blended between
// centres); none of it may depend on which rows a call covers.
TEST(PandaKernel, RowsRenderedInAnyPiecesMakeTheSameFrame) {
    for (const int side : {30, 61}) {
        const auto uniforms = PandaUniforms::make(PandaMood::working, 2.2, side, PandaUniforms::defaultTint(),
                                                  std::nullopt, 0);
        const auto stride = std::size_t(side) * 4;
        std::vector<std::uint8_t> whole(stride * std::size_t(side)), onePass(whole.size()), pieces(whole.size());
        pelmora::PandaKernel a(uniforms), b(uniforms), c(uniforms);
        a.begin(side, side);
        a.centres(0, side);
        a.pixels(whole.data(), int(stride), 0, side);
        b.render(onePass.data(), int(stride), side, 0, side);
        c.begin(side, side);
        for (int y = 0; y < side; y += 3)
            c.centres(y, y + 3);
        for (int y = 0; y < side; y += 5)
            c.pixels(pieces.data(), int(stride), y, y + 5);
        EXPECT_EQ(onePass, whole) << side;
        EXPECT_EQ(pieces, whole) << side;
        // Something was drawn: an opaque middle.
        EXPECT_EQ(whole[(std::size_t(side / 2) * std::size_t(side) + std::size_t(side / 2)) * 4 + 3], 255) << side;
    }
}

TEST(PandaKernel, EightLanesAndFourMakeTheSameFrame) {
    if (!pelmora::PandaKernel::wideLanes())
        GTEST_SKIP() << "this processor has no AVX2";
    struct Pose {
        PandaMood mood;
        std::optional<PandaTalk> talk;
    };
    const Pose poses[] = {{PandaMood::done, {}},    {PandaMood::ask, {}},   {PandaMood::limit, {}},
                          {PandaMood::working, {}}, {PandaMood::hello, {}}, {PandaMood::alarm, {}},
                          {PandaMood::sleepy, {}},  {PandaMood::dance, {}}, {PandaMood::hello, PandaTalk::listening},
                          {PandaMood::done, PandaTalk::speaking}};
    const auto render = [](const PandaUniforms::Values& uniforms, int side) {
        std::vector<std::uint8_t> rgba(std::size_t(side) * std::size_t(side) * 4);
        pelmora::PandaKernel(uniforms).render(rgba.data(), side * 4, side, 0, side);
        return rgba;
    };
    for (const int side : {104, 60}) {
        for (const Pose& pose : poses) {
            const auto uniforms =
                PandaUniforms::make(pose.mood, 1.7, side, PandaUniforms::defaultTint(), pose.talk, 0.6);
            const auto wide = render(uniforms, side);
            pelmora::PandaKernel::setWideLanes(false);
            const auto narrow = render(uniforms, side);
            pelmora::PandaKernel::setWideLanes(true);
            EXPECT_EQ(wide, narrow) << side << " px, mood " << int(pose.mood) << (pose.talk ? " talking" : "");
            EXPECT_EQ(wide[(std::size_t(side / 2) * std::size_t(side) + std::size_t(side / 2)) * 4 + 3], 255);
        }
    }
}

} // namespace
