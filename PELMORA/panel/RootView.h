// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Pane.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QScrollArea;

namespace pelmora {

class AppModel;
class MoreMenu;
class PanelHeader;
class LiveWallpaper;
class PanelResizeEdges;
class ToastView;
class WallpaperView;

// The whole content of the main panel, back to front: the live wallpaper while it shows in the
// program (else the preview wallpaper, pictures only), the backdrop, the header over the shown pane, the floating tab bar with the toast above it,
// and, while it is open, the more menu over the dimmed panel. Only the shown pane is built;
// each pane change builds it afresh, scrolled to its top.
class RootView : public QWidget {
public:
    // backdrop: drawn for the panel pictures (preview wallpaper, no resize edges, motion on).
    RootView(AppModel& model, bool backdrop, std::function<void()> quit = nullptr, QWidget* parent = nullptr);
    ~RootView() override;

    PanelHeader* header() const { return m_header; }
    QScrollArea* paneScroll() const { return m_scroll; }
    QWidget* paneView() const { return m_paneView; }
    std::optional<Pane> shownPane() const { return m_shown; }
    // The tab buttons in order, and the settings button when the settings pane exists.
    const std::vector<QAbstractButton*>& tabs() const { return m_tabs; }
    QWidget* tabBar() const { return m_tabBar; }
    QWidget* dimmer() const { return m_dimmer; }
    MoreMenu* moreMenu() const { return m_menu; }
    ToastView* toastView() const { return m_toast; }
    PanelResizeEdges* resizeEdges() const { return m_edges.get(); }
    // The live wallpaper behind the content; none while it shows elsewhere or nowhere.
    WallpaperView* wallpaperView() const { return m_wallpaperView; }

    // The pane fades in over its top points and out above the tab bar, where its lowest
    // points are hidden: a control is seen whole only between the two.
    static constexpr double kFadeTop = 12;
    static constexpr double kFadeHidden = 60;
    static constexpr double kFadeBottom = kFadeHidden + 44;
    // Scrolled to its end, the pane's last control stands clear of the fade.
    static constexpr double kPaneBottomPadding = kFadeBottom + 8;
    // The part of the pane's view where nothing is faded, in the view's coordinates.
    QRect unfadedView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPane();
    void buildTabs();
    void syncMenu();
    void syncToast();
    void layoutLayers();
    void syncWallpaper();
    void reveal(QWidget* control);
    // The fade over the pane's top: only while something lies scrolled above it.
    void syncFade(bool again = false);
    // Scrolled to the end, the least step back that leaves no text in the top fade.
    void settleEnd();
    QRectF contentBounds() const;

    AppModel& m_model;
    bool m_backdrop;
    std::function<void()> m_quit;
    int m_observer;
    PanelHeader* m_header;
    QScrollArea* m_scroll;
    bool m_fadesTop = false;
    QWidget* m_paneView = nullptr;
    std::optional<Pane> m_shown;
    QWidget* m_tabBar = nullptr;
    std::vector<QAbstractButton*> m_tabs;
    ToastView* m_toast = nullptr;
    QWidget* m_dimmer = nullptr;
    MoreMenu* m_menu = nullptr;
    std::unique_ptr<PanelResizeEdges> m_edges;
    LiveWallpaper* m_wallpaper = nullptr;
    WallpaperView* m_wallpaperView = nullptr;
    int m_wallpaperObserver = 0;
};

} // namespace pelmora
