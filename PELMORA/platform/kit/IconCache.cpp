// SPDX-License-Identifier: MIT
#include "platform/kit/IconCache.h"

#include "host/DesktopEntries.h"

#include "platform/kit/IconTheme.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPixmap>

namespace pelmora {

namespace {

// The Icon key of the [Desktop Entry] group.
QString iconKey(const QString& entryPath) {
    const auto keys = DesktopEntries::read(entryPath.toStdString(), {});
    return keys ? QString::fromStdString(keys->icon) : QString();
}

QIcon loaded(const QString& path) {
    QIcon icon(path);
    return icon.availableSizes().isEmpty() && icon.pixmap(64).isNull() ? QIcon() : icon;
}

} // namespace

IconCache::IconCache(const IconTheme& theme, std::vector<QString> dataDirs)
    : m_theme(theme), m_dirs(std::move(dataDirs)) {}

IconCache& IconCache::shared() {
    static IconCache cache(IconTheme::system(), IconTheme::systemDataDirs());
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

QIcon IconCache::themed(const QStringList& names) const {
    for (const QString& name : names)
        if (auto path = m_theme.find(name)) {
            QIcon icon = loaded(*path);
            if (!icon.isNull())
                return icon;
        }
    return QIcon(QPixmap::fromImage(Symbols::genericGlyph(64, Palette::ink())));
}

QIcon IconCache::entryIcon(const QString& entryPath) const {
    const QString key = iconKey(entryPath);
    if (key.startsWith('/') && QFileInfo(key).isFile()) {
        QIcon icon = loaded(key);
        if (!icon.isNull())
            return icon;
    }
    QStringList names;
    if (!key.isEmpty() && !key.startsWith('/'))
        names << key;
    names << "application-x-executable";
    return themed(names);
}

std::optional<QIcon> IconCache::icon(const std::string& bundleID) {
    if (auto it = m_images.find(bundleID); it != m_images.end())
        return it->second;
    auto entry = desktopEntry(bundleID);
    if (!entry)
        return std::nullopt;
    QIcon icon = entryIcon(*entry);
    m_images.emplace(bundleID, icon);
    return icon;
}

QIcon IconCache::iconForPath(const std::string& path) {
    if (auto it = m_images.find(path); it != m_images.end())
        return it->second;
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    QIcon icon;
    if (info.isFile() && file.endsWith(".desktop")) {
        icon = entryIcon(file);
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
