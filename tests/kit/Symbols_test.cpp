// SPDX-License-Identifier: MIT
#include "platform/kit/IconTheme.h"
#include "platform/kit/Symbols.h"

#include "KitPicture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Every symbol the kit and the spine name.
const char* const kUsed[] = {
    "app.badge.fill",
    "app.dashed",
    "archivebox",
    "archivebox.fill",
    "arrow.down.circle.fill",
    "arrow.down.right.and.arrow.up.left",
    "arrow.triangle.2.circlepath",
    "arrow.up.right",
    "battery.0percent",
    "battery.100percent.bolt",
    "battery.25percent",
    "battery.75percent",
    "bell.slash.fill",
    "bolt",
    "bolt.fill",
    "book",
    "bubble.left.fill",
    "calendar",
    "camera.fill",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "checkmark.shield.fill",
    "chevron.left.forwardslash.chevron.right",
    "circle.dashed",
    "circle.slash",
    "cpu",
    "cpu.fill",
    "curlybraces",
    "diamond.fill",
    "doc.badge.plus",
    "doc.richtext",
    "doc.richtext.fill",
    "doc.text",
    "exclamationmark.octagon.fill",
    "exclamationmark.triangle.fill",
    "eye",
    "eye.slash",
    "film",
    "film.fill",
    "film.stack",
    "folder",
    "gearshape",
    "gearshape.fill",
    "globe",
    "iphone",
    "keyboard",
    "lock.fill",
    "mic.slash.fill",
    "music.note",
    "network",
    "paintpalette",
    "pencil.line",
    "phone.down.fill",
    "phone.fill",
    "photo",
    "photo.fill",
    "photo.on.rectangle",
    "photo.stack",
    "play.rectangle",
    "point.3.connected.trianglepath.dotted",
    "point.3.filled.connected.trianglepath.dotted",
    "powerplug.fill",
    "rectangle.on.rectangle.angled",
    "rectangle.on.rectangle.angled.fill",
    "shippingbox.and.arrow.backward.fill",
    "slider.horizontal.3",
    "speaker.wave.2",
    "speaker.wave.2.fill",
    "square.grid.2x2",
    "square.grid.2x2.fill",
    "square.stack",
    "tablecells",
    "text.alignleft",
    "text.viewfinder",
    "timer",
    "tray.and.arrow.down.fill",
    "video.fill",
    "wand.and.stars",
    "wand.and.stars.inverse",
    "wifi.slash",
    "xmark.octagon.fill",
    "quote.bubble",
    "quote.bubble.fill",
    "hand.point.up.left.fill",
    "info.circle.fill",
};

TEST(Symbols, EveryUsedNameMapsToAnInstalledIcon) {
    for (const char* name : kUsed) {
        SCOPED_TRACE(name);
        // Those drawn by hand are read in the next test.
        if (Symbols::drawn(name))
            continue;
        auto file = Symbols::file(name, IconTheme::system());
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(file->endsWith("-symbolic.svg"));
        EXPECT_TRUE(QFile::exists(*file));
    }
}

TEST(Symbols, EveryKnownNameIsDrawnFromTheInstalledThemeOrByHand) {
    const QImage generic = Symbols::genericGlyph(24, Qt::white);
    const auto names = Symbols::names();
    ASSERT_GT(names.size(), std::size(kUsed));
    for (std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        if (Symbols::drawn(name)) {
            EXPECT_FALSE(Symbols::file(name, IconTheme::system()));
        } else {
            auto file = Symbols::file(name, IconTheme::system());
            ASSERT_TRUE(file.has_value());
            EXPECT_TRUE(file->endsWith("-symbolic.svg"));
        }
        const QImage img = Symbols::image(name, 24, Qt::white, 1.0, IconTheme::system());
        EXPECT_NE(img, generic);
        EXPECT_GT(test::opaqueCount(img, img.rect()), 20);
        // A picture its renderer cannot read whole (masks it ignores) comes out as a plain block.
        EXPECT_LT(test::opaqueCount(img, img.rect()), img.width() * img.height() * 8 / 10);
    }
    for (const char* name : kUsed)
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string_view(name))) << name;
}

