// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"
#include "platform/kit/Thumbnails.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pelmora {
namespace {

// Runs posted work until n results arrived; the worker is a real thread, so this waits for it
// (with a generous bound) rather than for any timer.
void drain(ManualRunLoop& loop, const int& got, int n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got < n && std::chrono::steady_clock::now() < limit) {
        loop.runPending();
        std::this_thread::yield();
    }
}

struct Rig {
    QTemporaryDir dir;
    ManualRunLoop loop;
    Thumbnails thumbs{loop};
    int got = 0;
    std::optional<QImage> last;

    std::string picture(const char* name, QSize size) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(img.save(path));
        return path.toStdString();
    }
    void ask(const std::string& path, double size) {
        const int before = got;
        thumbs.thumbnail(path, size, [this](std::optional<QImage> img) {
            last = std::move(img);
            ++got;
        });
        drain(loop, got, before + 1);
        ASSERT_EQ(got, before + 1);
    }
};

TEST(Thumbnails, KeyCutsTheSizeToAWholeNumber) {
    EXPECT_EQ(Thumbnails::key("/a/b.png", 44.9), "/a/b.png#44");
    EXPECT_EQ(Thumbnails::key("/a/b.png", 44.2), Thumbnails::key("/a/b.png", 44.8));
    EXPECT_NE(Thumbnails::key("/a/b.png", 44), Thumbnails::key("/a/b.png", 45));
    EXPECT_EQ(Thumbnails::key("/x", 0), "/x#0");
}

TEST(Thumbnails, MadeOnTheWorkerScaledAtTwiceTheSizeAndCached) {
    Rig rig;
    const std::string path = rig.picture("wide.png", QSize(400, 200));
    rig.ask(path, 44.2);
    ASSERT_TRUE(rig.last);
    EXPECT_EQ(rig.last->size(), QSize(89, 44)); // fits 89 × 89 pixels, aspect kept
    EXPECT_TRUE(rig.thumbs.isCached(path + "#44"));
    // The same key answers at once, before any work runs.
    bool now = false;
    rig.thumbs.thumbnail(path, 44.8, [&](std::optional<QImage> img) { now = img.has_value(); });
    EXPECT_TRUE(now);
    EXPECT_EQ(rig.thumbs.cacheSize(), 1u);
}

TEST(Thumbnails, MissingUnreadableAndBadSizesGiveNoneAndStoreNothing) {
    Rig rig;
    rig.ask(rig.dir.path().toStdString() + "/gone.png", 40);
    EXPECT_FALSE(rig.last);
    QFile junk(rig.dir.path() + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\x89PNG not really");
    junk.close();
    rig.ask(junk.fileName().toStdString(), 40);
    EXPECT_FALSE(rig.last);
    rig.ask(rig.dir.path().toStdString(), 40); // a folder
    EXPECT_FALSE(rig.last);
    EXPECT_EQ(rig.thumbs.cacheSize(), 0u);
    for (double bad : {-1.0, double(NAN), double(INFINITY), 1e300}) {
        bool called = false, some = true;
        rig.thumbs.thumbnail(rig.picture("ok.png", QSize(8, 8)), bad,
                             [&](std::optional<QImage> img) {
                                 called = true;
                                 some = img.has_value();
                             });
        EXPECT_TRUE(called) << bad;
        EXPECT_FALSE(some) << bad;
    }
}

TEST(Thumbnails, EmptiedWholeWhenANewOneArrivesOverThreeHundred) {
    Rig rig;
    const std::string path = rig.picture("p.png", QSize(4, 4));
    for (int size = 0; size < 301; ++size)
        rig.thumbs.thumbnail(path, size + 1, [&](std::optional<QImage>) { ++rig.got; });
    drain(rig.loop, rig.got, 301);
    ASSERT_EQ(rig.got, 301);
    EXPECT_EQ(rig.thumbs.cacheSize(), 301u);
    rig.ask(rig.dir.path().toStdString() + "/missing.png", 10); // a failure leaves all
    EXPECT_EQ(rig.thumbs.cacheSize(), 301u);
    rig.ask(path, 500);
    EXPECT_EQ(rig.thumbs.cacheSize(), 1u);
    EXPECT_TRUE(rig.thumbs.isCached(path + "#500"));
}

TEST(Thumbnails, ResultsAfterTheCacheIsGoneAreDropped) {
    QTemporaryDir dir;
    ManualRunLoop loop;
    QImage img(QSize(4, 4), QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(dir.path() + "/a.png"));
    int called = 0;
    {
        Thumbnails thumbs(loop);
        thumbs.thumbnail((dir.path() + "/a.png").toStdString(), 10,
                         [&](std::optional<QImage>) { ++called; });
    } // joined; a result may already be posted
    loop.runPending();
    EXPECT_EQ(called, 0);
}

} // namespace
} // namespace pelmora
