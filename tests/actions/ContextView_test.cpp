// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"
#include "actions/ContextView.h"

#include "host/ManualRunLoop.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/PillButton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <map>

using namespace pelmora;
using namespace pelmora::test;

TEST(ContextView, DumpsEveryStageInFourLanguages) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ActionsFolder dir;
    ASSERT_TRUE(ContextView::dump(dir.path()));
    int pictures = 0;
    for (const char* stage : {"list", "prompt", "running", "result", "failed"})
        for (const char* language : {"en", "ru", "uk", "fr"}) {
            QImage picture;
            ASSERT_TRUE(picture.load(QString::fromStdString(
                (dir / ("context-actions-" + std::string(stage) + "-" + language + ".png")).string())));
            EXPECT_EQ(picture.size(), QSize(1200, 880));
            ++pictures;
        }
    EXPECT_EQ(pictures, 20);
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextView, TypingFiltersAndTheFooterFollowsTheStage) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    panel.open(ActionContext(std::string("some words")));
    ManualRunLoop loop;
    ContextView view(panel, loop);
    EXPECT_EQ(view.hints().size(), 3u);
    EXPECT_EQ(view.hints()[1].second, "quick pick");
    for (const char* letter : {"c", "o", "u"}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromLatin1(letter));
        QCoreApplication::sendEvent(&view, &key);
    }
    EXPECT_EQ(panel.model().filter(), "cou");
    ASSERT_EQ(panel.model().visible().size(), 1u);
    EXPECT_EQ(panel.model().visible()[0].id, "text.count");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(panel.model().stageID(), "result.text.count");
    EXPECT_EQ(panel.model().resultText(), "Words: 2\nCharacters: 10\nLines: 1");
    EXPECT_EQ(view.hints().size(), 3u);
    EXPECT_EQ(view.hints()[1].second, "Paste");
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextView, ThePromptEditsAsATextBox) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    ManualRunLoop loop;
    ContextView view(panel, loop);
    const ActionDefinition rename = *ActionRegistry::action("file.rename");
    auto press = [&view](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&view, &event);
    };
    using Keys = std::vector<std::tuple<Qt::Key, Qt::KeyboardModifiers, QString>>;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        Keys keys;
        std::string input;
    } cases[] = {
        {{{Qt::Key_A, Qt::ControlModifier, "\x01"}, {Qt::Key_T, none, "t"}}, "t"},
        {{{Qt::Key_Home, Qt::ShiftModifier, {}}, {Qt::Key_Backspace, none, {}}}, ""},
        {{{Qt::Key_Left, none, {}}, {Qt::Key_Left, none, {}}, {Qt::Key_Left, none, {}}, {Qt::Key_Left, none, {}},
          {Qt::Key_Home, Qt::ShiftModifier, {}}, {Qt::Key_L, none, "l"}},
         "l.jpg"},
        {{{Qt::Key_Home, none, {}}, {Qt::Key_Delete, none, {}}, {Qt::Key_End, Qt::ShiftModifier, {}},
          {Qt::Key_Left, none, {}}, {Qt::Key_X, none, "x"}},
         "xoliday.jpg"},
        {{{Qt::Key_A, Qt::ControlModifier, "\x01"}, {Qt::Key_Right, none, {}}, {Qt::Key_2, none, "2"}}, "Holiday.jpg2"},
    };
    for (const auto& c : cases) {
        panel.open(ActionContext(std::nullopt, std::nullopt, std::nullopt, {"/tmp/Holiday.jpg"}));
        panel.model().setStage(ContextModel::Prompt{rename});
        panel.model().setInput("Holiday.jpg");
        for (const auto& [key, modifiers, text] : c.keys)
            press(key, modifiers, text);
        EXPECT_EQ(panel.model().input(), c.input);
        EXPECT_TRUE(panel.isOpen());
    }
    ActionRegistry::setCatalog(nullptr);
}

namespace {

// A pixel that reads as drawn text or a symbol on the dark glass.
bool contextInkPixel(QRgb pixel) {
    return qAlpha(pixel) > 0 && std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 100;
}

int contextInkIn(const QImage& picture, const QRectF& points) {
    const QRect pixels = QRectF(points.topLeft() * 2, points.size() * 2).toRect() & picture.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += contextInkPixel(picture.pixel(x, y)) ? 1 : 0;
    return count;
}

} // namespace