// A symbol drawn as a question mark or a thumb where the name means something else reads as a
// fault in the view: the table never borrows such a picture.
TEST(Symbols, NoSymbolBorrowsAQuestionMarkOrAnUnrelatedHand) {
    for (std::string_view name : Symbols::names()) {
        SCOPED_TRACE(std::string(name));
        const auto theme = Symbols::themeName(name);
        if (!theme || Symbols::drawn(name))
            continue;
        if (theme->contains("question") || theme->contains("help")) {
            EXPECT_NE(name.find("questionmark"), std::string_view::npos) << theme->toStdString();
        }
        if (theme->startsWith("emoji-body")) {
            EXPECT_EQ(name.find("hand"), std::string_view::npos) << theme->toStdString();
        }
    }
    // A link out: an arrow from the lower left to the upper right, its head at the upper right,
    // clear in the two other corners.
    {
        ASSERT_TRUE(Symbols::drawn("arrow.up.right"));
        const QImage arrow = Symbols::image("arrow.up.right", 40, Qt::white, 1.0, IconTheme::system());
        EXPECT_GT(arrow.pixelColor(20, 20).alpha(), 200);
        EXPECT_GT(arrow.pixelColor(30, 10).alpha(), 200);
        EXPECT_GT(arrow.pixelColor(30, 20).alpha(), 200);
        EXPECT_LT(arrow.pixelColor(4, 4).alpha(), 20);
        EXPECT_LT(arrow.pixelColor(34, 34).alpha(), 20);
    }
    // The raised hand of a question waiting for the person: a hand, opaque in its middle.
    for (const char* name : {"hand.raised", "hand.raised.fill", "hand.raised.fingers.spread"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Symbols::drawn(name));
        const QImage img = Symbols::image(name, 48, Qt::white, 1.0, IconTheme::system());
        EXPECT_GT(img.pixelColor(26, 32).alpha(), 200); // the palm
        EXPECT_GT(img.pixelColor(23, 10).alpha(), 200); // a finger
        EXPECT_LT(img.pixelColor(4, 4).alpha(), 20);
    }
}

TEST(Symbols, HandDrawnSymbolsCutTheirMarkOutOfTheDisc) {
    // The send button's disc is filled, its arrow is clear; the up-down chevrons leave the middle empty.
    const QImage send = Symbols::image("arrow.up.circle.fill", 40, QColor(10, 200, 30), 1.0);
    ASSERT_EQ(send.size(), QSize(40, 40));
    EXPECT_TRUE(test::near(send.pixelColor(8, 20), QColor(10, 200, 30), 3));
    EXPECT_LT(send.pixelColor(20, 20).alpha(), 40);
    EXPECT_LT(send.pixelColor(1, 1).alpha(), 10);
    const QImage stop = Symbols::image("stop.circle.fill", 40, Qt::white, 1.0);
    EXPECT_LT(stop.pixelColor(20, 20).alpha(), 10);
    EXPECT_GT(stop.pixelColor(20, 8).alpha(), 200);
    // Light and dark: a ring, its left half filled, its right half clear inside.
    const QImage half = Symbols::image("circle.lefthalf.filled", 40, Qt::white, 1.0);
    EXPECT_GT(half.pixelColor(12, 20).alpha(), 200);
    EXPECT_LT(half.pixelColor(28, 20).alpha(), 20);
    EXPECT_GT(half.pixelColor(36, 20).alpha(), 100);
    EXPECT_LT(half.pixelColor(1, 1).alpha(), 10);
    const QImage chevrons = Symbols::image("chevron.up.chevron.down", 40, Qt::white, 1.0);
    EXPECT_LT(chevrons.pixelColor(20, 20).alpha(), 10);
    EXPECT_GT(chevrons.pixelColor(20, 8).alpha(), 200);
    EXPECT_GT(chevrons.pixelColor(20, 32).alpha(), 200);
}

