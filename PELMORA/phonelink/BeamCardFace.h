// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/BeamLandingModel.h"

#include <QRectF>

class QPainter;

namespace pelmora {

// What a landing card shows: the picture, a link's preview with its title and site, or a
// quotation, on a warm near-black ground. Fills whatever frame it is given, its corners rounded;
// a right-to-left text reads from the right.
struct BeamCardFace {
    static constexpr double radius = 26;
    // A link to one of the video sites (by its host, compared as plain text).
    static bool isVideo(const BeamItem& item);
    // The link's title line: its title, else its host, else its address, else nothing.
    static std::string linkTitle(const BeamItem& item);

    static void paint(QPainter& painter, const QRectF& frame, const BeamLandingModel& model);
};

} // namespace pelmora
