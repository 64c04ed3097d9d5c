// SPDX-License-Identifier: MIT
#include "calls/CallsFeature.h"
#include "calls/IslandCall.h"
#include "calls/IslandCamera.h"

#include "island/FeatureHub.h"
#include "platform/kit/PictureFile.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace pelmora {

namespace {

constexpr double kShotScale = 2;
constexpr int kShotWidth = 668, kShotHeight = 206, kShotGap = 12;

// A person in front of a lit window, standing in for a camera's picture.
QImage samplePicture() {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 640, 360);
    wall.setColorAt(0, QColor(0x4a, 0x3f, 0x38));
    wall.setColorAt(1, QColor(0x1e, 0x1a, 0x18));
    p.fillRect(image.rect(), wall);
    // The window light on the person's right, which the mirror shows on the left.
    QRadialGradient light(500, 90, 220);
    light.setColorAt(0, QColor(0xf4, 0xe6, 0xc8, 200));
    light.setColorAt(1, QColor(0xf4, 0xe6, 0xc8, 0));
    p.fillRect(image.rect(), light);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2d, 0x4a, 0x6b));
    p.drawEllipse(QRectF(190, 250, 260, 220));
    p.setBrush(QColor(0xd9, 0xa8, 0x86));
    p.drawRect(QRectF(295, 215, 50, 50));
    p.drawEllipse(QRectF(262, 95, 116, 140));
    p.setBrush(QColor(0x3a, 0x28, 0x1e));
    p.drawChord(QRectF(256, 84, 128, 104), 0, 180 * 16);
    return image;
}

void layOutShot(QWidget& view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

bool CallsFeature::dumpTabs(FeatureHub& hub, const std::filesystem::path& folder) {
    CameraMirror* mirror = camera(hub);
    // Only the stand-in calendar gets the sample meeting, never a real one.
    StoreCalendarFeed* previewCalendar =
        hub.calendar() && hub.calendar() == CallsFeature::previewCalendar() ? CallsFeature::previewCalendar() : nullptr;
    if (!mirror)
        return true;
    const std::vector<CameraMirror::Camera> two = {
        {"usb-0000:00:14.0-5/Integrated Camera", "Integrated Camera", "/dev/video0", true, false},
        {"usb-0000:00:14.0-2/Desk Camera", "Desk Camera", "/dev/video2", false, false}};
    const QImage picture = samplePicture();
    CalendarFeed::Event meeting;
    meeting.id = "sample-standup";
    meeting.title = "Design review";
    meeting.start = hub.loop().now() + std::chrono::minutes(12);
    meeting.end = meeting.start + std::chrono::minutes(30);
    meeting.color = QColor(0x5b, 0x8d, 0xef);
    meeting.calendar = "Work";
    meeting.meeting = "https://meet.example.org/design-review";

    struct Shot {
        CameraMirror::Preview state;
        bool meeting;
    };
    const std::vector<Shot> shots = {
        {{CameraMirror::Access::authorized, {two.front()}, two.front().id, true, picture}, false},
        {{CameraMirror::Access::authorized, two, two.back().id, true, picture}, true},
        {{CameraMirror::Access::notDetermined, {}, std::nullopt, false, {}}, false},
        {{CameraMirror::Access::denied, {two.front()}, two.front().id, false, {}}, false},
        // A computer without a camera.
        {{CameraMirror::Access::authorized, {}, std::nullopt, false, {}}, false},
    };
    const Language kept = hub.language();
    bool ok = true;
    for (Language language : kAllLanguages) {
        hub.setLanguage(language);
        const int height = int(shots.size()) * (kShotHeight + kShotGap) - kShotGap;
        QImage image(int(kShotWidth * kShotScale), int(height * kShotScale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kShotScale);
        image.fill(Qt::black);
        int y = 0;
        for (const Shot& shot : shots) {
            if (previewCalendar)
                previewCalendar->preview(shot.meeting ? std::vector<CalendarFeed::Event>{meeting} : std::vector<CalendarFeed::Event>{});
            QWidget frame;
            frame.resize(kShotWidth, kShotHeight);
            auto* tab = new IslandCamera(hub, *mirror, nullptr, &frame);
            tab->setGeometry(0, 0, kShotWidth, kShotHeight);
            layOutShot(frame);
            // The tab starts the camera as it comes on screen; the picture shows the sample state.
            mirror->preview(shot.state);
            layOutShot(frame);
            QPainter p(&image);
            frame.render(&p, QPoint(0, y), QRegion(), QWidget::DrawChildren);
            y += kShotHeight + kShotGap;
        }
        const std::string suffix = language == Language::en ? "" : "-" + std::string(rawValue(language));
        const std::filesystem::path file = folder / ("panels-island-camera" + suffix + ".png");
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write the camera tab's picture %s\n", file.c_str());
            ok = false;
        }
    }
    hub.setLanguage(kept);

    // The call page while the camera switch runs (the camera on), then while the hang-up runs
    // (the microphone muted): the spinner in place of the button's symbol.
    {
        const auto since = std::chrono::system_clock::now() - std::chrono::seconds(212);
        CallMonitor::Call call{"org.gnome.Meet", "Meet", std::nullopt, true, since, true, 4242, std::nullopt};
        CallTabLinks links;
        links.action = [](FeatureHub&, CallControls::Action, std::function<void()>) {};
        const int height = 2 * (150 + kShotGap) - kShotGap;
        QImage image(int(kShotWidth * kShotScale), int(height * kShotScale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kShotScale);
        image.fill(Qt::black);
        const bool muted = hub.micMuted();
        int y = 0;
        for (CallControls::Action action : {CallControls::Action::camera, CallControls::Action::hangUp}) {
            hub.setMicMuted(action == CallControls::Action::hangUp);
            call.camera = action == CallControls::Action::camera;
            QWidget frame;
            frame.resize(kShotWidth, 150);
            auto* page = new IslandCall(hub, links, call, &frame);
            page->setGeometry(0, 0, kShotWidth, 150);
            page->run(action);
            layOutShot(frame);
            QPainter p(&image);
            frame.render(&p, QPoint(0, y), QRegion(), QWidget::DrawChildren);
            y += 150 + kShotGap;
        }
        hub.setMicMuted(muted);
        const std::filesystem::path file = folder / "panels-island-call-busy.png";
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write the call tab's picture %s\n", file.c_str());
            ok = false;
        }
    }
    if (previewCalendar)
        previewCalendar->preview({});
    mirror->preview({});
    return ok;
}

} // namespace pelmora
