// SPDX-License-Identifier: MIT
#include "phonelink/CloudIcons.h"

#include "host/DesktopEntries.h"
#include "platform/kit/IconTheme.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace pelmora {

CloudIcons::CloudIcons(std::vector<std::filesystem::path> dataDirs)
    : m_dirs(dataDirs.empty() ? systemDataDirs() : std::move(dataDirs)) {}

std::vector<std::filesystem::path> CloudIcons::systemDataDirs() {
    std::vector<std::filesystem::path> dirs;
    for (const QString& dir : IconTheme::systemDataDirs())
        dirs.emplace_back(dir.toStdString());
    return dirs;
}

std::optional<CloudIcons::Entry> CloudIcons::read(const std::filesystem::path& file, const std::string& language) {
    const auto keys = DesktopEntries::read(file, language);
    if (!keys)
        return std::nullopt;
    Entry entry;
    entry.file = file;
    entry.name = keys->localName.empty() ? keys->name : keys->localName;
    entry.icon = keys->icon;
    if (entry.name.empty())
        return std::nullopt;
    return entry;
}

std::optional<std::filesystem::path> CloudIcons::application(const std::string& id) const {
    // An id names a file in applications/, never a path elsewhere.
    if (id.empty() || id.find('/') != std::string::npos || id.front() == '.')
        return std::nullopt;
    for (const auto& dir : m_dirs) {
        const auto file = dir / "applications" / (id + ".desktop");
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return file;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> CloudIcons::byExecutable(const std::filesystem::path& executable) const {
    const std::string key = executable.string();
    if (auto it = m_byExecutable.find(key); it != m_byExecutable.end())
        return it->second;
    std::optional<std::filesystem::path> found;
    const std::string name = executable.filename().string();
    for (const auto& dir : m_dirs) {
        std::error_code error;
        std::filesystem::directory_iterator files(dir / "applications", error);
        if (error)
            continue;
        for (const auto& file : files) {
            if (file.path().extension() != ".desktop")
                continue;
            const auto keys = DesktopEntries::read(file.path(), {});
            const bool matches = keys && std::any_of(keys->programs.begin(), keys->programs.end(), [&](const std::string& word) {
                return word == key || std::filesystem::path(word).filename() == name;
            });
            if (matches) {
                found = file.path();
                break;
            }
        }
        if (found)
            break;
    }
    m_byExecutable.emplace(key, found);
    return found;
}

std::optional<CloudIcons::Entry> CloudIcons::entry(const std::string& application, const std::string& language) const {
    if (application.empty())
        return std::nullopt;
    const std::filesystem::path path(application);
    std::optional<std::filesystem::path> file;
    std::error_code error;
    if (path.is_absolute()) {
        if (path.extension() == ".desktop" && std::filesystem::is_regular_file(path, error))
            file = path;
        else
            file = byExecutable(path);
    } else {
        file = this->application(application);
    }
    if (!file)
        return std::nullopt;
    return read(*file, language);
}

std::optional<std::filesystem::path> CloudIcons::picture(const std::string& icon) const {
    if (icon.empty())
        return std::nullopt;
    std::error_code error;
    if (std::filesystem::path(icon).is_absolute())
        return std::filesystem::is_regular_file(icon, error) ? std::optional<std::filesystem::path>(icon) : std::nullopt;
    std::vector<QString> dirs;
    for (const auto& dir : m_dirs)
        dirs.push_back(QString::fromStdString(dir.string()));
    const IconTheme theme(std::move(dirs));
    if (auto found = theme.find(QString::fromStdString(icon)))
        return std::filesystem::path(found->toStdString());
    return std::nullopt;
}

std::optional<std::string> CloudIcons::render(const std::string& application) const {
    const auto found = entry(application);
    if (!found)
        return std::nullopt;
    const auto file = picture(found->icon);
    if (!file)
        return std::nullopt;
    QImageReader reader(QString::fromStdString(file->string()));
    // Scalable pictures are drawn at the size wanted rather than scaled afterwards.
    if (reader.format() == "svg" || reader.format() == "svgz")
        reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);
    const QImage fitted = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QPointF((side - fitted.width()) / 2.0, (side - fitted.height()) / 2.0), fitted);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes.toBase64().toStdString();
}

} // namespace pelmora
