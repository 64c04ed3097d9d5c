// SPDX-License-Identifier: MIT
#include "platform/kit/IconRenderer.h"
#include "platform/kit/Mark.h"
#include "platform/kit/SeededRandom.h"
#include "platform/kit/StoneMark.h"

#include "KitPicture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

TEST(Mark, TilesOfTheWorkedExampleAndTheMinimums) {
    const auto t = Mark::rects(QRectF(0, 0, 500, 300));
    EXPECT_EQ(t[0], QRectF(0, 0, 140, 300));
    EXPECT_EQ(t[1], QRectF(167.5, 0, 60, 300));
    EXPECT_EQ(t[2], QRectF(255, 0, 245, 136.25));
    EXPECT_EQ(t[3], QRectF(255, 163.75, 245, 136.25));
    // 17 wide: the gap is held at 1.5, not 0.935.
    const auto small = Mark::rects(QRectF(1.5, 3.5, 17, 10));
    EXPECT_DOUBLE_EQ(small[1].left() - small[0].right(), 1.5);
    // A tiny rectangle still gives blocks of at least 1 × 1.
    const auto tiny = Mark::rects(QRectF(0, 0, 2, 1));
    EXPECT_EQ(tiny[2].size(), QSizeF(1, 1));
    EXPECT_EQ(tiny[3].size(), QSizeF(1, 1));
}

TEST(SeededRandom, MatchesTheLinearCongruentialSequence) {
    SeededRandom r(0);
    const double first = r.next();
    EXPECT_EQ(r.state, 1442695040888963407ULL);
    EXPECT_DOUBLE_EQ(first, 0.07820865487829387);
    const double second = r.next();
    EXPECT_EQ(r.state, 1442695040888963407ULL * 6364136223846793005ULL + 1442695040888963407ULL);
    EXPECT_GE(second, 0.0);
    EXPECT_LT(second, 1.0);
    SeededRandom a(IconRenderer::kFleckSeed), b(IconRenderer::kFleckSeed);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.next(), b.next());
}

TEST(Mark, StatusImageTemplateUnlessRecording) {
    const auto plain = Mark::statusImage(false, false, 1.0);
    EXPECT_TRUE(plain.isTemplate);
    EXPECT_EQ(plain.description, "PELMORA");
    EXPECT_EQ(plain.image.size(), QSize(20, 16));
    EXPECT_TRUE(plain.icon().isMask());
    // y up: the tiles span points 3.5…13.5 from the bottom, i.e. rows 2.5…12.5 from the top.
    EXPECT_GT(plain.image.pixelColor(3, 8).alpha(), 200);
    EXPECT_EQ(plain.image.pixelColor(3, 8).red(), 0);
    EXPECT_EQ(plain.image.pixelColor(10, 15).alpha(), 0); // no underline
    const auto awake = Mark::statusImage(true, false, 1.0);
    EXPECT_GT(awake.image.pixelColor(10, 14).alpha(), 100); // the bar at 0.6…2.1 from the bottom
    const auto recording = Mark::statusImage(false, true, 2.0, QColor(255, 255, 255));
    EXPECT_FALSE(recording.isTemplate);
    EXPECT_EQ(recording.image.size(), QSize(40, 32));
    const QColor dot = recording.image.pixelColor(33, 7); // the red dot at the top right
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.green(), 100);
}

TEST(Mark, RoundedMaskAndItsStretch) {
    const QImage mask = Mark::roundedMask(8);
    EXPECT_EQ(mask.size(), QSize(17, 17));
    EXPECT_EQ(mask.pixelColor(8, 8), QColor(Qt::black));
    EXPECT_EQ(mask.pixelColor(0, 0).alpha(), 0);
    const QImage stretched = Mark::stretchedMask(8, QSize(100, 40));
    EXPECT_EQ(stretched.size(), QSize(100, 40));
    EXPECT_EQ(stretched.pixelColor(0, 0).alpha(), 0);    // corners kept
    EXPECT_EQ(stretched.pixelColor(50, 0).alpha(), 255); // straight edges
    EXPECT_EQ(stretched.pixelColor(99, 20).alpha(), 255);
    EXPECT_EQ(Mark::roundedMask(NAN).size(), QSize(1, 1));
}

TEST(StoneMark, FillsFourTilesInItsColour) {
    StoneMark mark(QColor(255, 0, 0));
    const QImage img = test::picture(mark, QSize(100, 60));
    EXPECT_EQ(img.pixelColor(14, 30), QColor(255, 0, 0)); // the wide bar
    EXPECT_EQ(img.pixelColor(30, 30).alpha(), 0);         // the gap
    EXPECT_EQ(img.pixelColor(75, 30).alpha(), 0);         // between the blocks
    EXPECT_EQ(img.pixelColor(75, 12), QColor(255, 0, 0));
}

