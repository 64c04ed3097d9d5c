// SPDX-License-Identifier: MIT
#pragma once

#include "island/ShelfStore.h"
#include "spine/Phrase.h"

#include <QWidget>

#include <filesystem>
#include <functional>

namespace pelmora {

class DownloadsColumn;
class IslandModel;
class ShelfZone;
class FeatureHub;

// The expanded island's files tab: the shelf zone and the downloads column side by side, each
// behind its island switch (the column 236 wide beside the zone, else the whole width). A
// feature the hub does not have is left out as a switched-off one is.
class IslandFiles : public QWidget {
public:
    static constexpr int insetX = 16, insetTop = 8, insetBottom = 14, spacing = 12, columnWidth = 236;

    // What the tiles and rows hand to other features; each entry is left out of the menus
    // while its hook is empty. Set by the program once those features exist.
    struct Hooks {
        // Opens the format wheel on the file, at the pointer.
        std::function<void(const std::filesystem::path&)> convert;
        const Phrase* convertTitle = nullptr;
        // Opens the context actions on a shelf item.
        std::function<void(const ShelfItem&)> actions;
        const Phrase* actionsTitle = nullptr;
    };
    static Hooks& hooks();

    IslandFiles(FeatureHub& suite, IslandModel& model, QWidget* parent = nullptr);
    ~IslandFiles() override;

    ShelfZone* shelfZone() const { return m_zone; }
    DownloadsColumn* downloadsColumn() const { return m_column; }

private:
    void rebuild();
    void follow();

    FeatureHub& m_suite;
    IslandModel& m_model;
    ShelfZone* m_zone = nullptr;
    DownloadsColumn* m_column = nullptr;
    int m_modelObserver = 0;
    int m_shelfSwitch = 0;
    int m_downloadsSwitch = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace pelmora
