// SPDX-License-Identifier: MIT
// Qt's own widgets drawn in the kit's style: nothing of them stays light.
#include "platform/kit/KitStyle.h"

#include "KitPicture.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Light pixels that are not text: a plain light fill shows as a run of them along a row.
int lightRun(const QImage& image, int y) {
    int longest = 0, run = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        const bool light = qAlpha(pixel) > 200 && qGray(pixel) > 200;
        run = light ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST(KitStyle, ScrollBarsAreAThinHandleOverTheContent) {
    KitStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), KitStyle::kScrollBarWidth);
    EXPECT_TRUE(style.styleHint(QStyle::SH_ScrollBar_Transient));
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 300);
    bar.setPageStep(100);
    bar.setValue(0);
    const QImage image = picture(bar, QSize(KitStyle::kScrollBarWidth, 200)).convertToFormat(QImage::Format_ARGB32);
    // The handle is at the top, a quarter of the length; below it nothing is drawn, no arrows.
    EXPECT_GT(qAlpha(image.pixel(KitStyle::kScrollBarWidth / 2, 20)), 0);
    for (int y = 70; y < 200; ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    // A scroll view's bar lies over its viewport instead of taking width from it.
    QPlainTextEdit text;
    text.setStyle(&style);
    text.verticalScrollBar()->setStyle(&style);
    text.setPlainText(QString("line\n").repeated(200));
    text.resize(200, 120);
    text.setAttribute(Qt::WA_DontShowOnScreen);
    text.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(text.viewport()->width(), text.width() - 2 * text.frameWidth());
}

TEST(KitStyle, DropDownsAndMenusAreDarkGlass) {
    KitStyle style;
    QComboBox combo;
    combo.setStyle(&style);
    style.polish(&combo);
    combo.addItems({"Local first", "Cloud only"});
    const QImage face = pictureOver(combo, Qt::black, QSize(180, KitStyle::kComboHeight)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 2; y < face.height() - 2; ++y)
        EXPECT_LT(lightRun(face, y), 12) << "row " << y;
    EXPECT_GE(combo.sizeHint().height(), KitStyle::kComboHeight);

    QMenu menu;
    menu.setStyle(&style);
    style.polish(&menu);
    menu.addAction("Local first");
    menu.addAction("A rather longer entry of the menu");
    menu.ensurePolished();
    const QImage list = pictureOver(menu, Qt::black, menu.sizeHint()).convertToFormat(QImage::Format_ARGB32);
    ASSERT_GT(list.height(), 10);
    for (int y = 1; y < list.height() - 1; ++y)
        EXPECT_LT(lightRun(list, y), 12) << "row " << y;
    EXPECT_LT(qGray(list.pixel(list.width() / 2, 3)), 80);
}
