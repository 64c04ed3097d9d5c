// SPDX-License-Identifier: MIT
#pragma once

#include "panes/SettingsPane.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class AppModel;
class GlassSegmented;
class LiveWallpaper;
class RunLoop;
class ToggleRow;

// One scene to choose: its thumbnail (or a faint placeholder) and its title; the selected one
// has the accent border and a check mark, an unselected one grows slightly under the pointer.
class WallpaperTile : public QWidget {
public:
    WallpaperTile(std::string title, std::optional<QImage> image, bool selected, std::function<void()> action,
                  QWidget* parent = nullptr);
    bool selected() const { return m_selected; }
    bool hasImage() const { return m_image.has_value(); }
    double scale() const { return m_hover && !m_selected ? 1.025 : 1.0; }
    QSize sizeHint() const override;
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_title;
    std::optional<QImage> m_image;
    bool m_selected;
    std::function<void()> m_action;
    bool m_hover = false;
};

// The dashed tile that adds a picture of the person's own.
class WallpaperAddTile : public QWidget {
public:
    WallpaperAddTile(std::string title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_title;
    std::function<void()> m_action;
    bool m_hover = false;
};

// The live wallpaper's settings: the scenes as tiles with the add tile, where it shows, and
// whether the pointer brings it to life. Reads and writes the one wallpaper model.
class WallpaperCard : public ModelCard {
public:
    WallpaperCard(AppModel& model, LiveWallpaper& wallpaper, QWidget* parent = nullptr);
    ~WallpaperCard() override;
    const std::vector<WallpaperTile*>& tiles() const { return m_tiles; }
    WallpaperAddTile* addTile() const { return m_add; }
    GlassSegmented* targets() const { return m_targets; }
    ToggleRow* glowRow() const { return m_glow; }

protected:
    void build(QVBoxLayout* column) override;

private:
    AppModel& m_model;
    LiveWallpaper& m_wallpaper;
    std::vector<WallpaperTile*> m_tiles;
    WallpaperAddTile* m_add = nullptr;
    GlassSegmented* m_targets = nullptr;
    ToggleRow* m_glow = nullptr;
    int m_observer = 0;
    int m_languageObserver = 0;
};

// Brings the live wallpaper: the model (made on first use from the program's settings), its card
// in the settings tab, the scene behind the panel, and the pictures for --dump-panels.
struct WallpaperFeature {
    static void install();
    // "panels-wallpaper.png": the card in the four languages, without and with a picture of
    // one's own; "panels-wallpaper-scene.png": the scene behind the settings tab.
    static bool dump(AppModel& model, const std::filesystem::path& folder);
};

} // namespace pelmora
