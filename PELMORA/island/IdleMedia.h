// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandTiles.h"
#include "platform/GioLaunch.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class AppIconView;

// A chip that starts an installed music player: the icon of its desktop entry, the entry's name
// as tooltip. Players are known by their desktop entries in the XDG data folders.
class LaunchChip : public IslandButton {
public:
    static constexpr int side = 22;

    struct Player {
        std::string title;
        // Desktop entry ids, in the order looked for (packaged, then sandboxed).
        std::vector<std::string> ids;
    };
    struct Entry {
        std::string path; // the desktop entry file
        std::string name; // its name in the interface language
    };
    // Starts the application of a desktop entry; what it does is not awaited.
    using Launch = std::function<void(const std::string& entryPath)>;

    // Rhythmbox, Spotify and Podcasts, in the order the chips show.
    static const std::vector<Player>& players();
    // The player's first entry in the data folders, or none when it is not installed (or its
    // entry is hidden).
    static std::optional<Entry> find(const Player& player, const std::vector<QString>& dataDirs);

    LaunchChip(Entry entry, Launch launch, QWidget* parent = nullptr);
    const Entry& entry() const { return m_entry; }
    AppIconView* icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Entry m_entry;
    AppIconView* m_icon;
};

// The media card when nothing plays: a note tile, "Nothing playing", a hint (or, when the
// now-playing source has given up, that it is unavailable) and chips of the installed players,
// looked for again each time the card is shown.
class IdleMedia : public QWidget {
public:
    static constexpr int cardWidth = 340, tile = 104, gap = 14, top = 4, chipGap = 8;

    // dataDirs: the XDG data folders; none given: the system's.
    IdleMedia(bool available, LaunchChip::Launch launch = gioLaunch,
              std::optional<std::vector<QString>> dataDirs = std::nullopt, QWidget* parent = nullptr);

    bool available() const { return m_available; }
    std::string title() const;
    std::string explanation() const;
    std::vector<LaunchChip*> chips() const { return m_chips; }
    // Looks for the players again.
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QRectF textColumn() const;
    int explanationHeight(double width) const;

    bool m_available;
    LaunchChip::Launch m_launch;
    std::vector<QString> m_dataDirs;
    std::vector<LaunchChip*> m_chips;
};

} // namespace pelmora
