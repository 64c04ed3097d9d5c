// SPDX-License-Identifier: MIT
// Cut texts found in a drawn view: a label too narrow or too short for its text, a text pushed
// past its parent's edge; and none where a text fits, wraps or ends in an ellipsis.
#include "platform/kit/CardSurface.h"
#include "platform/kit/ElidedLabel.h"
#include "platform/kit/TextFit.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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

} // namespace
} // namespace pelmora
