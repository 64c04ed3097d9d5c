// SPDX-License-Identifier: MIT
#include "faceunlock/FaceSetupRender.h"

#include "faceunlock/FaceSetupModel.h"
#include "faceunlock/FaceSetupView.h"
#include "faceunlock/FaceUnlockRow.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"

#include <QPainter>

#include <cmath>
#include <cstdio>
#include <deque>

namespace pelmora {

namespace {

FacePrint renderPrint(float toFirst, int side) {
    FacePrint print(64, 0.0f);
    print[0] = toFirst;
    print[static_cast<std::size_t>(side)] = std::sqrt(1.0f - toFirst * toFirst);
    return print;
}

// A model on a loop of its own, walked to a state through its own operations.
struct SetupSample {
    ManualRunLoop loop;
    bool allowed = true;
    bool available = true;
    bool right = true;
    bool stores = true;
    bool holdChecks = false;
    FaceCamera::Handler handler;
    std::deque<std::function<void()>> held;
    std::unique_ptr<FaceSetupModel> model;

    explicit SetupSample(bool passwordOnly, bool recognizer = true) : available(recognizer) {
        model = std::make_unique<FaceSetupModel>(
            FaceSetupModel::Hosts{
                loop, [this](int, FaceCamera::Handler h) { handler = std::move(h); }, [] {},
                [this] { return allowed; }, [this] { return available; },
                [this](std::string_view) { return right; },
                [this](const std::vector<FacePrint>&, const std::string&) { return stores; },
                [this](const std::string&) { return stores; }, [] {},
                [this](std::function<void()> job) {
                    if (holdChecks)
                        held.push_back(std::move(job));
                    else
                        job();
                }},
            passwordOnly, [] {});
    }
    void frame(std::optional<FaceFrame> seen) {
        loop.advance(std::chrono::milliseconds(100));
        if (handler)
            handler(std::move(seen));
        loop.runPending();
    }
    void scan(int prints) {
        model->begin();
        for (int i = 0; i < prints; ++i) {
            FaceFrame seen;
            seen.eyes = 0.3;
            seen.size = i < 12 ? 0.3 : 0.2;
            seen.print = i == 0 ? renderPrint(1.0f, 1) : renderPrint(0.85f, i);
            frame(seen);
        }
    }
    void attempt() {
        model->typePassword("sample");
        model->submitPassword();
        loop.runPending();
    }
};

} // namespace

std::vector<std::string> FaceSetupRender::states() {
    return {"intro",    "camera-refused", "no-recognizer", "scanning", "scanned",
            "checking", "wrong-password", "not-saved",     "password-only", "done"};
}

QImage FaceSetupRender::state(const std::string& name) {
    const bool only = name == "password-only";
    SetupSample sample(only, name != "no-recognizer");
    if (name == "camera-refused") {
        sample.allowed = false;
        sample.model->begin();
    } else if (name == "scanning") {
        sample.scan(8);
        FaceFrame close;
        close.eyes = 0.3;
        close.size = 0.1;
        sample.frame(close);
    } else if (name != "intro" && name != "no-recognizer" && !only) {
        sample.scan(16);
    }
    if (name == "checking") {
        sample.holdChecks = true;
        sample.attempt();
    } else if (name == "wrong-password") {
        sample.right = false;
        sample.attempt();
        sample.model->typePassword("again");
    } else if (name == "not-saved") {
        sample.stores = false;
        sample.attempt();
    } else if (name == "done") {
        sample.attempt();
    }
    FaceSetupView view(*sample.model, sample.loop, {"Super", "L"});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    if (view.layout())
        view.layout()->activate();
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    view.render(&image);
    TextFit::check(&view, "panels-face-setup-" + name);
    view.hide();
    return image;
}

QImage FaceSetupRender::picture() {
    const std::vector<std::string> names = states();
    const int rows = int((names.size() + columns - 1) / columns);
    const int gap = 12;
    const QSize cell(FaceSetupView::width, FaceSetupView::height);
    const int rowHeight = 48;
    QImage image(QSize(columns * (cell.width() + gap) + gap,
                       rows * (cell.height() + gap) + gap + 2 * rowHeight) * 2,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    QPainter p(&image);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int column = int(i) % columns;
        const int row = int(i) / columns;
        p.drawImage(QPoint(gap + column * (cell.width() + gap), gap + row * (cell.height() + gap)),
                    state(names[i]));
    }
    // The settings row without a service: nothing saved.
    FaceUnlockRow face(nullptr);
    face.setAttribute(Qt::WA_DontShowOnScreen);
    face.resize(400, int(face.sizeHint().height()));
    face.show();
    QImage row(face.size() * 2, QImage::Format_ARGB32_Premultiplied);
    row.setDevicePixelRatio(2);
    row.fill(QColor::fromRgbF(0.11F, 0.105F, 0.1F, 1.0F));
    face.render(&row, QPoint(), QRegion(), QWidget::DrawChildren);
    face.hide();
    p.drawImage(QPoint(gap, gap + rows * (cell.height() + gap)), row);
    p.end();
    return image;
}

bool FaceSetupRender::dump(const std::filesystem::path& folder) {
    const auto file = folder / fileName;
    const bool written = writePicture(picture(), file);
    if (!written)
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
    return written;
}

} // namespace pelmora
