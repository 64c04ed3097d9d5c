// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"

#include "panes/About.h"
#include "panes/Acknowledgements.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace pelmora;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window, &event);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct AboutWindows : testing::Test {
    ~AboutWindows() override {
        for (QWidget* w : {About::shared().window(), About::shared().thanks()})
            if (w)
                w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST(Acknowledgements, TheWorksAreListedOnceEachWithAnHttpsPage) {
    const auto works = Acknowledgements::all();
    std::vector<std::string> names;
    for (const auto& work : works) {
        names.push_back(work.name);
        EXPECT_TRUE(work.link.starts_with("https://")) << work.name;
        EXPECT_FALSE(work.role.en().empty());
        EXPECT_FALSE(work.role.fr().empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LRCLIB", "ExchangeRate-API", "Qwen3 4B Instruct", "llama.cpp"}));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(Acknowledgements, TheMitNoticeHoldsTheMitWorksAloneThenThePermission) {
    const auto notice = lines(Acknowledgements::mitNotice());
    ASSERT_GE(notice.size(), 3u);
    // One copyright line per MIT work (llama.cpp), a blank line, the permission text.
    EXPECT_EQ(notice[0], "Copyright © The ggml authors");
    EXPECT_EQ(notice[1], "");
    EXPECT_TRUE(notice[2].starts_with("Permission is hereby granted, free of charge,"));
    EXPECT_TRUE(Acknowledgements::mitNotice().ends_with("OTHER DEALINGS IN THE SOFTWARE."));
    EXPECT_EQ(std::string(Acknowledgements::mitPermission()).size(), 1022u);
    for (const auto& work : Acknowledgements::all())
        EXPECT_EQ(Acknowledgements::mitNotice().find(work.holder) != std::string::npos, work.mit()) << work.name;
}

TEST(Acknowledgements, TheBuildsListGivesACardPerLibraryAndProgramWithItsLicence) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("acknowledgements-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(file);
        out << R"([{"name":"espeak-ng","kind":"library","licence":"GPL-3.0-or-later","copyright":"2005 Jonathan D",)"
               R"("homepage":"https://github.com/espeak-ng/espeak-ng"},)"
               R"json({"name":"ffmpeg","kind":"program","licence":"GPL-2+ (as Debian builds it)","copyright":"","homepage":""},)json"
               R"({"kind":"library","licence":"MIT"}])";
    }
    const auto works = Acknowledgements::listed(file.string());
    std::filesystem::remove(file);
    ASSERT_EQ(works.size(), 2u); // a work without a name is left out
    EXPECT_EQ(works[0].name, "espeak-ng");
    EXPECT_EQ(works[0].licenseName, std::optional<std::string>("GPL-3.0-or-later"));
    EXPECT_EQ(works[0].role, Acknowledgements::linkedLibrary);
    EXPECT_EQ(works[0].holder, "© 2005 Jonathan D");
    EXPECT_FALSE(works[0].mit());
    EXPECT_EQ(works[1].role, Acknowledgements::outsideProgram);
    EXPECT_EQ(works[1].licenseName, std::optional<std::string>("GPL-2+ (as Debian builds it)"));
    // The card's badge names the licence as the list gives it.
    AcknowledgementCard card(works[0]);
    bool badge = false;
    for (QLabel* label : card.findChildren<QLabel*>())
        badge = badge || label->text() == QStringLiteral("GPL-3.0-or-later");
    EXPECT_TRUE(badge);
    EXPECT_TRUE(Acknowledgements::listed("/nonexistent/acknowledgements.json").empty());
}

TEST(Acknowledgements, MitMeansTheSameTextInEveryLanguage) {
    Acknowledgement work{"x", Acknowledgements::webService, Acknowledgements::mitLicense, "h", "https://x"};
    EXPECT_TRUE(work.mit());
    work.license = Phrase{"MIT License", "MIT", "Ліцензія MIT", "Licence MIT"};
    EXPECT_FALSE(work.mit());
}

TEST(AboutTexts, VersionYearsAndLegalText) {
    test::CurrentLanguage english(Language::en);
    EXPECT_EQ(About::versionLine("1.8.2", "41"), "1.8.2 (41)");
    EXPECT_EQ(About::versionLine("1.8.2", ""), "1.8.2");
    EXPECT_EQ(About::versionLine("", ""), "0");
    EXPECT_EQ(AboutPhrases::version(About::versionLine("1.8.2", "41")), "Version 1.8.2 (41)");
    EXPECT_EQ(AboutPhrases::years(2026), "2026");
    EXPECT_EQ(AboutPhrases::years(2027), "2026–2027");
    EXPECT_EQ(AboutPhrases::legal(2026).find("2026–"), std::string::npos);
    EXPECT_NE(AboutPhrases::legal(2028).find("© 2026–2028 The PELMORA developers"), std::string::npos);
    EXPECT_NE(AboutPhrases::legal(2026).find("MIT License"), std::string::npos);
    EXPECT_NE(AboutPhrases::legal(2026).find("GNU GPL, version 3 or later"), std::string::npos);
    test::CurrentLanguage russian(Language::ru);
    EXPECT_EQ(AboutPhrases::version("2.0"), "Версия 2.0");
    EXPECT_EQ(std::string(AboutPhrases::thanksTitle.text()), "Благодарности");
    EXPECT_EQ(std::string(Acknowledgements::apacheLicense.text()), "Лицензия Apache 2.0");
}

TEST(MakerMark, TwoHalvesSplitByANarrowGap) {
    const QPainterPath mark = MakerMark::path(QRectF(0, 0, 175.3, 100));
    EXPECT_TRUE(mark.contains(QPointF(40, 50)));
    EXPECT_TRUE(mark.contains(QPointF(130, 50)));
    EXPECT_FALSE(mark.contains(QPointF(87.6, 50)));
    EXPECT_FALSE(mark.contains(QPointF(2, 2)));
    EXPECT_NEAR(mark.boundingRect().width(), 175.3, 0.01);
}

TEST_F(AboutWindows, OneWindowOfEachKindAndEscapeOrCtrlWCloseIt) {
    About& about = About::shared();
    about.show();
    QWidget* window = about.window();
    ASSERT_TRUE(window);
    about.show();
    EXPECT_EQ(about.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(600, 332));
    // Ctrl with Shift or Alt is not the closing key.
    press(window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    press(window, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(about.window(), window);
    press(window, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(about.window());

    about.show();
    ASSERT_TRUE(about.window());
    // The button opens the acknowledgements; closing About leaves them open.
    auto* button = about.window()->findChild<QAbstractButton*>("acknowledgements");
    ASSERT_TRUE(button);
    button->click();
    QWidget* thanks = about.thanks();
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->size(), QSize(520, 600));
    about.showAcknowledgements();
    EXPECT_EQ(about.thanks(), thanks);
    press(about.window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(about.window());
    EXPECT_EQ(about.thanks(), thanks);
    press(thanks, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(about.thanks());
}

TEST_F(AboutWindows, ANewWindowSpeaksTheLanguageOfItsMoment) {
    test::CurrentLanguage french(Language::fr);
    About::shared().show();
    QWidget* window = About::shared().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "À propos de PELMORA");
    auto* version = window->findChild<QLabel*>("version");
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->text().startsWith("Version "));
    auto* button = window->findChild<QAbstractButton*>("acknowledgements");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(About::shared().thanks()->windowTitle(), "Remerciements");
}

TEST(AboutView, ReducedMotionDrawsTheFinalStateAtOnce) {
    AboutView still([] {}, true);
    still.show();
    EXPECT_TRUE(still.shown());
    EXPECT_EQ(still.details()->pos(), QPoint(240, 0));
    EXPECT_EQ(still.icon()->sweep(), -1);
    AboutView moving([] {}, false);
    EXPECT_EQ(moving.details()->pos(), QPoint(240, 6));
}

TEST(AboutRender, WritesBothPagesAndCallsItsCompletionOnce) {
    const auto folder = std::filesystem::temp_directory_path() / ("pelmora-about-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int calls = 0;
    bool all = false;
    AboutRender::dump(folder, [&](bool written) {
        ++calls;
        all = written;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(AboutRender::dumpNow(folder));
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(all);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"panels-about.png", "panels-acknowledgements.png"}));
    const QImage about(QString::fromStdString((folder / "panels-about.png").string()));
    EXPECT_EQ(about.size(), QSize(1200, 664));
    // The maker's orange in the mark at (240, 56) + its middle, at twice the pixels.
    const QColor orange = about.pixelColor(2 * (240 + 10), 2 * (56 + 11));
    EXPECT_GT(orange.red(), 200);
    EXPECT_LT(orange.blue(), 60);
    // The dark ground in the corner.
    EXPECT_LT(about.pixelColor(2, 660).red(), 40);
    EXPECT_EQ(QImage(QString::fromStdString((folder / "panels-acknowledgements.png").string())).size(), QSize(1040, 1200));
    std::filesystem::remove_all(folder);
}
