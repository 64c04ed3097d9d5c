// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class IconTheme;

// The one memory cache of application and file icons. Applications are known by the id of their
// desktop entry ("org.gnome.Nautilus"); files by path. Both share one key space; nothing is ever
// removed. Main thread only.
class IconCache {
public:
    // dataDirs: the XDG data folders whose applications/ hold desktop entries.
    IconCache(const IconTheme& theme, std::vector<QString> dataDirs);
    static IconCache& shared();

    // The application's icon, or none when no desktop entry has that id (not remembered, so an
    // application installed later is found). A program the activity knows only by its process
    // name ("process.xterm") gets the icon of the entry that runs it, else its theme icon of that
    // name.
    std::optional<QIcon> icon(const std::string& bundleID);
    static constexpr const char* kProcessPrefix = "process.";
    // As icon(), but none where the entry names no icon the themes have, rather than the generic
    // program icon: the caller draws its own glyph of what the application is.
    std::optional<QIcon> ownIcon(const std::string& bundleID);
    // The icon for a file: its desktop entry's icon, a folder icon or its type's icon; an
    // unknown or missing file still gets a generic icon.
    QIcon iconForPath(const std::string& path);

    std::size_t size() const { return m_images.size(); }
    bool contains(const std::string& key) const { return m_images.count(key) > 0; }

private:
    std::optional<QString> desktopEntry(const std::string& id) const;
    QIcon entryIcon(const QString& entryPath) const;
    // The theme's icon of that name (the program's own theme, then the desktop's); none when
    // neither has it.
    std::optional<QIcon> themeIcon(const QString& name) const;
    // The first of the names the themes have, else a generic glyph.
    QIcon themed(const QStringList& names) const;
    std::optional<QIcon> programIcon(const std::string& program) const;

    const IconTheme& m_theme;
    std::vector<QString> m_dirs;
    std::map<std::string, QIcon> m_images;
    std::map<std::string, std::optional<QIcon>> m_own;
};

} // namespace pelmora