TEST(Symbols, EachFallbackToTheGenericGlyphIsCountedByName) {
    Symbols::clearFallbacks();
    (void)Symbols::image("eye", 24, Qt::white, 1.0);
    (void)Symbols::image("arrow.up.circle.fill", 24, Qt::white, 1.0);
    EXPECT_TRUE(Symbols::fallbacks().empty());
    // The second one comes from the kit's cache and still counts.
    (void)Symbols::image("no.such.symbol", 24, Qt::white, 1.0);
    (void)Symbols::image("no.such.symbol", 24, Qt::white, 1.0);
    QTemporaryDir empty;
    IconTheme none({empty.path()});
    (void)Symbols::image("eye", 24, Qt::white, 1.0, none);
    const std::map<std::string, int, std::less<>> expected{{"eye", 1}, {"no.such.symbol", 2}};
    EXPECT_EQ(Symbols::fallbacks(), expected);
    Symbols::clearFallbacks();
    EXPECT_TRUE(Symbols::fallbacks().empty());
}

TEST(Symbols, KnownSymbolIsDrawnInTheGivenColour) {
    const QImage img = Symbols::image("checkmark.circle.fill", 32, QColor(10, 200, 30), 1.0);
    ASSERT_EQ(img.size(), QSize(32, 32));
    EXPECT_GT(test::countNear(img, img.rect(), QColor(10, 200, 30), 2), 60);
    // Nothing but that colour is drawn (edges differ only in alpha).
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 200) {
                ASSERT_TRUE(
                    test::near(QColor(c.red(), c.green(), c.blue()), QColor(10, 200, 30), 3))
                    << x << "," << y << " " << c.name().toStdString();
            }
        }
}

TEST(Symbols, UnknownNamesAndMissingThemesDrawTheGenericGlyph) {
    EXPECT_FALSE(Symbols::themeName("no.such.symbol"));
    const QImage unknown = Symbols::image("no.such.symbol", 24, Qt::white, 1.0);
    const QImage generic = Symbols::genericGlyph(24, Qt::white);
    EXPECT_EQ(unknown, generic);
    EXPECT_GT(test::opaqueCount(generic, generic.rect()), 40); // visible
    EXPECT_GT(generic.pixelColor(12, 12).alpha(), 200);        // its centre dot
    // A theme folder without the icon: the name is known, the glyph stands in.
    QTemporaryDir empty;
    IconTheme none({empty.path()});
    EXPECT_FALSE(Symbols::file("eye", none));
    EXPECT_EQ(Symbols::image("eye", 24, Qt::white, 1.0, none), generic);
    // A damaged icon file is no picture either.
    QDir().mkpath(empty.path() + "/icons/Adwaita/scalable/actions");
    QFile bad(empty.path() + "/icons/Adwaita/scalable/actions/view-reveal-symbolic.svg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<svg");
    bad.close();
    IconTheme damaged({empty.path()});
    EXPECT_TRUE(Symbols::file("eye", damaged));
    EXPECT_EQ(Symbols::image("eye", 24, Qt::white, 1.0, damaged), generic);
    // Sizes that are not numbers still give a picture.
    EXPECT_FALSE(Symbols::image("eye", NAN, Qt::white).isNull());
}

TEST(IconTheme, PrefersScalableThenLargerAndRefusesPaths) {
    QTemporaryDir dir;
    auto touch = [&](const QString& rel) {
        QDir().mkpath(QFileInfo(dir.path() + rel).path());
        QFile f(dir.path() + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch("/icons/hicolor/16x16/apps/tool.png");
    touch("/icons/hicolor/48x48/apps/tool.png");
    touch("/pixmaps/legacy.xpm");
    IconTheme theme({dir.path()});
    EXPECT_EQ(*theme.find("tool"), dir.path() + "/icons/hicolor/48x48/apps/tool.png");
    EXPECT_EQ(*theme.find("legacy"), dir.path() + "/pixmaps/legacy.xpm");
    EXPECT_FALSE(theme.find("../../etc/passwd"));
    EXPECT_FALSE(theme.find(""));
    // Not found yet is not remembered: an icon installed later is found.
    EXPECT_FALSE(theme.find("later"));
    touch("/icons/hicolor/scalable/apps/later.svg");
    EXPECT_TRUE(theme.find("later"));
}

} // namespace
} // namespace pelmora
