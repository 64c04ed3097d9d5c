// SPDX-License-Identifier: MIT
#include "island/ShelfStore.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace pelmora {

std::string ShelfItem::title() const {
    switch (kind) {
    case Kind::file:
        return path ? QFileInfo(QString::fromStdString(*path)).fileName().toStdString() : std::string();
    case Kind::text: {
        if (!text)
            return {};
        const QString trimmed = QString::fromStdString(*text).trimmed();
        return trimmed.section(QChar('\n'), 0, 0).trimmed().toStdString();
    }
    case Kind::link: {
        if (!text)
            return {};
        const QUrl link(QString::fromStdString(*text));
        const QString host = link.host();
        return host.isEmpty() ? *text : host.toStdString();
    }
    }
    return {};
}

std::optional<QUrl> ShelfItem::url() const {
    switch (kind) {
    case Kind::file:
        if (path)
            return QUrl::fromLocalFile(QString::fromStdString(*path));
        return std::nullopt;
    case Kind::link:
        if (text) {
            const QUrl link(QString::fromStdString(*text), QUrl::StrictMode);
            if (link.isValid() && !link.scheme().isEmpty())
                return link;
        }
        return std::nullopt;
    case Kind::text:
        break;
    }
    return std::nullopt;
}

ShelfItem::Kind ShelfItem::kindFor(std::string_view text) {
    const QString trimmed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == "http" || scheme == "https") && !trimmed.contains(QChar(' ')))
        return Kind::link;
    return Kind::text;
}

ShelfItem::Kind ShelfItem::kindFor(const QUrl& url) { return url.isLocalFile() ? Kind::file : Kind::link; }

} // namespace pelmora
