// SPDX-License-Identifier: MIT
// Cut texts found in a drawn view: a label too narrow or too short for its text, a text pushed
// past its parent's edge; and none where a text fits, wraps or ends in an ellipsis.
#include "platform/kit/CardSurface.h"
#include "platform/kit/ElidedLabel.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/KitStyle.h"
#include "platform/kit/TextFit.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QToolButton>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
namespace {

const QString kLongText = QStringLiteral("Un fichier arrive dans un dossier · Téléchargements → 4 étapes");

struct FitCase {
    const char* name;
    // Builds the view under the 500 × 200 root; true when a cut is to be found.
    std::function<void(QWidget& root)> build;
    bool cut;
};

TEST(TextFit, ReadsEachTextAgainstItsBox) {
    const FitCase cases[] = {
        {"one line narrower than its text",
         [](QWidget& root) { (new QLabel(kLongText, &root))->setGeometry(0, 0, 120, 30); }, true},
        {"one line wide enough", [](QWidget& root) { (new QLabel(kLongText, &root))->setGeometry(0, 0, 480, 30); }, false},
        {"wrapped in room for its lines",
         [](QWidget& root) {
             auto* l = new QLabel(kLongText, &root);
             l->setWordWrap(true);
             l->setGeometry(0, 0, 120, l->heightForWidth(120));
         },
         false},
        {"wrapped but one line high",
         [](QWidget& root) {
             auto* l = new QLabel(kLongText, &root);
             l->setWordWrap(true);
             l->setGeometry(0, 0, 120, l->fontMetrics().height());
         },
         true},
        {"shortened with an ellipsis", [](QWidget& root) { (new ElidedLabel(kLongText, &root))->setGeometry(0, 0, 120, 30); },
         false},
        // Its whole text in its tooltip, as a shortened label keeps it.
        {"shortened inside a word",
         [](QWidget& root) {
             auto* l = new QLabel(QStringLiteral("Un fichier arr…"), &root);
             l->setToolTip(kLongText);
             l->setGeometry(0, 0, 480, 30);
         },
         true},
        {"pushed past its parent's right edge",
         [](QWidget& root) {
             auto* card = new QWidget(&root);
             card->setGeometry(0, 0, 200, 60);
             (new QLabel(QStringLiteral("Options"), card))->setGeometry(170, 0, 100, 30);
         },
         true},
        {"hidden", [](QWidget& root) { (new QLabel(kLongText, &root))->setGeometry(0, 0, 120, 30); root.findChild<QLabel*>()->hide(); },
         false},
        {"below the fold of a scroll area",
         [](QWidget& root) {
             auto* area = new QScrollArea(&root);
             area->setGeometry(0, 0, 300, 100);
             auto* content = new QWidget;
             content->resize(280, 400);
             (new QLabel(QStringLiteral("Fan 2"), content))->setGeometry(0, 80, 200, 40);
             area->setWidget(content);
         },
         false},
        {"across the lower edge of a scroll area that draws no bars",
         [](QWidget& root) {
             auto* area = new QScrollArea(&root);
             area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setGeometry(0, 0, 300, 100);
             auto* content = new QWidget;
             content->resize(280, 400);
             (new QLabel(QStringLiteral("Fan 2"), content))->setGeometry(0, 80, 200, 40);
             area->setWidget(content);
         },
         false},
        {"past the right edge of a scroll area that never scrolls sideways",
         [](QWidget& root) {
             auto* area = new QScrollArea(&root);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setGeometry(0, 0, 300, 100);
             auto* content = new QWidget;
             content->resize(500, 400);
             (new QLabel(QStringLiteral("Fan 2"), content))->setGeometry(270, 10, 100, 30);
             area->setWidget(content);
         },
         true},
        {"wrapped in a card narrower than the text would like",
         [](QWidget& root) {
             auto* column = new QVBoxLayout(&root);
             auto* words = new QWidget;
             auto* inside = new QVBoxLayout(words);
             inside->setContentsMargins(0, 0, 0, 0);
             auto* l = new QLabel(kLongText + " " + kLongText);
             l->setWordWrap(true);
             inside->addWidget(l);
             auto* card = new CardSurface(words);
             card->fillWidth();
             column->addWidget(card);
             column->addStretch(1);
             root.setFixedWidth(180);
         },
         false},
        {"too narrow below the fold of a scroll area",
         [](QWidget& root) {
             auto* area = new QScrollArea(&root);
             area->setGeometry(0, 0, 300, 100);
             auto* content = new QWidget;
             content->resize(280, 400);
             (new QLabel(kLongText, content))->setGeometry(0, 300, 100, 40);
             area->setWidget(content);
         },
         true},
        // Qt shortens a placeholder at a letter itself: wider than its field, it reads half a word.
        {"an empty field's placeholder wider than the field",
         [](QWidget& root) {
             auto* field = new QLineEdit(&root);
             field->setPlaceholderText(kLongText);
             field->setGeometry(0, 0, 120, 30);
         },
         true},
        {"an empty field's placeholder in room for it",
         [](QWidget& root) {
             auto* field = new QLineEdit(&root);
             field->setPlaceholderText(kLongText);
             field->setGeometry(0, 0, 480, 30);
         },
         false},
        // A style sheet's padding narrows a button's room for its title: Qt clips what runs past it.
        {"a button's title wider than the room its padding leaves",
         [](QWidget& root) {
             auto* button = new QPushButton(QStringLiteral("Sort Downloads"), &root);
             button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 30px; border: none; }"));
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance(button->text()) + 20, 30);
         },
         true},
        {"a button's title in the room its padding leaves",
         [](QWidget& root) {
             auto* button = new QPushButton(QStringLiteral("Sort Downloads"), &root);
             button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 30px; border: none; }"));
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance(button->text()) + 70, 30);
         },
         false},
        {"a long placeholder behind the text typed",
         [](QWidget& root) {
             auto* field = new QLineEdit(QStringLiteral("Fan"), &root);
             field->setPlaceholderText(kLongText);
             field->setGeometry(0, 0, 120, 30);
         },
         false},
    };
    for (const FitCase& c : cases) {
        QWidget root;
        root.resize(500, 200);
        c.build(root);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        const auto cuts = TextFit::cuts(&root);
        EXPECT_EQ(!cuts.empty(), c.cut) << c.name << (cuts.empty() ? "" : ": " + cuts.front().describe());
    }
}

