// SPDX-License-Identifier: MIT
#pragma once

#include "island/DownloadWatcher.h"
#include "island/IslandTiles.h"

namespace pelmora {

// The home tab's download tile: a ring of the part received, the file name (shortened in the
// middle) and "12 MB / 40 MB · 2 MB/s · 14s". It has no action and no timer: it follows the
// item it is given.
class DownloadBlock : public IslandTile {
public:
    explicit DownloadBlock(DownloadWatcher::Active item, QWidget* parent = nullptr);

    void setItem(DownloadWatcher::Active item);
    const DownloadWatcher::Active& item() const { return m_item; }
    // The amount, the speed above 1 byte a second and the time left above 1 s.
    static std::string detail(const DownloadWatcher::Active& item);
    // The name as drawn within a width.
    QString shownName(double width) const;

private:
    DownloadWatcher::Active m_item;
    QWidget* m_body;
};

} // namespace pelmora
