// SPDX-License-Identifier: MIT
#include "panel/ViewPictures.h"

#include "actions/PinWindow.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/ToastView.h"
#include "spine/HubPhrases.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

namespace pelmora {

namespace {

bool viewPictureSave(const QImage& image, const std::filesystem::path& file) {
    if (writePicture(image, file))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write the picture %s\n", file.c_str());
    return false;
}

// The panel's backdrop behind the toasts: a dark glass.
void viewPictureBackdrop(QPainter& p, QSizeF size) {
    QLinearGradient glass(0, 0, 0, size.height());
    glass.setColorAt(0, QColor(38, 40, 46));
    glass.setColorAt(1, QColor(24, 25, 30));
    p.fillRect(QRectF(QPointF(0, 0), size), glass);
}

} // namespace

bool ViewPictures::writeToasts(const std::filesystem::path& folder) {
    // As the hub makes them from notices: the title, then " · " and the detail.
    const auto text = [](const Phrase& title, const std::string& detail) {
        return std::string(title.text()) + " \u00B7 " + detail;
    };
    const Toast toasts[] = {
        Toast("timer", text(Phrases::timerDone, "25:00"), Toast::Tone::success),
        Toast("tray.and.arrow.down.fill",
              text(Phrases::downloaded, "Quarterly planning notes for the platform team, final draft, with comments.odt"),
              Toast::Tone::info),
        Toast("powerplug.fill", text(Phrases::batteryLow, "9 %"), Toast::Tone::warning),
        Toast("square.stack", text(Phrases::onShelf, "ملاحظات الاجتماع 📝.txt"), Toast::Tone::info),
        Toast("xmark.octagon.fill", std::string(Phrases::callNeedsAccess.text()), Toast::Tone::danger),
    };
    constexpr int kWidth = 400;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    int height = 16;
    for (const Toast& toast : toasts) {
        auto* view = new ToastView(toast);
        const int h = view->heightForWidth(kWidth);
        view->setFixedHeight(h);
        layout->addWidget(view);
        height += h;
    }
    column.setAttribute(Qt::WA_DontShowOnScreen);
    column.resize(kWidth, height);
    column.show();
    layout->activate();
    QImage picture(kWidth * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    QPainter p(&picture);
    viewPictureBackdrop(p, QSizeF(kWidth, height));
    column.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return viewPictureSave(picture, folder / "panels-toasts.png");
}

bool ViewPictures::writePin(const std::filesystem::path& folder) {
    // A made-up screenshot: a window with a title bar and a few lines of text.
    QImage shot(640, 400, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&shot);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(shot.rect(), QColor(246, 246, 248));
        p.fillRect(QRect(0, 0, 640, 44), QColor(226, 228, 234));
        // A desktop window's header bar: the title in the middle, minimize, maximize and close
        // at the right end.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(188, 192, 200));
        p.drawRoundedRect(QRectF(260, 16, 120, 12), 6, 6);
        for (int i = 0; i < 3; ++i) {
            const QPointF centre(558 + 30 * i, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(208, 211, 218));
            p.drawEllipse(centre, 11, 11);
            p.setPen(QPen(QColor(60, 64, 72), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            if (i == 0) {
                p.drawLine(centre + QPointF(-4, 3), centre + QPointF(4, 3));
            } else if (i == 1) {
                p.drawRect(QRectF(centre - QPointF(4, 4), QSizeF(8, 8)));
            } else {
                p.drawLine(centre + QPointF(-4, -4), centre + QPointF(4, 4));
                p.drawLine(centre + QPointF(4, -4), centre + QPointF(-4, 4));
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 120, 220));
        p.drawRoundedRect(QRectF(32, 76, 240, 22), 6, 6);
        p.setBrush(QColor(200, 204, 212));
        for (int i = 0; i < 6; ++i)
            p.drawRoundedRect(QRectF(32, 122 + 34 * i, 560 - 60 * (i % 3), 14), 7, 7);
    }
    PinWindow* pin = PinWindow::pin(shot, std::string("Screenshot"));
    if (!pin)
        return viewPictureSave(QImage(), folder / "panels-pin-window.png");
    const QSize size = pin->size();
    constexpr int kAround = 24;
    QImage picture((size.width() + 2 * kAround) * 2, (size.height() + 2 * kAround) * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    QPainter p(&picture);
    QLinearGradient wall(0, 0, size.width() + 2 * kAround, size.height() + 2 * kAround);
    wall.setColorAt(0, QColor(28, 40, 66));
    wall.setColorAt(1, QColor(12, 16, 28));
    p.fillRect(QRectF(0, 0, size.width() + 2 * kAround, size.height() + 2 * kAround), wall);
    p.end();
    pin->render(&picture, QPoint(kAround, kAround), QRegion(), QWidget::DrawChildren);
    pin->dismiss();
    return viewPictureSave(picture, folder / "panels-pin-window.png");
}

} // namespace pelmora
