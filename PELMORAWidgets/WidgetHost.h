// SPDX-License-Identifier: MIT
#pragma once

#include "SnapshotProvider.h"
#include "WidgetCatalog.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace pelmora::widgets {

class WidgetHost;

// Where the person put one widget on the desktop.
struct Placement {
    std::string kind;
    Family family = Family::small;
    QPoint position;
    bool operator==(const Placement&) const = default;
};

// The placements file: a JSON list of {"kind", "family", "x", "y"}. A damaged file is set aside
// and the desktop starts empty; unknown kinds and families a kind does not offer are dropped.
namespace Placements {
std::vector<Placement> load(const std::filesystem::path& file);
bool save(const std::filesystem::path& file, const std::vector<Placement>& placements);
// "$XDG_CONFIG_HOME/PELMORA/widgets.json", or "config/widgets.json" in PELMORA_HOME.
std::filesystem::path defaultFile();
// "$XDG_CONFIG_HOME/autostart/com.pelmora.menu.widgets.desktop"; none under PELMORA_HOME.
std::filesystem::path defaultAutostart();
// The login entry's text for the program.
std::string autostartEntry(const std::filesystem::path& executable);
} // namespace Placements

// One widget on the desktop: a frameless window below the others, drawn by its kind's view.
// A click opens the link under the pointer; a drag moves it; its menu removes it.
class WidgetWindow final : public QWidget {
public:
    WidgetWindow(WidgetHost& host, Placement placement);
    const Placement& placement() const { return m_placement; }
    const SnapshotEntry& entry() const { return m_entry; }
    void setEntry(SnapshotEntry entry);
    // The picture as it is drawn now, at the given pixel ratio.
    QImage picture(double dpr = 1) const;
    // What a click at the point (in points) does.
    void clickAt(QPointF point);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    WidgetHost& m_host;
    Placement m_placement;
    SnapshotEntry m_entry;
    QPoint m_pressAt;
    QPoint m_startPosition;
    bool m_dragging = false;
};

// The desktop widgets' host: shows the widgets the person added, asks each kind's provider for
// a timeline when the last one's reload time comes and when the application signals a reload of
// the kind on the session bus (without a bus: when the container's files change); repaints the
// moving parts once a second; opens the links of taps. Main thread only.
class WidgetHost final : public QObject {
    Q_OBJECT
public:
    struct Options {
        SnapshotProvider::Folder folder = WidgetShared::folder;
        SnapshotProvider::Clock clock = SnapshotProvider::systemNow;
        std::filesystem::path placements = Placements::defaultFile();
        // Opens a link; none: xdg-open.
        std::function<void(const std::string&)> open = nullptr;
        // The bus the reload signals come on; empty: the session bus.
        QString busAddress;
        // Real windows on the desktop; off: the windows are made but never shown (pictures).
        bool showWindows = true;
        // The login entry that brings the placed widgets back after a restart, there while any
        // widget is placed; empty: none is kept.
        std::filesystem::path autostart = Placements::defaultAutostart();
        // What the login entry starts; empty: this program.
        std::filesystem::path executable;
    };

    explicit WidgetHost(Options options);
    ~WidgetHost() override;

    // Reads every placement's kind and shows its windows.
    void start();
    WidgetWindow* add(const std::string& kind, Family family, QPoint position);
    void remove(WidgetWindow* window);
    void moved(WidgetWindow* window);
    std::vector<WidgetWindow*> windows() const;
    // Asks the kind's provider again and reschedules its timeline.
    void reload(const std::string& kind);
    void reloadAll();
    // When the kind's timeline asks to be read again; none without a window of the kind.
    std::optional<WidgetDate> nextReload(const std::string& kind) const;
    void open(const std::string& link);
    WidgetDate now() const { return m_options.clock(); }
    const SnapshotProvider& provider(const std::string& kind) const;
    // The gallery window, made on first use.
    QWidget* gallery();
    // The gallery drawn at twice the pixels into a picture file, off screen; false when the file
    // cannot be written.
    bool drawGallery(const std::filesystem::path& file);
    bool listening() const { return m_listening; }

public slots:
    void onReload(const QString& kind);

private:
    void schedule(const std::string& kind, WidgetDate at);
    void watch();
    void save();
    void tick();

    Options m_options;
    std::map<std::string, SnapshotProvider> m_providers;
    std::vector<std::unique_ptr<WidgetWindow>> m_windows;
    std::map<std::string, std::pair<QTimer*, WidgetDate>> m_timers;
    QTimer* m_live = nullptr;
    QTimer* m_settle = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QPointer<QWidget> m_gallery;
    bool m_listening = false;
};

} // namespace pelmora::widgets
