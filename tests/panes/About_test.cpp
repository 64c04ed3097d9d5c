// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"

#include "panes/About.h"
#include "panes/Acknowledgements.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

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

// Every label of a card lies within it and has the room its whole text needs.
static void expectWhole(const AcknowledgementCard& card) {
    SCOPED_TRACE(card.item().name);
    for (const QLabel* label : card.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect box(label->mapTo(&card, QPoint(0, 0)), label->size());
        EXPECT_GE(box.left(), 0);
        EXPECT_LE(box.right(), card.width() - 1);
        EXPECT_LE(box.bottom(), card.height() - 1);
        if (label->wordWrap()) {
            EXPECT_GE(box.height(), label->heightForWidth(box.width()));
        } else if (!label->text().isEmpty()) {
            EXPECT_GE(box.width(), label->sizeHint().width());
        }
    }
}

TEST(Acknowledgements, EveryCardIsWholeAtTheWindowsWidth) {
    // A licence of many parts and a long name, in a column as wide as the window gives its cards.
    Acknowledgement long_{"a-library-with-a-rather-long-source-package-name", Acknowledgements::linkedLibrary,
                          Acknowledgements::mitLicense, "© 2026 Someone", "https://example.org"};
    long_.licenseName = "LGPL-2+ and LGPL-2.1+ and FSFULLR and CC0-1.0 and Janik-permissive and Iconv-PD and "
                        "Mingw-PD and Old-GLib-Tests-permissive";
    Acknowledgement short_{"zlib", Acknowledgements::linkedLibrary, Acknowledgements::mitLicense, "© 1995 J", "https://z"};
    short_.licenseName = "Zlib";
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setFixedSize(AcknowledgementsView::kWidth - 2 * 28, AcknowledgementsView::kHeight);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* longCard = new AcknowledgementCard(long_);
    auto* shortCard = new AcknowledgementCard(short_);
    layout->addWidget(longCard);
    layout->addWidget(shortCard);
    layout->addStretch(1);
    area.setWidget(column);
    area.show();
    QApplication::processEvents();
    EXPECT_LE(longCard->width(), area.viewport()->width());
    expectWhole(*longCard);
    expectWhole(*shortCard);
    // A short licence keeps to one line at the right.
    const QLabel* badge = shortCard->findChild<QLabel*>(QStringLiteral("licence"));
    ASSERT_TRUE(badge);
    EXPECT_GT(badge->mapTo(shortCard, QPoint(0, 0)).x(), shortCard->width() / 2);

    // The window itself: no card is wider than what its scroll area shows.
    AcknowledgementsView view;
    view.show();
    QApplication::processEvents();
    const auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("acknowledgementsScroll"));
    ASSERT_TRUE(scroll);
    // The card has no meta-object of its own: found among the widgets by its type.
    std::vector<const AcknowledgementCard*> cards;
    for (const QWidget* widget : view.findChildren<QWidget*>())
        if (const auto* card = dynamic_cast<const AcknowledgementCard*>(widget))
            cards.push_back(card);
    ASSERT_FALSE(cards.empty());
    for (const AcknowledgementCard* card : cards) {
        const int right = card->mapTo(&view, QPoint(card->width(), 0)).x();
        const int shown = scroll->viewport()->mapTo(&view, QPoint(scroll->viewport()->width(), 0)).x();
        EXPECT_LE(right, shown) << card->item().name;
        expectWhole(*card);
    }
}

