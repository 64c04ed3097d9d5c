// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

namespace pelmora {

// The kit's look for Qt's own widgets, so that no view shows a light default: thin scroll bars
// that are only a handle over the content, drop-downs as dark glass capsules with a chevron,
// and menus and drop-down lists on dark glass. Installed once on the application.
class KitStyle : public QProxyStyle {
public:
    KitStyle();

    static constexpr int kScrollBarWidth = 8;
    static constexpr int kComboHeight = 26;
    static constexpr double kMenuRadius = 10;

    // The application's style becomes the kit's.
    static void install();
    // The dark palette scroll bars, drop-downs and menus are drawn with.
    static QPalette darkPalette();

    void polish(QWidget* widget) override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
};

} // namespace pelmora
