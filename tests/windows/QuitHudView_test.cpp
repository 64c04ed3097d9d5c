// SPDX-License-Identifier: MIT
#include "windows/QuitHudView.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/Palette.h"
#include "spine/Language.h"
#include "windows/DockPreviewView.h"
#include "windows/WindowPhrases.h"
#include "windows/WindowsSuite.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

struct NoHud final : QuitHudSurface {
    int fadeOuts = 0;
    void present(const Rect&, bool) override {}
    void fadeOut(double) override { ++fadeOuts; }
    Rect screenFrame() override { return Rect(0, 0, 1440, 900); }
};

// How many pixels of the picture are close to the colour.
int pixelsLike(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
                std::abs(c.blue() - colour.blue()) < 30)
                ++n;
        }
    return n;
}

TEST(QuitHud, TheRingFillsWithTheHoldAndStaysFullUntilThePanelGoes) {
    ManualRunLoop loop;
    NoHud* surface = nullptr;
    QuitHud hud(loop, [&](const QuitHud::State&) {
        auto s = std::make_unique<NoHud>();
        surface = s.get();
        return s;
    });
    hud.complete();
    hud.hide();
    EXPECT_EQ(surface->fadeOuts, 0) << "nothing to fade before any showing";
    hud.show("Editor", {}, QuitHud::Mode::holding(0.65));
    QuitHudView view(loop, hud.state());
    loop.advance(217ms);
    EXPECT_NEAR(QuitHud::progress(hud.state(), loop.now()), 1.0 / 3, 0.01);
    const int third = pixelsLike(view.picture(), Palette::danger());
    loop.advance(433ms);
    EXPECT_DOUBLE_EQ(QuitHud::progress(hud.state(), loop.now()), 1.0);
    const int full = pixelsLike(view.picture(), Palette::danger());
    EXPECT_GT(third, 0);
    EXPECT_GT(full, 2 * third);
    hud.complete();
    loop.advance(240ms);
    EXPECT_EQ(surface->fadeOuts, 0);
    EXPECT_DOUBLE_EQ(QuitHud::progress(hud.state(), loop.now()), 1.0);
    loop.advance(10ms);
    EXPECT_EQ(surface->fadeOuts, 1);
    // The press-again panel goes 1.1 s after the last showing.
    hud.show("Editor", {}, QuitHud::Mode::again());
    loop.advance(1s);
    hud.show("Viewer", {}, QuitHud::Mode::again());
    loop.advance(1s);
    EXPECT_EQ(surface->fadeOuts, 1);
    loop.advance(100ms);
    EXPECT_EQ(surface->fadeOuts, 2);
    EXPECT_EQ(pixelsLike(view.picture(), Palette::danger()), 0) << "no ring in press-again mode";
    EXPECT_EQ(QuitHud::frameOn(Rect(0, 40, 1440, 860)), Rect(540, 40 + 0.16 * 860, 360, 76));
}

TEST(QuitHud, TheTextsComeInTheFourLanguages) {
    const std::pair<Language, std::vector<std::string>> cases[] = {
        {Language::en, {"Hold to quit", "Press again to quit", "Quit after its last window closed"}},
        {Language::ru, {"Удерживайте, чтобы выйти", "Нажмите ещё раз для выхода", "Закрыто вместе с последним окном"}},
        {Language::uk, {"Утримуйте, щоб вийти", "Натисніть ще раз для виходу", "Закрито разом з останнім вікном"}},
        {Language::fr, {"Maintenez pour quitter", "Appuyez encore pour quitter", "Quitté avec sa dernière fenêtre"}},
    };
    ManualRunLoop loop;
    QuitHud hud(loop, [](const QuitHud::State&) { return std::make_unique<NoHud>(); });
    QuitHudView view(loop, hud.state());
    std::vector<QImage> pictures;
    for (const auto& [language, texts] : cases) {
        setCurrentLanguage(language);
        EXPECT_EQ(WindowPhrases::holdToQuit.text(), texts[0]);
        EXPECT_EQ(WindowPhrases::pressAgain.text(), texts[1]);
        EXPECT_EQ(WindowPhrases::quitAfterClose.text(), texts[2]);
        hud.show("Editor", {}, QuitHud::Mode::again());
        pictures.push_back(view.picture());
    }
    setCurrentLanguage(Language::en);
    EXPECT_EQ(pictures[0].size(), QSize(720, 152));
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[0]) << "each language draws its own text";
}

TEST(DockPreviewView, AWindowWithoutAPictureShowsTheWellAndOneWithAPictureShowsIt) {
    DockPreviewModel model;
    model.appName = "Editor";
    model.tile = Size{236, 168};
    WindowEntry e;
    e.id = "w5";
    e.windowID = 5;
    e.title = "notes.md";
    model.entries = {e};
    DockPreviewView view(model, nullptr, nullptr);
    view.resize(236 + 24, 168 + 54);
    const QImage empty = view.picture();
    QImage red(200, 120, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    model.thumbnails[5] = red;
    const QImage shown = view.picture();
    EXPECT_EQ(pixelsLike(empty, QColor(220, 20, 20)), 0);
    EXPECT_GT(pixelsLike(shown, QColor(220, 20, 20)), 200 * 100);
}

TEST(WindowsDump, TheQuitPanelAndTheDockPreviewAreWritten) {
    const auto folder = std::filesystem::temp_directory_path() / ("window-tweaks-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WindowsSuite::dumpTweaks(folder));
    const QImage hud(QString::fromStdString((folder / "panels-quit-hud.png").string()));
    const QImage dock(QString::fromStdString((folder / "panels-dock-preview.png").string()));
    EXPECT_EQ(hud.size(), QSize(720, 152));
    EXPECT_EQ(dock.width(), 2 * ((236 + 8) * 3 - 8 + 24));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(WindowsSuite::dumpTweaks("/nonexistent/folder"));
}

} // namespace
} // namespace pelmora
