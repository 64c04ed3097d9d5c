// SPDX-License-Identifier: MIT
#include "platform/kit/IconTheme.h"

#include <QDir>
#include <QFileInfo>

namespace pelmora {

IconTheme::IconTheme(std::vector<QString> dataDirs, QStringList themes)
    : m_dirs(std::move(dataDirs)), m_themes(std::move(themes)) {}

std::vector<QString> IconTheme::systemDataDirs() {
    std::vector<QString> dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + "/.local/share";
    dirs.push_back(home);
    QString list = qEnvironmentVariable("XDG_DATA_DIRS");
    if (list.isEmpty())
        list = "/usr/local/share:/usr/share";
    for (const QString& d : list.split(':', Qt::SkipEmptyParts))
        dirs.push_back(d);
    return dirs;
}

IconTheme& IconTheme::system() {
    static IconTheme theme(systemDataDirs());
    return theme;
}

std::optional<QString> IconTheme::find(const QString& name) const {
    // Names come from desktop entries: never let one walk out of the theme folders.
    if (name.isEmpty() || name.contains('/') || name.startsWith('.'))
        return std::nullopt;
    auto it = m_found.find(name);
    if (it != m_found.end())
        return it->second;
    auto found = search(name);
    // Only hits are remembered: an icon installed later is still found.
    if (found)
        m_found.emplace(name, found);
    return found;
}

std::optional<QString> IconTheme::search(const QString& name) const {
    for (const QString& theme : m_themes) {
        for (const QString& dir : m_dirs) {
            QDir base(dir + "/icons/" + theme);
            if (!base.exists())
                continue;
            QString best;
            int bestSize = -1;
            for (const QString& sizeDir : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const bool scalable = sizeDir.startsWith("scalable");
                const int size =
                    scalable ? 100000 : sizeDir.section('x', 0, 0).section('@', 0, 0).toInt();
                QDir sized(base.filePath(sizeDir));
                for (const QString& context : sized.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    for (const char* ext : {".svg", ".png"}) {
                        const QString path = sized.filePath(context) + "/" + name + ext;
                        if (size > bestSize && QFileInfo(path).isFile()) {
                            best = path;
                            bestSize = size;
                        }
                    }
                }
            }
            if (!best.isEmpty())
                return best;
        }
    }
    for (const QString& dir : m_dirs) {
        for (const char* ext : {".svg", ".png", ".xpm"}) {
            const QString path = dir + "/pixmaps/" + name + ext;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return std::nullopt;
}

} // namespace pelmora