TEST(IconRenderer, SlabMarkSpecklesShadowAndBadSizes) {
    EXPECT_FALSE(IconRenderer::render(0));
    EXPECT_FALSE(IconRenderer::render(-5));
    EXPECT_FALSE(IconRenderer::render(IconRenderer::kMaxPixels + 1));
    const auto icon = IconRenderer::render(1024);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(1024, 1024));
    // Outside the slab at the top is clear; below it the shadow falls.
    EXPECT_EQ(icon->pixelColor(512, 40).alpha(), 0);
    EXPECT_GT(icon->pixelColor(512, 930).alpha(), 20);
    EXPECT_EQ(icon->pixelColor(930, 512).alpha() < icon->pixelColor(512, 935).alpha(), true);
    // The mark's wide bar is cream; the body near the bottom is the dark gradient's end.
    const QColor cream = icon->pixelColor(262 + 70, 512);
    EXPECT_GT(cream.red(), 200);
    EXPECT_GT(cream.red(), cream.blue());
    const QColor body = icon->pixelColor(700, 880);
    EXPECT_LT(body.red(), 40);
    EXPECT_EQ(body.alpha(), 255);
    // The 16-pixel extension slab touches every edge and casts nothing.
    const auto ext = IconRenderer::render(16, IconRenderer::Slab{0, 230, 780, false, 0});
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->pixelColor(8, 0).alpha(), 255);
    EXPECT_EQ(ext->pixelColor(0, 8).alpha(), 255);
    EXPECT_EQ(ext->pixelColor(8, 15).alpha(), 255);
    // Speckles come from the seeded sequence: the same picture twice, a different one without.
    const auto again = IconRenderer::render(1024);
    EXPECT_EQ(*icon, *again);
    IconRenderer::Slab bare;
    bare.flecks = 0;
    EXPECT_NE(*icon, *IconRenderer::render(1024, bare));
    bare.flecks = -3; // treated as none
    EXPECT_TRUE(IconRenderer::render(64, bare));
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int runProgram(const QStringList& args, QByteArray* out = nullptr) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(QString(PELMORA_BINARY_DIR) + "/bin/PELMORA", args);
    if (!process.waitForFinished(60000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(IconRenderer, IconsetModeWritesTenFilesIdenticallyEachRun) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/deep/App.iconset";
    QByteArray printed;
    ASSERT_EQ(runProgram({"--render-icon", folder}, &printed), 0);
    EXPECT_TRUE(printed.isEmpty());
    const std::pair<const char*, int> rows[] = {
        {"icon_16x16", 16},        {"icon_16x16@2x", 32},    {"icon_32x32", 32},
        {"icon_32x32@2x", 64},     {"icon_128x128", 128},    {"icon_128x128@2x", 256},
        {"icon_256x256", 256},     {"icon_256x256@2x", 512}, {"icon_512x512", 512},
        {"icon_512x512@2x", 1024},
    };
    std::vector<QByteArray> first;
    for (const auto& [name, px] : rows) {
        const QString path = folder + "/" + name + ".png";
        QImage img(path);
        EXPECT_EQ(img.size(), QSize(px, px)) << name;
        first.push_back(digest(path));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 10);
    ASSERT_EQ(runProgram({"--render-icon", folder}), 0);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(digest(folder + "/" + rows[i].first + ".png"), first[i]) << rows[i].first;
}

TEST(IconRenderer, ExtensionModeWritesFourIcons) {
    QTemporaryDir tmp;
    ASSERT_EQ(runProgram({"--render-extension-icons", tmp.path()}), 0);
    for (int px : {16, 32, 48, 128})
        EXPECT_EQ(QImage(tmp.path() + QString("/icon%1.png").arg(px)).size(), QSize(px, px)) << px;
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 4);
}

TEST(IconRenderer, UnwritableFolderSkipsFilesAndStillEndsWithZero) {
    QTemporaryDir tmp;
    // A plain file where the folder should be: nothing can be made beneath it.
    QFile blocker(tmp.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(IconRenderer::writeIconset(tmp.path() + "/blocked/set"), 0);
    EXPECT_EQ(runProgram({"--render-icon", tmp.path() + "/blocked/set"}), 0);
    EXPECT_EQ(runProgram({"--render-extension-icons", tmp.path() + "/blocked"}), 0);
    if (::geteuid() != 0) {
        // A folder without write access: every row is skipped, earlier files stay as they were.
        const QString ro = tmp.path() + "/ro";
        QDir().mkpath(ro);
        QFile keep(ro + "/icon16.png");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("old");
        keep.close();
        ::chmod(ro.toLocal8Bit().constData(), 0555);
        EXPECT_EQ(IconRenderer::writeExtensionIcons(ro), 0);
        ::chmod(ro.toLocal8Bit().constData(), 0755);
        QFile check(ro + "/icon16.png");
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), "old");
    }
}

} // namespace
} // namespace pelmora
