// SPDX-License-Identifier: MIT
#include "platform/kit/IconCache.h"

#include "host/DesktopEntries.h"

#include "platform/kit/IconTheme.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>

#include <algorithm>

namespace pelmora {

namespace {

// The Icon key of the [Desktop Entry] group.
QString iconKey(const QString& entryPath) {
    const auto keys = DesktopEntries::read(entryPath.toStdString(), {});
    return keys ? QString::fromStdString(keys->icon) : QString();
}

// An icon file is read whole into memory before it is drawn: a picture far larger than any icon
// (a photo named as one, a damaged header) is skipped rather than decoded, and a large one is
// kept at the largest size an icon is drawn at.
constexpr qint64 kMostBytes = 16 * 1024 * 1024;
constexpr qint64 kMostPixels = 4096LL * 4096LL;
constexpr int kLargestEdge = 256;

QIcon loaded(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0 || info.size() > kMostBytes)
        return {};
    QImageReader reader(path);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        // Drawn at the size asked for; one that does not draw is broken.
        QIcon icon(path);
        return icon.pixmap(64).isNull() ? QIcon() : icon;
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMostPixels)
        return {};
    if (std::max(size.width(), size.height()) > kLargestEdge)
        reader.setScaledSize(size.scaled(kLargestEdge, kLargestEdge, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

// The desktop's icon theme as Qt knows it (the theme the desktop names, its fallbacks, hicolor),
// for a name none of the folders read here holds.
QIcon fromDesktopTheme(const QString& name) {
    if (!QIcon::hasThemeIcon(name))
        return {};
    QIcon icon = QIcon::fromTheme(name);
    return icon.pixmap(64).isNull() ? QIcon() : icon;
}

} // namespace

IconCache::IconCache(const IconTheme& theme, std::vector<QString> dataDirs)
    : m_theme(theme), m_dirs(std::move(dataDirs)) {}

IconCache& IconCache::shared() {
    // Applications in the desktop's own icon theme first, as its launcher shows them; the
    // symbols keep to the one theme whose names they were chosen from.
    static const IconTheme theme = [] {
        QStringList themes;
        for (const QString& name : {QIcon::themeName(), QIcon::fallbackThemeName(), QString("Adwaita")})
            if (!name.isEmpty() && name != "hicolor" && !themes.contains(name))
                themes << name;
        themes << "hicolor";
        return IconTheme(IconTheme::systemDataDirs(), themes);
    }();
    static IconCache cache(theme, IconTheme::systemDataDirs());
    return cache;
}

std::optional<QString> IconCache::desktopEntry(const std::string& id) const {
    const QString name = QString::fromStdString(id);
    // An id names a file in applications/, never a path elsewhere.
    if (name.isEmpty() || name.contains('/') || name.startsWith('.'))
        return std::nullopt;
    for (const QString& dir : m_dirs) {
        const QString path = dir + "/applications/" + name + ".desktop";
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QIcon> IconCache::themeIcon(const QString& name) const {
    if (auto path = m_theme.find(name)) {
        QIcon icon = loaded(*path);
        if (!icon.isNull())
            return icon;
    }
    if (QIcon icon = fromDesktopTheme(name); !icon.isNull())
        return icon;
    return std::nullopt;
}

QIcon IconCache::themed(const QStringList& names) const {
    for (const QString& name : names)
        if (auto icon = themeIcon(name))
            return *icon;
    return QIcon(QPixmap::fromImage(Symbols::genericGlyph(64, Palette::ink())));
}

QIcon IconCache::entryIcon(const QString& entryPath) const {
    const QString key = iconKey(entryPath);
    if (key.startsWith('/') && QFileInfo(key).isFile()) {
        QIcon icon = loaded(key);
        if (!icon.isNull())
            return icon;
    }
    if (!key.isEmpty() && !key.startsWith('/'))
        if (auto icon = themeIcon(key))
            return *icon;
    // The generic program icon stands in for the application's own: named, as a symbol drawn
    // as the generic glyph is.
    Symbols::noteFallback("icon of " + QFileInfo(entryPath).fileName().toStdString());
    return themed({"application-x-executable"});
}

std::optional<QIcon> IconCache::icon(const std::string& bundleID) {
    if (auto it = m_images.find(bundleID); it != m_images.end())
        return it->second;
    std::optional<QIcon> icon;
    if (auto entry = desktopEntry(bundleID))
        icon = entryIcon(*entry);
    else if (bundleID.starts_with(kProcessPrefix))
        icon = programIcon(bundleID.substr(std::string_view(kProcessPrefix).size()));
    if (!icon)
        return std::nullopt;
    m_images.emplace(bundleID, *icon);
    return icon;
}

std::optional<QIcon> IconCache::ownIcon(const std::string& bundleID) {
    if (auto it = m_own.find(bundleID); it != m_own.end())
        return it->second;
    const auto entry = desktopEntry(bundleID);
    if (!entry)
        return icon(bundleID);
    std::optional<QIcon> found;
    const QString key = iconKey(*entry);
    if (key.startsWith('/') && QFileInfo(key).isFile()) {
        if (QIcon file = loaded(key); !file.isNull())
            found = file;
    } else if (!key.isEmpty()) {
        found = themeIcon(key);
    }
    m_own.emplace(bundleID, found);
    return found;
}

std::optional<QIcon> IconCache::programIcon(const std::string& program) const {
    const QString name = QString::fromStdString(program);
    if (name.isEmpty() || name.contains('/') || name.startsWith('.'))
        return std::nullopt;
    // The entry that runs it, by its window class or its program, as a launcher lists it.
    std::vector<std::filesystem::path> dirs;
    for (const QString& dir : m_dirs)
        dirs.emplace_back(dir.toStdString());
    DesktopEntries entries(std::move(dirs), {});
    if (auto entry = entries.match(program, program, program))
        return entryIcon(QString::fromStdString(entry->path.string()));
    // Else the theme's icon of its name, as many programs install one (xterm, mpv).
    return themeIcon(name);
}

QIcon IconCache::iconForPath(const std::string& path) {
    if (auto it = m_images.find(path); it != m_images.end())
        return it->second;
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    QIcon icon;
    if (info.isFile() && file.endsWith(".desktop")) {
        icon = entryIcon(file);
    } else if (!info.exists() && file.endsWith(".desktop")) {
        // An entry gone from where it was read (the application updated, a folder moved): the
        // same id may be installed elsewhere.
        if (auto entry = desktopEntry(info.completeBaseName().toStdString()))
            icon = entryIcon(*entry);
        else {
            Symbols::noteFallback("icon of " + info.fileName().toStdString());
            icon = themed({"application-x-executable"});
        }
    } else if (info.isDir()) {
        icon = themed({"folder"});
    } else {
        static const QMimeDatabase mimes;
        const QMimeType type = info.exists()
                                   ? mimes.mimeTypeForFile(info)
                                   : mimes.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        icon = themed({type.iconName(), type.genericIconName(), "text-x-generic"});
    }
    m_images.emplace(path, icon);
    return icon;
}

} // namespace pelmora
