// SPDX-License-Identifier: MIT
// The voice picture of --dump-panels on virtual time.
#include "voice/VoicePhrases.h"
#include "voice/VoiceRender.h"
#include "voice/VoiceRow.h"

#include "host/ManualRunLoop.h"
#include "spine/SuiteSettings.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace pelmora {
namespace {

std::filesystem::path renderScratch(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                ("pelmora-voice-render-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

class VoiceRenderTest : public testing::Test {
protected:
    ManualRunLoop loop;
    SuiteSettings settings;
    VoiceRowModel model;
};

TEST_F(VoiceRenderTest, WritesThePictureAfterItsDelayAtThePanelsWidthAndCallsBackOnce) {
    const auto folder = renderScratch("once");
    {
        std::ofstream stale(folder / VoiceRender::fileName);
        stale << "an older dump";
    }
    int calls = 0;
    bool written = false;
    VoiceRender::dump(folder, settings, loop, model, [&](bool ok) {
        ++calls;
        written = ok;
    });
    loop.advance(std::chrono::milliseconds(VoiceRender::kDelayMs - 1));
    EXPECT_EQ(calls, 0);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(written);
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(calls, 1);
    const QImage picture(QString::fromStdString((folder / VoiceRender::fileName).string()));
    ASSERT_FALSE(picture.isNull()) << "the older file was replaced";
    EXPECT_EQ(picture.width(), 400);
    std::unique_ptr<QWidget> view(VoiceRender::view(settings, loop, model));
    EXPECT_EQ(picture.height(), view->height());
    EXPECT_GT(picture.height(), 5 * 40 + 28);
    // The ground in a corner, inside the padding.
    const QColor ground = picture.pixelColor(3, 3);
    EXPECT_NEAR(ground.redF(), 0.11, 0.01);
    EXPECT_NEAR(ground.greenF(), 0.105, 0.01);
    EXPECT_NEAR(ground.blueF(), 0.1, 0.01);
    std::filesystem::remove_all(folder);
}

TEST_F(VoiceRenderTest, AFolderThatCannotBeWrittenStillEndsTheDumpOnce) {
    const auto folder = renderScratch("gone") / "missing";
    int calls = 0;
    bool written = true;
    VoiceRender::dump(folder, settings, loop, model, [&](bool ok) {
        ++calls;
        written = ok;
    });
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(VoiceRenderTest, TheSamplesWalkThePackStatesAndTheFailedOneSpeaksTheAppsLanguage) {
    const Language before = currentLanguage();
    setCurrentLanguage(Language::fr);
    model.packState = [] { return VoicePack::State::of(VoicePack::State::Kind::missing); };
    std::unique_ptr<QWidget> view(VoiceRender::view(settings, loop, model));
    std::vector<OwnVoiceRow::Trailing> trailing;
    QString last;
    int rows = 0;
    for (auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        rows += dynamic_cast<VoiceRow*>(child) ? 1 : 0;
        auto* own = dynamic_cast<OwnVoiceRow*>(child);
        if (!own)
            continue;
        trailing.push_back(own->trailing());
        last = own->statusText();
    }
    setCurrentLanguage(before);
    using T = OwnVoiceRow::Trailing;
    EXPECT_EQ(trailing,
              (std::vector<T>{T::download, T::progress, T::spinner, T::check, T::download}));
    EXPECT_EQ(last.toStdString(), VoicePackPhrases::offline.fr());
    EXPECT_EQ(rows, 1);
}

// Where the own voice cannot run, the row says it is not available here, and the picture offers
// none of its downloads.
TEST_F(VoiceRenderTest, WithoutAModelRunnerThePictureOffersNoDownload) {
    model.packState = [] { return VoicePack::State::of(VoicePack::State::Kind::unsupported); };
    std::unique_ptr<QWidget> view(VoiceRender::view(settings, loop, model));
    int own = 0;
    int rows = 0;
    // The rows have no meta-object of their own: found among the widgets by their types.
    for (const QWidget* child : view->findChildren<QWidget*>()) {
        own += dynamic_cast<const OwnVoiceRow*>(child) ? 1 : 0;
        rows += dynamic_cast<const VoiceRow*>(child) ? 1 : 0;
    }
    EXPECT_EQ(own, 0);
    EXPECT_EQ(rows, 1);
}

} // namespace
} // namespace pelmora
