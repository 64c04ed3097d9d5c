// SPDX-License-Identifier: MIT
#include "phonelink/BeamLandingModel.h"

#include "phonelink/Graphemes.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

QColor BeamColours::light() { return QColor::fromRgbF(1.0f, 0.93f, 0.82f); }

const std::array<QColor, 6>& BeamColours::iridescent() {
    static const std::array<QColor, 6> colours = {
        QColor::fromRgbF(1.0f, 0.95f, 0.88f), QColor::fromRgbF(0.62f, 0.86f, 1.0f), QColor::fromRgbF(0.78f, 0.68f, 1.0f),
        QColor::fromRgbF(1.0f, 0.68f, 0.84f), QColor::fromRgbF(1.0f, 0.86f, 0.6f),  QColor::fromRgbF(1.0f, 0.95f, 0.88f)};
    return colours;
}

BeamLandingModel::BeamLandingModel(BeamItem item, std::string from, QImage picture, QImage thumb, Size size,
                                   bool opens)
    : m_item(std::move(item)), m_from(std::move(from)), m_picture(std::move(picture)), m_thumb(std::move(thumb)),
      m_size(size), m_opens(opens) {}

void BeamLandingModel::changed() {
    if (onChange)
        onChange();
}

void BeamLandingModel::setStage(Stage stage) {
    if (stage <= m_stage || m_stage == Stage::docked || m_stage == Stage::gone)
        return;
    m_stage = stage;
    changed();
}

void BeamLandingModel::setGlint() {
    if (m_glint)
        return;
    m_glint = true;
    changed();
}

void BeamLandingModel::setBurst() {
    if (m_burst)
        return;
    m_burst = true;
    changed();
}

void BeamLandingModel::setDock(Point centre, double scale) {
    if (m_dockSet)
        return;
    m_dockSet = true;
    m_dock = centre;
    if (std::isfinite(scale) && scale > 0)
        m_dockScale = scale;
}

BeamItem::Side BeamLandingModel::side() const {
    if (m_item.side)
        return *m_item.side;
    return touch() ? BeamItem::Side::bottom : BeamItem::Side::right;
}

Size BeamLandingModel::cardSize() const {
    if (!m_picture.isNull()) {
        const QSizeF points = m_picture.deviceIndependentSize();
        if (points.width() > 0 && points.height() > 0) {
            const double scale = std::min(440 / points.width(), 480 / points.height());
            return {std::max(260.0, points.width() * scale), std::max(200.0, points.height() * scale)};
        }
    }
    switch (m_item.kind) {
    case BeamItem::Kind::link: return {400, m_thumb.isNull() ? 170.0 : 336.0};
    case BeamItem::Kind::text: {
        const std::size_t characters = m_item.text ? Graphemes::count(*m_item.text) : 0;
        const std::size_t lines = std::clamp<std::size_t>((characters + 43) / 44, 1, 5);
        return {400, 98 + 25.0 * double(lines)};
    }
    case BeamItem::Kind::image: return {360, 280};
    }
    return {360, 280};
}

} // namespace pelmora
