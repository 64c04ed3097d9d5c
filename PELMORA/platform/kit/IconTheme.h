// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace pelmora {

// Finds icon files by name in the installed icon themes of the XDG data folders
// (<dir>/icons/<theme>/<size>/<context>/<name>.svg|png, then <dir>/pixmaps).
// Scalable pictures win over bitmaps, larger bitmaps over smaller ones.
class IconTheme {
public:
    explicit IconTheme(std::vector<QString> dataDirs, QStringList themes = {"Adwaita", "hicolor"});
    // The data folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static IconTheme& system();
    static std::vector<QString> systemDataDirs();

    std::optional<QString> find(const QString& name) const;
    const std::vector<QString>& dataDirs() const { return m_dirs; }

private:
    std::optional<QString> search(const QString& name) const;

    std::vector<QString> m_dirs;
    QStringList m_themes;
    mutable std::map<QString, std::optional<QString>> m_found;
};

} // namespace pelmora
