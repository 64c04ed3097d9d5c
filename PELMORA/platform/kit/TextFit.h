// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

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
};

} // namespace pelmora