// A picture that shows only part of its view (a card drawn into a panel-sized picture): a row
// crossing the picture's lower or right edge is cut there, one wholly inside is not.
TEST(TextFit, ARowCrossingThePicturesEdgeIsCut) {
    struct Case {
        const char* name;
        QRect label; // in the view
        bool cut;
    };
    const Case cases[] = {
        {"inside the picture", QRect(10, 40, 200, 30), false},
        {"across its lower edge", QRect(10, 85, 200, 30), true},
        {"across its right edge", QRect(250, 40, 150, 30), true},
        {"past it whole", QRect(10, 150, 200, 30), false},
    };
    const QRect shown(0, 0, 300, 100);
    for (const Case& c : cases) {
        QWidget root;
        root.resize(500, 300);
        (new QLabel(QStringLiteral("Where the pointer is"), &root))->setGeometry(c.label);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        EXPECT_TRUE(TextFit::cuts(&root).empty()) << c.name << ": the view itself is whole";
        EXPECT_EQ(!TextFit::cuts(&root, shown).empty(), c.cut) << c.name;
        // And a dump reading it so names it.
        TextFit::clearReported();
        QImage drawn(root.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::black);
        TextFit::check(&root, "panels-sample", drawn, Qt::black, shown);
        EXPECT_EQ(!TextFit::reported().empty(), c.cut) << c.name;
        TextFit::clearReported();
    }
}

TEST(TextFit, AnElidedLabelShowsItsWholeTextOnceWideAndTellsItAsATooltipWhileShort) {
    QWidget root;
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.resize(600, 100);
    auto* label = new ElidedLabel(kLongText, &root);
    root.show();
    label->setGeometry(0, 0, 120, 30);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…"))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 120);
    EXPECT_EQ(label->toolTip(), kLongText);
    label->setGeometry(0, 0, label->sizeHint().width(), 30);
    EXPECT_EQ(label->text(), kLongText);
    EXPECT_TRUE(label->toolTip().isEmpty());
    label->setFullText(QStringLiteral("Short"));
    EXPECT_EQ(label->text(), QStringLiteral("Short"));
}