TEST(ContextViewPicture, NothingIsDrawnOutsideTheRoundedGlass) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ActionsFolder dir;
    ASSERT_TRUE(ContextView::dump(dir.path()));
    QPainterPath glass;
    // Half a point of slack for the edge's antialiasing.
    glass.addRoundedRect(QRectF(-0.5, -0.5, 601, 441), ContextView::cornerRadius + 0.5, ContextView::cornerRadius + 0.5);
    QPainterPath core;
    core.addRoundedRect(QRectF(1, 1, 598, 438), ContextView::cornerRadius - 1, ContextView::cornerRadius - 1);
    for (const char* stage : {"list", "prompt", "running", "result", "files", "failed"})
        for (const char* language : {"en", "ru"}) {
            QImage picture;
            const std::string name = std::string("context-actions-") + stage + "-" + language + ".png";
            ASSERT_TRUE(picture.load(QString::fromStdString((dir / name).string()))) << name;
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            int outside = 0, inside = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QPointF point((x + 0.5) / 2, (y + 0.5) / 2);
                    const int alpha = qAlpha(picture.pixel(x, y));
                    if (!glass.contains(point))
                        outside += alpha > 0 ? 1 : 0;
                    else if (core.contains(point))
                        inside += alpha == 0 ? 1 : 0;
                }
            EXPECT_EQ(outside, 0) << name << ": pixels drawn beyond the rounded corners";
            EXPECT_EQ(inside, 0) << name << ": holes in the glass";
            // The glass is dark: no pixel of the plate itself is light.
            EXPECT_LT(qGray(picture.pixel(600, 20 * 2)), 90) << name;
        }
    ActionRegistry::setCatalog(nullptr);
}

// The files picture comes from two chosen pictures: its header shows the first one's thumbnail
// and their count, not the text the other pictures start from.
TEST(ContextViewPicture, TheFilesPicturesHeaderTellsThePicturesChosen) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ActionsFolder dir;
    ASSERT_TRUE(ContextView::dump(dir.path()));
    for (const char* language : {"en", "ru", "uk", "fr"}) {
        QImage text, files;
        ASSERT_TRUE(text.load(QString::fromStdString((dir / ("context-actions-result-" + std::string(language) + ".png")).string())));
        ASSERT_TRUE(files.load(QString::fromStdString((dir / ("context-actions-files-" + std::string(language) + ".png")).string())));
        // The preview tile, then the kind line and the glimpse beside it.
        const QRect tile(2 * 18, 2 * 13, 2 * 40, 2 * 40);
        const QRect lines(2 * 64, 2 * 10, 2 * 360, 2 * 46);
        EXPECT_NE(text.copy(tile), files.copy(tile)) << language;
        EXPECT_NE(text.copy(lines), files.copy(lines)) << language;
    }
    ActionRegistry::setCatalog(nullptr);
}

