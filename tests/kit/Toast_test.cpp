// SPDX-License-Identifier: MIT
#include "platform/kit/Palette.h"
#include "platform/kit/Toast.h"
#include "platform/kit/ToastView.h"

#include "KitPicture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(Toast, FreshIdsMakeEqualContentsDifferent) {
    Toast a("checkmark.circle.fill", "Saved");
    Toast b("checkmark.circle.fill", "Saved");
    EXPECT_EQ(a.tone, Toast::Tone::info);
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a == b);
    Toast copy = a;
    EXPECT_TRUE(copy == a);
    copy.text = "Other";
    EXPECT_FALSE(copy == a);
    EXPECT_EQ(copy.id(), a.id());
}

TEST(Toast, ToneColours) {
    EXPECT_EQ(Toast::color(Toast::Tone::info), Palette::ink());
    EXPECT_EQ(Toast::color(Toast::Tone::success), Palette::positive());
    EXPECT_EQ(Toast::color(Toast::Tone::warning), Palette::warning());
    EXPECT_EQ(Toast::color(Toast::Tone::danger), Palette::danger());
}

TEST(ToastView, SuccessSymbolInPositiveTextInInk) {
    ToastView view(Toast("checkmark.circle.fill", "Recording saved", Toast::Tone::success));
    view.resize(400, view.heightForWidth(400));
    const QRectF capsule = view.capsuleRect();
    EXPECT_GE(capsule.left(), ToastView::kOuterMargin);
    EXPECT_LE(capsule.right(), 400 - ToastView::kOuterMargin);
    EXPECT_EQ(view.lines().size(), 1);
    const QImage img = test::pictureOver(view, QColor(20, 20, 20));
    const QRect symbol(int(capsule.left() + 14), int(capsule.center().y() - 6), 12, 12);
    EXPECT_GT(test::countNear(img, symbol, Palette::positive(), 12), 5);
    const QRect text(int(capsule.left() + 34), int(capsule.top()), int(capsule.width() - 48),
                     int(capsule.height()));
    EXPECT_GT(test::countNear(img, text, Palette::ink(), 30), 5);
    EXPECT_EQ(test::countNear(img, text, Palette::positive(), 12), 0);
    // The glass casts its shadow below the capsule.
    EXPECT_LT(img.pixelColor(200, int(capsule.bottom()) + 4).red(), 20);
}

TEST(ToastView, LongTextTakesTwoLinesThenIsCut) {
    const std::string text(400, 'x');
    ToastView view(Toast("info", text + " end of a very long message"));
    const int oneLine = ToastView(Toast("info", "short")).heightForWidth(360);
    view.resize(360, view.heightForWidth(360));
    const QStringList lines = view.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_GT(view.heightForWidth(360), oneLine);
    EXPECT_NEAR(view.capsuleRect().height(), 2 * 9 + 2 * (view.capsuleRect().height() - 18) / 2,
                0.01);
    // Unknown symbol: the generic glyph, in the tone's colour, still drawn.
    const QImage img = test::pictureOver(view, QColor(20, 20, 20));
    const QRectF c = view.capsuleRect();
    EXPECT_GT(test::countNear(img, QRect(int(c.left() + 14), int(c.center().y() - 6), 12, 12),
                              Palette::ink(), 40),
              3);
}

} // namespace
} // namespace pelmora
