// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QFont;
class QPainter;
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

    // Reads root as drawn for the named picture and keeps what is cut, so a dump names every cut
    // text of all its pictures at its end.
    static void check(const QWidget* root, std::string_view picture);
    static const std::vector<std::string>& reported();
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

    // A text a view paints in box (the painter's coordinates) as shown, after any shortening, with
    // the flags of QPainter::drawText. It is cut when it needs more than its box, or when the
    // painter's clip cuts it across; a painted list that scrolls up and down cuts its rows at its
    // ends only for the moment. Nothing is measured while no Reading lives.
    static void painted(const QPainter& painter, const QRectF& box, const QString& shown, const QFont& font, int flags);
};

} // namespace pelmora
