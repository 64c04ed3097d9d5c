// SPDX-License-Identifier: MIT
#include "platform/kit/PictureFile.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace pelmora {
namespace {

// A drawn picture: a gradient, translucent shapes, a hard edge and untouched pixels.
QImage drawn(QImage::Format format) {
    QImage image(97, 61, format);
    image.fill(format == QImage::Format_Grayscale8 ? QColor(90, 90, 90) : QColor(0, 0, 0, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 97, 61);
    g.setColorAt(0, QColor(250, 30, 80, 255));
    g.setColorAt(1, QColor(20, 120, 240, 40));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 3, 70, 50));
    p.fillRect(QRect(60, 20, 30, 30), QColor(10, 200, 90, 128));
    p.setPen(QColor(255, 255, 255, 200));
    p.drawLine(0, 60, 96, 0);
    return image;
}

struct Case {
    const char* name;
    QImage::Format format;
    bool alpha;
};

class PictureFileFormats : public ::testing::TestWithParam<Case> {};

TEST_P(PictureFileFormats, ReadsBackWithTheSamePixelsAsQtsOwnWriterGives) {
    const Case c = GetParam();
    QTemporaryDir dir;
    const QImage image = drawn(c.format);
    const std::string ours = (dir.path() + "/ours.png").toStdString();
    const QString theirs = dir.path() + "/theirs.png";
    ASSERT_TRUE(writePicture(image, ours));
    ASSERT_TRUE(image.save(theirs, "PNG"));

    const QImage back(QString::fromStdString(ours));
    const QImage reference(theirs);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), image.size());
    EXPECT_EQ(back.hasAlphaChannel(), c.alpha);
    EXPECT_EQ(back.format(), reference.format());
    EXPECT_EQ(back, reference);
    // Straight colour as the source holds it, so an opaque source comes back exactly.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFileFormats,
                         ::testing::Values(Case{"premultiplied", QImage::Format_ARGB32_Premultiplied, true},
                                           Case{"straight", QImage::Format_ARGB32, true},
                                           Case{"bytes", QImage::Format_RGBA8888, true},
                                           Case{"opaque", QImage::Format_RGB32, false},
                                           Case{"packed", QImage::Format_RGB888, false},
                                           Case{"grey", QImage::Format_Grayscale8, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PictureFile, AFolderThatCannotBeWrittenOrAnEmptyImageGivesFalse) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    QFile plain(dir.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QImage image = drawn(QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(writePicture(image, root / "missing" / "a.png"));
    EXPECT_FALSE(writePicture(image, root / "plain" / "a.png"));
    EXPECT_FALSE(writePicture(QImage(), root / "empty.png"));
    EXPECT_FALSE(std::filesystem::exists(root / "empty.png"));
}

TEST(PictureFile, ReplacesAnOlderFileWhole) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/a.png";
    ASSERT_TRUE(writePicture(drawn(QImage::Format_RGB32), file));
    const QImage second = drawn(QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(writePicture(second, file));
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32),
              second.convertToFormat(QImage::Format_ARGB32));
}

} // namespace
} // namespace pelmora
