// SPDX-License-Identifier: MIT
#include "voice/VoiceRender.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/TextFit.h"

#include "voice/VoiceRow.h"
#include "voice/VoiceRowModel.h"

#include "island/FeatureHub.h"

#include "host/RunLoop.h"
#include "spine/SuiteSettings.h"

#include "platform/kit/CardTitle.h"
#include "platform/kit/Metrics.h"

#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>

namespace pelmora {

namespace {

QColor renderGround() {
    return QColor::fromRgbF(0.11F, 0.105F, 0.1F, 1.0F);
}

} // namespace

std::vector<VoicePack::State> VoiceRender::samples() {
    using Kind = VoicePack::State::Kind;
    return {VoicePack::State::of(Kind::missing), VoicePack::State::downloading(0.42),
            VoicePack::State::of(Kind::preparing), VoicePack::State::of(Kind::ready),
            VoicePack::State::failed(VoicePackPhrases::offline)};
}

QWidget* VoiceRender::view(SuiteSettings& settings, RunLoop& loop, VoiceRowModel& model) {
    auto* root = new QWidget(nullptr, Qt::FramelessWindowHint);
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, renderGround());
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);
    // The samples' buttons do nothing: the pictures show states, they change none. Where the own
    // voice cannot run, the row says so and the picture offers none of its states.
    const bool offered = model.pack().kind != VoicePack::State::Kind::unsupported;
    for (const VoicePack::State& state : offered ? samples() : std::vector<VoicePack::State>{}) {
        column->addWidget(new OwnVoiceRow({state, sampleBytes, [] {}, [] {}}, loop, root));
        column->addWidget(new Hairline(0, root));
    }
    column->addWidget(new VoiceRow(settings, true, loop, model, root));
    const int width = int(Metrics::panelWidth);
    root->setFixedWidth(width);
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                   : column->totalSizeHint().height();
    root->setFixedHeight(height);
    return root;
}

void VoiceRender::dump(const std::filesystem::path& folder, SuiteSettings& settings, RunLoop& loop,
                       VoiceRowModel& model, std::function<void(bool)> completion) {
    std::shared_ptr<QWidget> window(view(settings, loop, model));
    window->move(-4000, -4000);
    window->show();
    loop.after(std::chrono::milliseconds(kDelayMs),
               [window, folder, completion = std::move(completion)]() mutable {
                   bool written = false;
                   if (window->layout())
                       window->layout()->activate();
                   QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
                   if (!image.isNull()) {
                       image.fill(renderGround());
                       {
                           const TextFit::Reading reading(std::filesystem::path(fileName).stem().string());
                           window->render(&image);
                       }
                       const auto file = folder / fileName;
                       written = writePicture(image, file);
                       if (!written)
                           std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
                   }
                   window->hide();
                   window.reset();
                   if (auto done = std::move(completion))
                       done(written);
               });
}

bool VoiceRender::dumpNow(const std::filesystem::path& folder) {
    FeatureHub* hub = FeatureHub::shared();
    if (!hub)
        return false;
    QEventLoop wait;
    std::optional<bool> result;
    dump(folder, hub->settings, hub->loop(), VoiceRowModel::shared(),
         [&wait, &result](bool written) {
             result = written;
             wait.quit();
         });
    if (!result)
        wait.exec();
    return result.value_or(false);
}

} // namespace pelmora
