// SPDX-License-Identifier: MIT
// Beam's ready and burst pictures read back by their pixels: each stage of the effect over a
// desktop with a window open on it, not the effect alone on an empty wallpaper.
#include "phonelink/BeamPictures.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The first photograph of the file manager's grid, whose evening sky is blue at its top; the
// screen drawn from `screen` at `scale` of the picture's pixels per point.
void expectTheWindow(const QImage& picture, QPoint screen, double scale, const char* what) {
    const QRgb sky = picture.pixel(screen + QPoint(int(232 * scale), int(118 * scale)));
    EXPECT_GT(qBlue(sky), qRed(sky) + 40) << what << std::hex << sky;
    EXPECT_GT(qBlue(sky), 110) << what << std::hex << sky;
}

TEST(BeamPictures, TheReadyAndBurstPicturesShowEachStageOverAnOpenWindow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(pelmora::BeamPictures::dump(folder.path().toStdString()));

    // Two screens side by side at twice the pixels: the phone on its way, then close.
    const QImage ready(folder.filePath("panels-beam-ready.png"));
    ASSERT_EQ(ready.size(), QSize(2 * 1920, 1200));
    int line[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        expectTheWindow(ready, QPoint(i * 1920, 0), 2, "ready");
        // The light on the right edge, a little above the middle where it grows from.
        for (int y = 300; y < 900; y += 10)
            line[i] += brightness(ready.pixel(i * 1920 + 1912, y));
    }
    EXPECT_GT(line[1], line[0]) << "closer, the edge is brighter";

    // Four moments of the burst through the bottom edge, each a half-size screen.
    const QImage burst(folder.filePath("panels-beam-burst.png"));
    ASSERT_EQ(burst.size(), QSize(1920, 1200));
    const auto quarter = [](int i) { return QPoint((i % 2) * 960, (i / 2) * 600); };
    for (int i = 0; i < 4; ++i)
        expectTheWindow(burst, quarter(i), 1, "burst");
    // The flash where the item came through, first bright, then fading as the rings spread.
    const auto flash = [&](int i) { return brightness(burst.pixel(quarter(i) + QPoint(480, 580))); };
    EXPECT_GT(flash(0), 600);
    EXPECT_LT(flash(3), flash(0));
    // The rings reach the screen's upper half only later.
    const auto upper = [&](int i) {
        int lit = 0;
        for (int y = 60; y < 300; y += 4)
            for (int x = 0; x < 960; x += 4)
                lit += brightness(burst.pixel(quarter(i) + QPoint(x, y))) > 420 ? 1 : 0;
        return lit;
    };
    EXPECT_GT(upper(3), upper(0));
}

} // namespace