// A badge's text stays on one line inside its pill, in every language: the pill is as wide as
// its text, and a licence of many parts is a badge per part, going on to the next line between
// badges.
TEST(Acknowledgements, EachBadgeIsOneLineInsideItsPill) {
    const auto oneLine = [](const QLabel* badge, const QWidget* card) {
        SCOPED_TRACE(badge->text().toStdString());
        const QFontMetrics metrics(badge->font());
        const QMargins margins = badge->contentsMargins();
        EXPECT_FALSE(badge->text().contains('\n'));
        EXPECT_LE(badge->height(), metrics.height() + margins.top() + margins.bottom() + 1);
        EXPECT_GE(badge->width(), metrics.horizontalAdvance(badge->text()) + margins.left() + margins.right());
        const QRect box(badge->mapTo(card, QPoint(0, 0)), badge->size());
        EXPECT_GE(box.left(), 0);
        EXPECT_LE(box.right(), card->width() - 1);
    };
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        test::CurrentLanguage current(language);
        AcknowledgementsView view;
        view.show();
        QApplication::processEvents();
        int badges = 0;
        for (const QWidget* widget : view.findChildren<QWidget*>())
            if (const auto* card = dynamic_cast<const AcknowledgementCard*>(widget))
                for (const QLabel* badge : card->findChildren<QLabel*>(QStringLiteral("licence"))) {
                    oneLine(badge, card);
                    ++badges;
                }
        EXPECT_GT(badges, 0);
    }
    Acknowledgement many{"glib", Acknowledgements::linkedLibrary, Acknowledgements::mitLicense, "© G", "https://g"};
    many.licenseName = "GPL-2+ or AFL-2.1, and Expat and Tcl-BSDish and LGPL-3.0+ with special exception granted by "
                       "copyright holders";
    QWidget column;
    column.setFixedWidth(AcknowledgementsView::kWidth - 2 * 28);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new AcknowledgementCard(many);
    layout->addWidget(card);
    column.show();
    QApplication::processEvents();
    QStringList parts;
    for (const QLabel* badge : card->findChildren<QLabel*>(QStringLiteral("licence"))) {
        oneLine(badge, card);
        parts << badge->text();
    }
    EXPECT_EQ(parts, (QStringList{"GPL-2+ or AFL-2.1", "Expat", "Tcl-BSDish",
                                  "LGPL-3.0+ with special exception granted by copyright holders"}));
}

// One licence longer than the card's row (the window's fonts run wider on some screens): its
// badge takes more lines, never more width than the card.
TEST(Acknowledgements, ALicenceLongerThanTheRowWrapsInsideTheCard) {
    Acknowledgement work{"pcre2", Acknowledgements::linkedLibrary, Acknowledgements::mitLicense,
                         "1997-2022 University of Cambridge.", "https://pcre.org/"};
    work.licenseName = "BSD-3-clause-Cambridge with BINARY LIBRARY-LIKE PACKAGES exception";
    QWidget column;
    column.setFixedWidth(360);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new AcknowledgementCard(work);
    layout->addWidget(card);
    column.show();
    QApplication::processEvents();
    EXPECT_LE(card->minimumSizeHint().width(), column.width());
    expectWhole(*card);
    const QLabel* badge = card->findChild<QLabel*>(QStringLiteral("licence"));
    ASSERT_TRUE(badge);
    EXPECT_GT(badge->height(), 2 * badge->fontMetrics().height()) << "on more lines";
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
    // The one licence statement LICENSE makes, in every language: the program as built is GPL-3
    // only, and the engine's code is MIT like the rest of the sources, with no rights withheld.
    struct Case {
        Language language;
        const char* gpl;
        const char* engine;
        const char* withheld;
    };
    for (const Case& c : {Case{Language::en, "GNU GPL, version 3 only.", "engine’s code is open source under the MIT License", "rights reserved"},
                          Case{Language::ru, "GNU GPL только версии 3.", "Код движка открыт по лицензии MIT", "права защищены"},
                          Case{Language::uk, "лише за GNU GPL версії 3.", "Код рушія відкритий за ліцензією MIT", "права захищено"},
                          Case{Language::fr, "GNU GPL, version 3 uniquement.", "Le code du moteur est libre, sous licence MIT", "droits réservés"}}) {
        test::CurrentLanguage language(c.language);
        const std::string legal = AboutPhrases::legal(2026);
        EXPECT_NE(legal.find(c.gpl), std::string::npos) << legal;
        EXPECT_NE(legal.find(c.engine), std::string::npos) << legal;
        EXPECT_EQ(legal.find(c.withheld), std::string::npos) << legal;
    }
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