TEST(TextFit, ADumpNamesEachCutWithItsPicture) {
    TextFit::clearReported();
    QWidget root;
    root.resize(300, 200);
    (new QLabel(kLongText, &root))->setGeometry(0, 0, 120, 30);
    TextFit::check(&root, "panels-sample");
    ASSERT_EQ(TextFit::reported().size(), 1u);
    EXPECT_TRUE(TextFit::reported().front().starts_with("panels-sample: QWidget > QLabel: \"Un fichier"))
        << TextFit::reported().front();
    TextFit::clearReported();
    EXPECT_TRUE(TextFit::reported().empty());
}

TEST(TextFit, AnEllipsisInsideAWordIsACutWhereAWholeWordWouldHaveEndedIt) {
    const QString title = QStringLiteral("Lanterns Over the Quiet Harbour (Extended Night Version)");
    struct Case {
        const char* name;
        QString full, shown;
        bool cut;
    };
    const Case cases[] = {
        {"inside a word", title, QStringLiteral("Lanterns Over the Quie…"), true},
        {"after a whole word", title, QStringLiteral("Lanterns Over the…"), false},
        {"whole", title, title, false},
        {"a first word longer than its room", QStringLiteral("Recording2026-12-18.mp4"), QStringLiteral("Recordi…"), false},
        {"at its start", title, QStringLiteral("…Night Version)"), false},
        {"a text whose own ellipsis ends it", QStringLiteral("Open with…"), QStringLiteral("Open with…"), false},
        {"wrapped, inside a word on its last line", QStringLiteral("Say it with nothing to press. Heard here only."),
         QStringLiteral("Say it with\nnothing to press. He…"), true},
        {"another text", title, QStringLiteral("Lanterns Under…"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFit::cutsAWord(c.full, c.shown), c.cut) << c.name;
}

TEST(TextFit, TheKitShortensAfterAWholeWordAndKeepsAClosingBracket) {
    const QFont font;
    const QFontMetricsF metrics(font);
    const QString voice = QStringLiteral("Best: English (Great Britain) · United Kingdom");
    const double wide = metrics.horizontalAdvance(kLongText);
    for (const double width : {wide * 0.3, wide * 0.5, wide * 0.8}) {
        const QString shown = elideText(kLongText, font, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_FALSE(TextFit::cutsAWord(kLongText, shown)) << shown.toStdString();
    }
    EXPECT_EQ(elideText(voice, font, metrics.horizontalAdvance(QStringLiteral("Best: English (Great Britain) · Un…"))),
              QStringLiteral("Best: English (Great Britain)…"));
    // While a picture is read, a shortening that cuts a word is kept under its name.
    TextFit::clearReported();
    {
        TextFit::Reading reading("panels-sample");
        TextFit::shortened(voice, QStringLiteral("Best: English (Great Britain) · Un…"));
        TextFit::shortened(voice, QStringLiteral("Best: English (Great Britain)…"));
    }
    ASSERT_EQ(TextFit::reported().size(), 1u);
    EXPECT_TRUE(TextFit::reported().front().starts_with("panels-sample: \"Best: English (Great Britain) · Un…\""))
        << TextFit::reported().front();
    TextFit::clearReported();
    TextFit::shortened(voice, QStringLiteral("Best: English (Great Britain) · Un…"));
    EXPECT_TRUE(TextFit::reported().empty());
}

TEST(TextFit, WrappedLinesKeepANumberWithItsWordAndAPathOrAHyphenatedNameWhole) {
    const QFont font = KitFont::system(11);
    struct Case {
        QString text;
        QString whole; // must stand on one line
    };
    const Case cases[] = {
        {"Servers are listed in ~/data/mcp-servers.json and start with it.", "~/data/mcp-servers.json"},
        {"Install a voice and choose it with spd-conf today.", "spd-conf"},
        {"A PDF in Downloads goes to Documents → 4 steps", "4 steps"},
        {"У теці з’явився файл · Downloads · pdf → кроків: 4", "кроків: 4"},
    };
    for (const Case& c : cases) {
        // Every width the whole part and every word fit in, so that some of them end a line
        // inside the part.
        double least = textWidth(c.whole, font) + 4;
        for (const QString& word : c.text.split(' '))
            least = std::max(least, textWidth(word, font) + 4);
        for (double width = least; width <= least + 120; width += 3) {
            const QStringList lines = wrapText(c.text, font, width, 0);
            bool found = false;
            for (const QString& line : lines) {
                EXPECT_FALSE(line.contains(QChar(0x2060)) || line.contains(QChar(0x00A0))) << line.toStdString();
                found = found || line.contains(c.whole);
            }
            EXPECT_TRUE(found) << c.whole.toStdString() << " split at " << width << ": " << lines.join(" / ").toStdString();
            EXPECT_EQ(lines.join(' ').toStdString(), c.text.toStdString());
        }
    }
}

TEST(TextFit, APlatePaintedOverPartOfATextIsAnOverlapUnlessItsShadeHidesTheRest) {
    const QRectF plate(100, 100, 300, 30);
    struct Case {
        const char* name;
        QRectF box;
        double shade;
        bool overlap;
    };
    const Case cases[] = {
        {"clear of the plate", QRectF(100, 140, 60, 15), 0, false},
        {"its top half under the plate", QRectF(150, 122, 60, 15), 0, true},
        {"under the plate whole", QRectF(150, 105, 60, 15), 0, false},
        {"its top half under the plate, the rest in its shade", QRectF(150, 122, 60, 15), 16, false},
        {"its top half under the plate, past the shade", QRectF(150, 122, 60, 30), 8, true},
    };
    for (const Case& c : cases) {
        TextFit::clearReported();
        TextFit::paintedUnder("panels-sample", "river.jpg", c.box, plate, c.shade);
        EXPECT_EQ(!TextFit::faults().empty(), c.overlap) << c.name;
    }
    TextFit::clearReported();
}

struct PaintedCase {
    const char* name;
    QRectF box;
    // The painter's clip, when it has one.
    std::optional<QRectF> clip;
    bool elided;
    bool cut;
};

TEST(TextFit, ReadsTheTextsAViewPaintsWhileAPictureIsRead) {
    const QFont font;
    const double wide = QFontMetricsF(font).horizontalAdvance(kLongText);
    const PaintedCase cases[] = {
        {"in a box wide enough", QRectF(0, 0, wide + 4, 30), std::nullopt, false, false},
        {"in a box too narrow", QRectF(0, 0, 120, 30), std::nullopt, false, true},
        {"shortened to its box", QRectF(0, 0, 120, 30), std::nullopt, true, false},
        {"across the clip's right edge", QRectF(0, 0, wide + 4, 30), QRectF(0, 0, wide / 2, 30), false, true},
        {"shortened, but its box past the clip", QRectF(0, 0, 200, 30), QRectF(0, 0, 100, 30), true, true},
        // A painted list that scrolls cuts its rows at its ends only for the moment.
        {"across the clip's lower edge", QRectF(0, 0, wide + 4, 30), QRectF(0, 0, wide + 4, 12), false, false},
        // Shortened so far that only a stub of its first word is left ("Un…", or "…" alone).
        {"shortened to a stub", QRectF(0, 0, 34, 30), std::nullopt, true, true},
        {"shortened to nothing but the ellipsis", QRectF(0, 0, 14, 30), std::nullopt, true, true},
    };
    for (const PaintedCase& c : cases) {
        TextFit::clearReported();
        QImage image(800, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        if (c.clip)
            painter.setClipRect(*c.clip);
        const QString shown = c.elided ? QFontMetricsF(font).elidedText(kLongText, Qt::ElideRight, c.box.width()) : kLongText;
        {
            TextFit::Reading reading("panels-sample");
            TextFit::painted(painter, c.box, shown, font, Qt::AlignLeft | Qt::AlignVCenter);
        }
        EXPECT_EQ(!TextFit::reported().empty(), c.cut)
            << c.name << (TextFit::reported().empty() ? "" : ": " + TextFit::reported().front());
        // With no picture being read, nothing is measured or kept.
        TextFit::clearReported();
        TextFit::painted(painter, c.box, shown, font, Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_TRUE(TextFit::reported().empty()) << c.name;
    }
}

// A view that paints its text across its whole width, as a tally of figures does.
class PaintedLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF box(0, 0, width(), height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, kLongText);
        TextFit::painted(painter, box, kLongText, font(), Qt::AlignLeft | Qt::AlignVCenter);
    }
};

// The view gives its text room enough, but sits wider than its parent: the parent's edge cuts
// it, unless the parent scrolls across.
TEST(TextFit, APaintedTextIsCutByTheParentsItRunsPast) {
    const int wide = int(std::ceil(QFontMetricsF(QFont()).horizontalAdvance(kLongText))) + 8;
    struct Case {
        const char* name;
        int parentWidth;
        bool scrollsAcross;
        bool cut;
    };
    const Case cases[] = {
        {"in a parent as wide", wide + 10, false, false},
        {"in a parent half as wide", wide / 2, false, true},
        {"in a parent that scrolls across", wide / 2, true, false},
    };
    for (const Case& c : cases) {
        TextFit::clearReported();
        QWidget root;
        root.resize(wide + 40, 80);
        QWidget* parent = nullptr;
        if (c.scrollsAcross) {
            auto* area = new QScrollArea(&root);
            area->setGeometry(0, 0, c.parentWidth, 60);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            auto* content = new QWidget;
            content->resize(wide, 30);
            area->setWidget(content);
            parent = content;
        } else {
            parent = new QWidget(&root);
            parent->setGeometry(0, 0, c.parentWidth, 60);
        }
        auto* line = new PaintedLine(parent);
        line->setGeometry(0, 0, wide, 30);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
        {
            TextFit::Reading reading("panels-sample");
            root.render(&image);
        }
        EXPECT_EQ(!TextFit::reported().empty(), c.cut)
            << c.name << (TextFit::reported().empty() ? "" : ": " + TextFit::reported().front());
    }
    TextFit::clearReported();
}

// Two texts laid over each other, a symbol over a text, and a menu button's arrow over its title
// are found; items beside each other, or a text over an item that is not one, are not.
TEST(TextFit, FindsTextsThatAnotherItemCovers) {
    struct OverlapCase {
        const char* name;
        std::function<void(QWidget& root)> build;
        bool overlap;
    };
    const auto label = [](QWidget& root, const QString& text, QRect box) { (new QLabel(text, &root))->setGeometry(box); };
    const OverlapCase cases[] = {
        {"two labels side by side", [&](QWidget& root) { label(root, "Any", {0, 0, 60, 20}); label(root, "Keep", {64, 0, 60, 20}); },
         false},
        {"two labels one over the other",
         [&](QWidget& root) { label(root, "Any", {0, 0, 60, 20}); label(root, "Keep", {30, 4, 60, 20}); }, true},
        {"a symbol over a label",
         [&](QWidget& root) {
             label(root, "Any", {0, 0, 60, 20});
             auto* symbol = new QLabel(&root);
             QPixmap arrow(12, 12);
             arrow.fill(Qt::white);
             symbol->setPixmap(arrow);
             symbol->setGeometry(40, 4, 12, 12);
         },
         true},
        {"a label over a plain panel",
         [&](QWidget& root) {
             (new QWidget(&root))->setGeometry(0, 0, 200, 100);
             label(root, "Any", {10, 10, 60, 20});
         },
         false},
        {"a view painting its own text over another",
         [](QWidget& root) {
             for (QRect box : {QRect(0, 0, 200, 40), QRect(0, 30, 200, 40)}) {
                 auto* note = new QWidget(&root);
                 TextFit::paintsText(*note, "Your face data stays here");
                 note->setGeometry(box);
             }
         },
         true},
        {"views painting their own texts one below the other",
         [](QWidget& root) {
             for (QRect box : {QRect(0, 0, 200, 40), QRect(0, 44, 200, 40)}) {
                 auto* note = new QWidget(&root);
                 TextFit::paintsText(*note, "Your face data stays here");
                 note->setGeometry(box);
             }
         },
         false},
        {"a menu button too narrow for its title and arrow",
         [](QWidget& root) {
             auto* button = new QToolButton(&root);
             button->setText("Any microphone");
             button->setToolButtonStyle(Qt::ToolButtonTextOnly);
             button->setPopupMode(QToolButton::InstantPopup);
             button->setMenu(new QMenu(button));
             button->setGeometry(0, 0, button->fontMetrics().horizontalAdvance("Any microphone") + 2, 24);
         },
         true},
        // A floating menu over a header: its top edge through the subtitle leaves the letters'
        // tops showing; lower down, it covers lines whole in height at its sides.
        {"a floating item whose top edge runs through a line",
         [&](QWidget& root) {
             auto* header = new QWidget(&root);
             header->setGeometry(0, 0, 300, 40);
             label(*header, "The computer sleeps as the system settings say", {0, 20, 280, 17});
             auto* menu = new QWidget(&root);
             TextFit::floatsOver(*menu);
             menu->setGeometry(120, 30, 170, 60);
         },
         true},
        {"a floating item below the line, over a line at its side",
         [&](QWidget& root) {
             label(root, "The computer sleeps as the system settings say", {0, 20, 280, 17});
             label(root, "Closed-lid mode", {0, 60, 200, 20});
             auto* menu = new QWidget(&root);
             TextFit::floatsOver(*menu);
             menu->setGeometry(120, 40, 170, 60);
         },
         false},
        {"a menu button as wide as the kit's style asks",
         [](QWidget& root) {
             static KitStyle style;
             auto* button = new QToolButton(&root);
             button->setStyle(&style);
             button->setText("Any microphone");
             button->setToolButtonStyle(Qt::ToolButtonTextOnly);
             button->setPopupMode(QToolButton::InstantPopup);
             button->setMenu(new QMenu(button));
             button->setGeometry(0, 0, button->sizeHint().width(), 24);
         },
         false},
    };
    for (const OverlapCase& c : cases) {
        QWidget root;
        root.resize(300, 100);
        c.build(root);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        const auto found = TextFit::overlaps(&root);
        EXPECT_EQ(!found.empty(), c.overlap) << c.name << (found.empty() ? "" : ": " + found.front().describe());
    }
}

// A label's colour read against what it is drawn on: light text on the dark ground reads, dark
// text there does not, nor faint grey; a large title needs less.
TEST(TextFit, FindsTextTooFaintOnWhatLiesUnderIt) {
    struct FaintCase {
        const char* name;
        QColor text;
        double points;
        bool bold;
        bool faint;
    };
    const FaintCase cases[] = {
        {"light text", QColor(246, 245, 240), 12, false, false},
        {"half white", QColor::fromRgbF(1, 1, 1, 0.5), 12, false, false},
        {"near black", QColor(20, 20, 22), 12, false, true},
        {"dim grey", QColor(80, 80, 84), 12, false, true},
        {"the same grey, large and bold", QColor(110, 110, 114), 20, true, false},
        {"the same grey at body size", QColor(110, 110, 114), 12, false, true},
    };
    for (const FaintCase& c : cases) {
        QWidget root;
        root.resize(300, 60);
        auto* l = new QLabel(QStringLiteral("Show 1 more"), &root);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, c.text);
        l->setPalette(palette);
        QFont font = l->font();
        font.setPointSizeF(c.points);
        font.setBold(c.bold);
        l->setFont(font);
        l->setGeometry(10, 10, 280, 40);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        QImage picture(root.size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(QColor(30, 31, 36));
        root.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto found = TextFit::faint(&root, picture, QColor(23, 24, 29));
        EXPECT_EQ(!found.empty(), c.faint) << c.name << (found.empty() ? "" : ": " + found.front().describe());
    }
}

} // namespace
} // namespace pelmora
