// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QColor;
class QFont;
class QImage;
class QPainter;
class QRect;
class QRectF;
class QWidget;

namespace pelmora {

// Reads the texts of a drawn view against the boxes they are drawn in: a label's lines measured
// by its font at its width (word wrap and an ellipsis taken into account), and every text item
// whose box its parents cut. A text that does not fit and shows no ellipsis is cut: the person
// reads half a word. The pictures of the program read themselves with it. Main thread only.
struct TextFit {
    struct Cut {
        // The item's class and object name, from the view down ("RootView > Card > QLabel").
        std::string path;
        QString text;
        // What the text needs and what its box gives, in points along the cut side.
        int needed = 0;
        int room = 0;
        std::string describe() const;
    };

    // The texts under root (root included) that are cut, in the order of the widget tree. Hidden
    // items are left out; a scroll area's content is read whole, as it shows once scrolled to.
    static std::vector<Cut> cuts(const QWidget* root);
    // The same where the picture shows only part of root (`shown`, in root's coordinates): a
    // text crossing the picture's lower or right edge is cut there too.
    static std::vector<Cut> cuts(const QWidget* root, const QRect& shown);

    // Marks a view that paints a text of its own (as shown), so the checks read it as a label's:
    // cut by its parents' boxes, or covered by an item beside it.
    static void paintsText(QWidget& view, const QString& shown);

    // Texts under root that another item covers: two visible text items (labels, buttons,
    // symbols) side by side in one parent whose boxes cross, and a menu button whose drop-down
    // arrow falls on its title. `needed` and `room` are the overlap's width and the covered
    // item's.
    // A floating item laid over the view under it (a menu, a popover) is marked so: a text of that
    // view it crosses part-way shows the halves of its letters beside the item's edge.
    static void floatsOver(QWidget& item);
    // A scroll area whose content fades in over its top points says how many in this property;
    // a text lying in that band is covered as well.
    static constexpr const char* fadeTopProperty = "pelmoraFadeTop";
    // An item the checks read as text: a label with text, a button, a view that paints a text.
    static bool isText(const QWidget& widget);
    // A text whose box (in the viewport's points) begins within a top fade `fade` points deep:
    // its first line is drawn half see-through. One that begins above the view is scrolled past.
    static bool startsInFade(const QRect& box, int fade);
    static std::vector<Cut> overlaps(const QWidget* root);

    // A label's text against what lies under it in picture (root drawn at the picture's scale):
    // the contrast of its colour over the most common colour of its box. Body text below 4.5 : 1
    // (large text, 18 points or 14 bold, below 3 : 1) is too faint to read. `ground` is what the
    // picture's translucent pixels lie on when shown.
    struct Faint {
        std::string path;
        QString text;
        double ratio = 0;
        double least = 0;
        std::string describe() const;
    };
    static std::vector<Faint> faint(const QWidget* root, const QImage& picture, const QColor& ground);

    // Reads root as drawn for the named picture and keeps what is cut, so a dump names every cut
    // text of all its pictures at its end; overlapping texts, and with the picture faint ones, go
    // to faults().
    static void check(const QWidget* root, std::string_view picture);
    static void check(const QWidget* root, std::string_view picture, const QImage& drawn, const QColor& ground);
    // Root drawn into a picture that shows only `shown` of it (in root's coordinates).
    static void check(const QWidget* root, std::string_view picture, const QImage& drawn, const QColor& ground,
                      const QRect& shown);
    static const std::vector<std::string>& reported();
    // Each as "overlap: …" or "low contrast: …" and the picture's name.
    static const std::vector<std::string>& faults();
    static void clearReported();

    // While one lives, the texts views paint themselves (through painted()) are read too and kept
    // under its picture's name. One at a time.
    class Reading {
    public:
        explicit Reading(std::string picture);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    };

    // A text shortened to shown with an ellipsis at its end, cut inside a word where a whole word
    // would have ended it ("Lanterns Over the Quie…"): the person reads another word, or none.
    static bool cutsAWord(const QString& full, const QString& shown);
    // The kit's shortenings report each text they shorten here; while a Reading lives, each one
    // that cuts a word is kept as cut under its picture.
    static void shortened(const QString& full, const QString& shown);

    // A text painted in box with a plate painted over it (box and plate in one picture's points):
    // crossed part-way, the person reads the halves of its letters. A plate that shades around
    // itself hides what lies within `shade` points of its edge: a text it covers in part and
    // shades whole is hidden, not cut. Each one cut is kept as an overlap fault of the picture.
    static void paintedUnder(std::string_view picture, const QString& text, const QRectF& box, const QRectF& plate,
                             double shade = 0);

    // A text a view paints in box (the painter's coordinates) as shown, after any shortening, with
    // the flags of QPainter::drawText. It is cut when it needs more than its box, or when the
    // painter's clip cuts it across; a painted list that scrolls up and down cuts its rows at its
    // ends only for the moment. Nothing is measured while no Reading lives.
    static void painted(const QPainter& painter, const QRectF& box, const QString& shown, const QFont& font, int flags);
};

} // namespace pelmora
