// SPDX-License-Identifier: MIT
#include "island/IslandFiles.h"

#include "island/DownloadsColumn.h"
#include "island/ShelfZone.h"
#include "island/FeatureHub.h"

#include <QHBoxLayout>

namespace pelmora {

IslandFiles::Hooks& IslandFiles::hooks() {
    static Hooks made;
    return made;
}

IslandFiles::IslandFiles(FeatureHub& suite, IslandModel& model, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(insetX, insetTop, insetX, insetBottom);
    row->setSpacing(spacing);
    std::weak_ptr<int> life = m_life;
    const auto again = [life, this] {
        if (life.lock())
            rebuild();
    };
    m_shelfSwitch = suite.settings.islandShelf.observe(again);
    m_downloadsSwitch = suite.settings.islandDownloads.observe(again);
    m_modelObserver = m_model.observe([life, this](IslandAnimation) {
        if (life.lock())
            follow();
    });
    rebuild();
}

IslandFiles::~IslandFiles() {
    m_suite.settings.islandShelf.unobserve(m_shelfSwitch);
    m_suite.settings.islandDownloads.unobserve(m_downloadsSwitch);
    m_model.unobserve(m_modelObserver);
}

void IslandFiles::rebuild() {
    // A feature the hub does not have is left out as a switched-off one is.
    ShelfStore* shelf = m_suite.settings.islandShelf ? m_suite.shelf() : nullptr;
    DownloadWatcher* downloads = m_suite.settings.islandDownloads ? m_suite.downloads() : nullptr;
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (!shelf && m_zone) {
        delete m_zone;
        m_zone = nullptr;
    } else if (shelf && !m_zone) {
        m_zone = new ShelfZone(*shelf, this);
        row->insertWidget(0, m_zone, 1);
    }
    if (!downloads && m_column) {
        delete m_column;
        m_column = nullptr;
    } else if (downloads && !m_column) {
        m_column = new DownloadsColumn(*downloads, this);
        row->addWidget(m_column, 1);
    }
    if (m_column) {
        // Beside the shelf exactly 236 wide; alone, the whole width.
        if (m_zone)
            m_column->setFixedWidth(columnWidth);
        else {
            m_column->setMinimumWidth(0);
            m_column->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    for (QWidget* part : {static_cast<QWidget*>(m_zone), static_cast<QWidget*>(m_column)})
        if (part)
            part->show();
    follow();
}

void IslandFiles::follow() {
    if (m_zone)
        m_zone->setTargeted(m_model.dropTargeted() || m_model.dragNearby());
}

} // namespace pelmora