// Each language's picture is of a person whose desktop runs in that language: the made files'
// lines give their sizes the system's way and their folder's name in that language.
TEST(ContextViewPicture, TheFilesPicturesLinesAreInTheirLanguage) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ActionsFolder dir;
    const icu::Locale before = icu::Locale::getDefault();
    std::map<std::string, QStringList> lines;
    ASSERT_TRUE(ContextView::dump(dir.path(), [&](const ContextView& view, const std::string& picture) {
        if (picture.starts_with("context-actions-files-"))
            for (const QLabel* label : view.findChildren<QLabel*>())
                if (label->text().contains(QString::fromUtf8(" · ")))
                    lines[picture] << label->text();
    }));
    EXPECT_STREQ(icu::Locale::getDefault().getName(), before.getName());
    const std::pair<const char*, const char*> cases[] = {
        {"en", "kB · Holidays"}, {"ru", "кБ · Отпуск"}, {"uk", "кБ · Відпустка"}, {"fr", "ko · Vacances"}};
    for (const auto& [language, tail] : cases) {
        const QStringList& shown = lines["context-actions-files-" + std::string(language) + ".png"];
        ASSERT_EQ(shown.size(), 2) << language;
        for (const QString& line : shown)
            EXPECT_TRUE(line.endsWith(QString::fromUtf8(tail))) << language << ": " << line.toStdString();
    }
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextViewPicture, RowsAreFortyPointsAndOnlyTheSelectedOneShowsItsNumber) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    panel.open(ActionContext(std::string("some words to work on")));
    ManualRunLoop loop;
    ContextView view(panel, loop);
    panel.model().setSelection(5);
    const auto frames = view.rowFrames();
    ASSERT_GE(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].second.height(), 40);
        if (i > 0) {
            EXPECT_EQ(frames[i].second.top() - frames[i - 1].second.top(), 41);
        }
    }
    const QImage picture = view.picture().convertToFormat(QImage::Format_ARGB32);
    const auto shown = panel.model().visible();
    for (const auto& [index, frame] : frames) {
        if (frame.bottom() > ContextView::headerHeight + ContextView::stageHeight)
            continue;
        // The row's right end holds the number of the selected row and nothing on the others.
        const QRectF end(frame.right() - 64, frame.top() + 4, 54, frame.height() - 8);
        if (index == 5) {
            EXPECT_GT(contextInkIn(picture, end), 20) << shown[std::size_t(index)].id;
        } else {
            EXPECT_EQ(contextInkIn(picture, end), 0) << shown[std::size_t(index)].id;
        }
        // The symbol tile is drawn, not left an empty circle: its middle holds the tint's symbol.
        EXPECT_GT(contextInkIn(picture, QRectF(frame.left() + 10 + 6, frame.center().y() - 8, 16, 16)), 0)
            << shown[std::size_t(index)].id;
    }
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextViewPicture, TheKeyBadgeShowsOnlyOnActionsThatNeedAI) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    panel.open(ActionContext(std::string("words")));
    ManualRunLoop loop;
    ContextView view(panel, loop);
    panel.model().setSelection(-1);
    const QImage picture = view.picture().convertToFormat(QImage::Format_ARGB32);
    const auto shown = panel.model().visible();
    const QFont font = KitFont::system(13.5, KitFont::Medium);
    int checked = 0;
    for (const auto& [index, frame] : view.rowFrames()) {
        if (frame.bottom() > ContextView::headerHeight + ContextView::stageHeight)
            continue;
        const ActionDefinition& action = shown[std::size_t(index)];
        const double titleEnd = frame.left() + 10 + 28 + 12 + QFontMetricsF(font).horizontalAdvance(QString::fromStdString(action.title.text()));
        // The badge sits just after the title.
        const QRectF badge(titleEnd + 6, frame.top() + 8, 60, frame.height() - 16);
        const bool ai = action.permissions.contains(ActionPermission::ai);
        EXPECT_EQ(contextInkIn(picture, badge) > 0, ai) << action.id;
        ++checked;
    }
    EXPECT_GE(checked, 6);
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextViewOutcome, EachStageHasItsButtonsAndTheyReachTheController) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    std::vector<std::string> calls;
    ContextActionsPanel::Hooks hooks;
    hooks.copy = [&](const std::string& text) { calls.push_back("copy " + text); };
    hooks.paste = [&](const std::string& text) { calls.push_back("paste " + text); };
    hooks.shelfAddText = [&](const std::string& text) { calls.push_back("shelf " + text); };
    hooks.reveal = [&](const std::vector<std::filesystem::path>& files) { calls.push_back("reveal " + std::to_string(files.size())); };
    hooks.openAISettings = [&] { calls.push_back("settings"); };
    ContextActionsPanel panel(hooks);
    ManualRunLoop loop;
    ContextView view(panel, loop);
    const ActionDefinition ask = *ActionRegistry::action("ai.ask");
    const ActionDefinition count = *ActionRegistry::action("text.count");
    auto titles = [&view] {
        std::vector<std::string> out;
        for (PillButton* b : view.buttons())
            out.push_back(b->shownTitle().toStdString());
        return out;
    };
    auto open = [&] { panel.open(ActionContext(std::string("words"))); };
    using Titles = std::vector<std::string>;

    open();
    panel.model().setStage(ContextModel::Prompt{ask});
    EXPECT_EQ(titles(), (Titles{"Back", "Run"})) << "a title, as its neighbour's";
    panel.model().setStage(ContextModel::Running{ask});
    EXPECT_EQ(titles(), (Titles{"Back"}));
    ASSERT_NE(view.spinner(), nullptr);
    ASSERT_NE(view.textBox(), nullptr);
    panel.model().setStreamed("half an ans");
    EXPECT_EQ(view.textBox()->toPlainText(), "half an ans");
    view.buttons()[0]->click();
    EXPECT_EQ(panel.model().stageID(), "list");

    const struct {
        const char* button;
        const char* call;
    } textButtons[] = {{"Copy", "copy three words"}, {"Paste", "paste three words"}, {"Add to Shelf", "shelf three words"}};
    for (const auto& row : textButtons) {
        open();
        panel.model().setStage(ContextModel::Result{count, ActionOutput::text("three words")});
        ASSERT_EQ(titles(), (Titles{"Back", "Add to Shelf", "Paste", "Copy"}));
        EXPECT_EQ(view.textBox()->toPlainText(), "three words");
        EXPECT_EQ(view.spinner(), nullptr);
        for (PillButton* b : view.buttons())
            if (b->shownTitle() == row.button) {
                b->click();
                break;
            }
        EXPECT_EQ(calls.back(), row.call);
        EXPECT_FALSE(panel.isOpen());
    }

    open();
    // A files output right after a text one of the same action replaces the text box.
    panel.model().setStage(ContextModel::Result{count, ActionOutput::text("three words")});
    panel.model().setStage(ContextModel::Result{count, ActionOutput::files({"/tmp/a.png", "/tmp/b.png", "/tmp/c.png"})});
    EXPECT_EQ(view.textBox(), nullptr);
    ASSERT_EQ(titles(), (Titles{"Add to Shelf", "Show in Files"}));
    view.buttons()[1]->click();
    EXPECT_EQ(calls.back(), "reveal 3");
    EXPECT_FALSE(panel.isOpen());

    open();
    panel.model().setStage(ContextModel::Failed{count, "no luck"});
    EXPECT_EQ(titles(), (Titles{"Back"}));
    panel.model().setStage(ContextModel::Failed{ask, "no key"});
    ASSERT_EQ(titles(), (Titles{"Back", "Open AI settings"}));
    ASSERT_NE(view.messageLabel(), nullptr);
    EXPECT_EQ(view.messageLabel()->text(), "no key");
    view.buttons()[1]->click();
    EXPECT_EQ(calls.back(), "settings");
    EXPECT_FALSE(panel.isOpen());
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextViewOutcome, LongTextsWrapOrEndInAnEllipsisInsideThePanel) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    ManualRunLoop loop;
    ContextView view(panel, loop);
    ActionDefinition ask = *ActionRegistry::action("ai.ask");
    std::string longWords;
    for (int i = 0; i < 60; ++i)
        longWords += "очень-длинное-сообщение ";
    const QRect stage(0, ContextView::headerHeight + 1, 600, ContextView::stageHeight);
    for (Language language : {Language::en, Language::ru}) {
        CurrentLanguage current(language);
        for (const std::string& message : {std::string("short"), longWords, std::string(400, 'W')}) {
            panel.open(ActionContext(std::string("words")));
            panel.model().setStage(ContextModel::Failed{ask, message});
            view.picture();
            QLabel* label = view.messageLabel();
            ASSERT_NE(label, nullptr);
            const QRect box = view.messageFrame();
            EXPECT_TRUE(stage.contains(box)) << message.size();
            const QRect labelFrame(label->mapTo(&view, QPoint(0, 0)), label->size());
            // The whole message is laid out: what does not fit the box scrolls inside it.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(labelFrame.right(), box.right());
            QRect buttonsFrame;
            for (PillButton* b : view.buttons()) {
                const QRect frame(b->mapTo(&view, QPoint(0, 0)), b->size());
                EXPECT_TRUE(stage.contains(frame)) << b->shownTitle().toStdString();
                EXPECT_GE(frame.top(), box.bottom()) << b->shownTitle().toStdString();
                EXPECT_GE(frame.width(), 1);
                buttonsFrame |= frame;
            }
            EXPECT_GE(buttonsFrame.bottom(), stage.bottom() - 18 - 1);
        }
    }
    ActionRegistry::setCatalog(nullptr);
}
