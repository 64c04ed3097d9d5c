// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Toast.h"

#include <QWidget>

namespace pelmora {

// One toast on a bright glass capsule that casts a shadow; the text wraps to at most two lines.
// The widget keeps 24 points free on each side of the capsule and room below and above it for
// the shadow.
class ToastView : public QWidget {
public:
    explicit ToastView(Toast toast, QWidget* parent = nullptr);

    static constexpr double kOuterMargin = 24;
    static constexpr double kPadH = 14;
    static constexpr double kPadV = 9;
    static constexpr double kSpacing = 8;
    static constexpr double kSymbolSize = 12;
    static constexpr double kShadowTop = 7;
    static constexpr double kShadowBottom = 21;

    void setToast(Toast toast);
    const Toast& toast() const { return m_toast; }

    // The capsule's frame at the current width, and the lines drawn in it.
    QRectF capsuleRect() const;
    QStringList lines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(double width) const;
    double capsuleHeight(int lineCount) const;

    Toast m_toast;
};

} // namespace pelmora
