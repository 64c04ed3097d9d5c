// SPDX-License-Identifier: MIT
#include "windows/SwitcherView.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "spine/Language.h"
#include "windows/WindowsSuite.h"

#include <QMouseEvent>
#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace pelmora {
namespace {

WindowEntry entry(std::string id, std::string app, std::string title, std::optional<std::uint32_t> number) {
    WindowEntry e;
    e.id = std::move(id);
    e.appName = std::move(app);
    e.title = std::move(title);
    e.windowID = number;
    if (number)
        e.element = std::make_shared<AXElementData>();
    return e;
}

struct SwitcherViewTest : ::testing::Test {
    ManualRunLoop loop;
    SwitcherModel model;
    std::vector<int> picks, hovers;
    SwitcherView view{loop, model, [this](int i) { picks.push_back(i); }, [this](int i) { hovers.push_back(i); }};

    SwitcherViewTest() {
        model.entries = {entry("w1", "Terminal", "shell", 1), entry("w2", "Editor", "", 2),
                         entry("w3", "Viewer", "minimised", 3), entry("a4", "Calculator", "", std::nullopt)};
        model.entries[2].minimized = true;
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        model.thumbnails[1] = picture;
        model.loading = false;
        model.tile = Size{228, 176};
        model.columns = 4;
        model.selection = 1;
        view.resize(238 * 4 - 10 + 36, 176 + 36 + 26);
    }
    ~SwitcherViewTest() override { setCurrentLanguage(Language::en); }
};

TEST_F(SwitcherViewTest, DrawsTilesWithPicturesGlyphsAndTheSelectionWithoutFallbacks) {
    Symbols::clearFallbacks();
    const QImage image = view.picture();
    ASSERT_EQ(image.size(), view.size() * 2);
    EXPECT_TRUE(Symbols::fallbacks().empty());
    // The first tile's picture is the window's own, in red, in the middle of its box.
    const QRectF first = view.tileRect(0);
    const QColor middle = image.pixelColor((first.center() * 2).toPoint() - QPoint(0, 40));
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 80);
    // Only the selected tile has a lit background beside its picture box.
    const auto edge = [&](int i) { return image.pixelColor(((view.tileRect(i).topLeft() + QPointF(4, 88)) * 2).toPoint()); };
    EXPECT_GT(edge(1).alpha(), 0);
    EXPECT_EQ(edge(0).alpha(), 0);
    EXPECT_EQ(edge(3).alpha(), 0);
    // Tiles sit in one row, 10 points apart.
    EXPECT_DOUBLE_EQ(view.tileRect(1).left() - view.tileRect(0).right(), 10);
    EXPECT_DOUBLE_EQ(view.tileRect(0).top(), view.tileRect(3).top());
    EXPECT_TRUE(view.tileRect(4).isEmpty());
}

TEST_F(SwitcherViewTest, TheHintLineSpeaksEachLanguage) {
    const std::map<Language, std::vector<std::string>> labels = {
        {Language::en, {"next", "close", "minimize", "hide", "quit", "Cancel"}},
        {Language::ru, {"дальше", "закрыть", "свернуть", "скрыть", "выйти", "Отмена"}},
        {Language::uk, {"далі", "закрити", "згорнути", "сховати", "вийти", "Скасувати"}},
        {Language::fr, {"suivant", "fermer", "réduire", "masquer", "quitter", "Annuler"}},
    };
    QImage english;
    for (const auto& [language, want] : labels) {
        setCurrentLanguage(language);
        std::vector<std::string> caps, got;
        for (const auto& [cap, label] : SwitcherView::hints()) {
            caps.push_back(cap);
            got.push_back(label);
        }
        EXPECT_EQ(caps, std::vector<std::string>({"Tab", "W", "M", "H", "Q", "Esc"}));
        EXPECT_EQ(got, want);
        const QImage image = view.picture();
        if (language == Language::en)
            english = image;
        else
            EXPECT_NE(image, english); // the hint line is redrawn in the language
    }
}

// However narrow the switcher (one window) and however long the language, the hint line stays
// inside the panel: no hint runs past either edge.
TEST_F(SwitcherViewTest, TheHintLineFitsTheSwitcherInEachLanguage) {
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr})
        for (const int width : {300, 420, 238 * 4 - 10 + 36}) {
            setCurrentLanguage(language);
            view.resize(width, 176 + 36 + 26);
            TextFit::clearReported();
            {
                TextFit::Reading reading("switcher");
                view.picture();
            }
            std::string cuts;
            for (const std::string& cut : TextFit::reported())
                cuts += cut + "\n";
            EXPECT_TRUE(cuts.empty()) << rawValue(language) << " at " << width << ":\n" << cuts;
            TextFit::clearReported();
        }
}

TEST_F(SwitcherViewTest, WhileLoadingOnlyTheSpinnerTitleAndHintsShow) {
    model.loading = true;
    model.onlyApp = "Terminal";
    view.resize(300, 150);
    view.refresh();
    EXPECT_TRUE(view.tileRect(0).isEmpty());
    EXPECT_FALSE(view.picture().isNull());
}

TEST_F(SwitcherViewTest, AClickPicksATileAndEnteringOneReportsIt) {
    view.picture();
    const QPointF at = view.tileRect(2).center();
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(hovers, std::vector<int>({2}));
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(picks, std::vector<int>({2}));
}

TEST(SwitcherDump, WritesThePanelPicture) {
    const auto folder = std::filesystem::temp_directory_path() / ("switcher-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Symbols::clearFallbacks();
    ASSERT_TRUE(WindowsSuite::dump(folder));
    const QImage image(QString::fromStdString((folder / "panels-switcher.png").string()));
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(Symbols::fallbacks().empty());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace pelmora
